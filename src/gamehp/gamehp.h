#pragma once
// The character's HP read through the in-game agent ("memory HP"), believed only as far as it agrees
// with the HP the game speaks.
//
//   if (auto hp = gamehp::read()) use(*hp);         // none: fall back to the spoken HP
//   gamehp::calibrate(spoken_hp);                    // the health thread's accepted R reply
//   log("no fresh HP: " + gamehp::why_untrusted());
//
// Trust: presumed while positive and never contradicted; doubted after one or two disagreements in a
// row; rejected at three; earned after three agreements in a row, and then kept through up to two
// disagreements. Every agent request passes the read-safety gate under "hp" and reports its outcome;
// one request serves every caller for READ_TTL. Nothing here presses a key, takes query_lock or throws
// because the agent is missing.
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::gamehp {

inline constexpr double READ_TTL = 0.5;
inline constexpr int AGREE_NEEDED = 3;
inline constexpr int DISAGREE_NEEDED = 3;
inline constexpr double TOLERANCE = 0.02;        // of the spoken HP
inline constexpr long long ABS_TOLERANCE = 500;  // smallest slack, in HP
inline constexpr double STEADY_WINDOW = 4.0;

// The module switch (true; nothing in the system changes it).
bool enabled();
void set_enabled(bool on);

void reset();
// Whether an agent HP request may be made now: enabled, the setting memory_hp (default true) and the
// read-safety gate for "hp".
bool safe_to_read();
// The agent HP through the cache; the only place that asks the agent. A cached value older than
// `max_age` is asked again; a cached failure stands for READ_TTL whatever `max_age` says, so a failing
// agent is never asked more often than that.
std::optional<long long> raw_read(double max_age = READ_TTL);
// One spoken HP value the caller has already accepted as the character's own. `at_key` is the agent
// HP read when the key that asked for it went down: a spoken value can be a second old when it
// arrives, so when the agent HP has moved since the key by more than the slack, the two tell of
// different moments and nothing is compared.
void calibrate(std::optional<long long> nvda_hp, std::optional<long long> at_key = std::nullopt);
// "" while trust is earned, else one of three fixed reasons.
std::string why_untrusted();
bool trusted();
std::optional<long long> read();
// read() for a caller whose turn is due: a cached value older than `max_age` is not used (the health
// cycle reads fresh at its top, so a drop is acted on in the cycle that sees it).
std::optional<long long> read_within(double max_age);
// Tests: read and read_within go through this hook; its fallback is the real body of read.
Hook<std::optional<long long>()>& hp_read_hook();

// Told every HP value a fresh agent read answered (0 is a dead character), outside any lock of this
// module. Session life listens; the fallback listens to nothing.
Hook<void(long long hp)>& agent_hp_seen_hook();

// The tolerance of one comparison: max(ABS_TOLERANCE, floor(TOLERANCE * spoken)).
long long slack_for(long long nvda_hp);

namespace detail {
struct Snapshot {
    std::optional<long long> cached_hp;
    double cached_t = 0.0;
    int agreements = 0;
    int disagreements = 0;
    bool trusted = false;
    bool logged_trust = false;
    std::optional<long long> prev_mem;
    double prev_mem_t = 0.0;
};
Snapshot snapshot();
}  // namespace detail

}  // namespace corvel::gamehp
