#pragma once
// The buff engine: up to three configured self-buff slots, each fired by a time cooldown or by the
// character's rage or combo count reaching a value; one shared, one-second cached reading of the
// game's T stat line; shared cooldown groups with strict turns; the rage and combos family that
// takes turns on a slow interval; and the healer's continuous heal. No thread: everything runs on
// the caller's (the health thread between polls, the combat worker between swings).
//
//   if (buffs::enabled()) buffs::maybe_use(/*in_combat=*/false);
//   std::optional<int> rage = buffs::read_t_metric(0.8, false, 0.8);   // bounded: never stalls a swing
//   if (buffs::rage_buff_waiting(rage)) ...                             // a rage buff has the family turn
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvel::buffs {

// One configured slot, read afresh from the settings at every call.
struct BuffSkill {
    int id = 0;                 // slot 1, 2 or 3
    std::string key;            // as configured, trimmed (may carry a second-bar marker)
    std::string condition;      // "rage", "combos" or "time cooldown"
    double requirement = 0.0;   // rage or combos to reach, or seconds between casts
    double recast = 0.0;        // least seconds between two casts of this slot (0: none)
    bool use_during_fights = false;
    bool operator==(const BuffSkill&) const = default;
};
using Skills = std::vector<BuffSkill>;

inline constexpr double BUFF_T_CACHE_SEC = 1.0;
inline constexpr double CONDITIONAL_SINGLE_INTERVAL_SEC = 120.0;
inline constexpr double CONDITIONAL_MULTI_INTERVAL_SEC = 60.0;
inline constexpr double COMBO_BUFF_REUSE_SEC = 120.0;

// The slot state, the family clock and turn, the continuous-heal clocks and the T cache back at a
// fresh run (every run of a session shares the process).
void reset_state();

// ---- slots and the T reading -------------------------------------------------------------------

// The configured slots in slot order (a slot with an empty key is left out).
Skills configured_skills();
// Any of the three slot keys set.
bool enabled();
// The class metric of a T reply: the first field's leading integer; none for letters or no digits.
std::optional<int> parse_t_metric(std::optional<std::string_view> text);
// The rage or combo count, through the one cache (fresh for BUFF_T_CACHE_SEC, the bound included).
// With total_timeout the wait for query_lock is bounded (refused: none, nothing pressed, cache
// unchanged) and the reply wait is min(timeout, max(0.05, total_timeout)); without it both wait as
// long as they must (the reply up to timeout).
std::optional<int> read_t_metric(double timeout = 0.8, bool force = false,
                                 std::optional<double> total_timeout = std::nullopt);
// The accepted T reply: the second field must carry a decimal point, so an "n;n" stat reply (a
// monster's HP) is never read as rage.
inline constexpr std::string_view T_REPLY_PATTERN =
    R"(^\s*([^;]+);\s*([0-9]+\.[0-9]+)(?:;\s*([0-9]+(?:\.[0-9]+)?))?\s*$)";

// ---- shared cooldown groups and turns --------------------------------------------------------------

// A group's key: the ascending ids of a declared group, or a slot's (condition, requirement).
using GroupSig = std::variant<std::vector<int>, std::pair<std::string, double>>;

std::pair<std::string, double> signature(const BuffSkill& skill);
std::optional<std::vector<int>> explicit_group(const BuffSkill& skill, const Skills& skills);
GroupSig group_sig(const BuffSkill& skill, const Skills& skills);
// The slots of `skills` that share with this one, itself included, in list order. A slot in no
// declared group matches only the slots alike that are in no declared group either.
Skills matching(const BuffSkill& skill, const Skills& skills);
bool is_shared(const BuffSkill& skill, const Skills& skills);
bool turn_allowed(const BuffSkill& skill, const Skills& skills);
void mark_used(const BuffSkill& skill, const Skills& skills, double used_at);

// ---- readiness and the conditional family --------------------------------------------------------

bool is_ready(const BuffSkill& skill, double now, const Skills& skills);
// The rage and combos slots with a requirement above 0, by id.
Skills conditionals(const Skills& skills);
bool conditional_turn_allowed(const BuffSkill& skill, const Skills& skills, double now);
void mark_conditional_used(const BuffSkill& skill, const Skills& skills, double used_at);
// A rage buff (of the fight list when in_combat) has the family turn and the metric (none: any)
// would satisfy it.
bool rage_buff_waiting(std::optional<int> metric, bool in_combat = true);
// A combos buff has the family turn: combo spenders hold back.
bool combo_reservation_active();

// ---- casting ------------------------------------------------------------------------------------

// At most one ready slot pressed; true when one was.
bool maybe_use(bool in_combat);
// The healer's channelled heal on its interval, and at once after each fresh kill.
bool maybe_continuous_heal(bool in_combat);
// Holds the key (a "+" combination: modifier, then key) for max(0.1, hold_s) seconds on its bar.
// A hold that fails lets go of what it pressed, key first, and presses the key once instead.
void held_cast(std::string_view key, double hold_s);
// Switches to the key's skill bar (errors ignored) and returns the bare key.
std::string ensure_tab_for(std::optional<std::string_view> key);

// Installs the engine into the health thread and the combat worker.
void install_hooks();

namespace detail {
// The module state, for the binding and tests.
struct TCache {
    double at = 0.0;             // 0.0: nothing cached
    std::optional<int> metric;
};
TCache t_cache();
void set_t_cache(double at, std::optional<int> metric);
void clear_t_cache();
std::vector<std::pair<int, double>> skill_last_used();
std::vector<std::pair<GroupSig, double>> shared_last_used();
std::vector<std::pair<GroupSig, int>> shared_next();
void set_shared_next(const GroupSig& sig, int id);
double conditional_last_used();
void set_conditional_last_used(double t);
std::optional<int> conditional_next_id();
void set_conditional_next_id(std::optional<int> id);
double cont_heal_last_used();
double cont_heal_last_kill_seen();
void set_cont_heal(double last_used, double last_kill_seen);
}  // namespace detail

}  // namespace corvel::buffs
