#pragma once
// The link to the in-game agent: a pool of request channels, the push channel that carries the game's
// speech, the link's life, the agent commands and the state readers.
//
//   agentlink::start();                                   // pool + push reader; true once a ping answers
//   if (auto pos = agentlink::rpc_playerpos()) walk_from(pos->wx, pos->wy);
//   auto r = agentlink::call("focus", {}, 5.0);           // nullopt: failed; "": OK without payload
//   agentlink::stop();
//
// Nothing here raises into a caller: every failure (link stopped, no channel, refused, failure reply,
// time-out, broken connection) is an empty optional, and the caller decides what to do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/hook.h"
#include "wire/types.h"
#include "wire/wire.h"

namespace corvel::agentlink {

// ---- Request channels -------------------------------------------------------------------------

inline constexpr const char* HOST = wire::AGENT_HOST;
inline constexpr int PORT = wire::AGENT_PORT;
inline constexpr int POOL_SIZE = 3;            // request channels
inline constexpr double CONNECT_TIMEOUT = 2.0; // TCP connect, and the wait for a READY line
inline constexpr double DEFAULT_TIMEOUT = 4.0; // reply time-out of call() unless given

using wire::Arg;  // one argument value in its text form

// The single entry point of every agent request: the decoded payload of the OK reply (empty for an OK
// reply without payload), or nullopt. Returns nullopt without any network activity while the link
// is stopped.
std::optional<std::string> call(std::string_view method, const std::vector<Arg>& args = {},
                                double timeout = DEFAULT_TIMEOUT);

// The token encoding of the wire and its inverse (wire/wire.h).
using wire::dec;
using wire::enc;

// Host and port to connect to, from the settings agent_host / agent_port, read at every attempt.
std::pair<std::string, int> endpoint();
// What the user can check when nothing answers there: the agent lives inside the game client.
inline constexpr const char* AGENT_CHECK_HINT =
    "Start the game and log in; if it is running, check that agent_host and agent_port in config.ini name "
    "where its agent listens.";

// Installs the link's answers into the modules below (the stand-in desktop's endpoint).
void install_hooks();

// The next request id (1 for the first request of the process; never reset).
std::uint64_t new_id();

// The module's own throttle: logs msg under tag unless a line with the same key went out less than
// gap seconds ago. Drops are not counted.
void log_every(std::string_view tag, std::string_view msg, std::string_view key, double gap = 60.0);

// ---- Commands ---------------------------------------------------------------------------------

void set_key_strategy(std::string strategy, bool force_focus = true);
std::string key_strategy();
bool force_focus();
// true when the agent answered (the event reached the client), false when it did not.
bool rpc_sendkey(long long vk_code, bool is_down);
bool rpc_sendtext(std::string_view text);
std::optional<std::string> rpc_activate();
std::optional<std::string> speech_stats();
std::optional<std::string> speech_rescan();
std::optional<std::string> discover();
std::optional<std::string> collmap(double timeout = 25.0);
std::optional<std::string> ping();

// ---- Push channel and link life ---------------------------------------------------------------

inline constexpr double REATTACH_EVERY = 10.0;

// Where the push reader hands every speech line the game sends (speech installs its dispatcher when it
// loads). Called on the push thread, one line at a time. Fallback: the line is dropped.
Hook<void(const std::string& line)>& speech_line_hook();
// Where the push reader hands a ScriptExit that a speech handler raised: the exit belongs to the
// script's thread, and the reader reads on. Fallback: the run flag abort_script is set, so the run's
// abort check ends the run.
Hook<void(const ScriptExit& exit)>& push_exit_hook();

// Called on the push thread each time the agent greets a push connection: the first one after a
// start and every reconnect after an outage. It must return quickly (speech waits behind it); an
// error it raises is logged and dropped. Fallback: nothing.
Hook<void()>& connected_hook();
// Called on the push thread each time a push connection ends or an attempt at one fails: the agent
// lives inside the game client, so this is often the first sign that the client has closed. It must
// return quickly; an error it raises is logged and dropped. Fallback: nothing.
Hook<void()>& push_lost_hook();

bool start();
void stop();
bool is_attached();
// is_attached, after a throttled re-start when it is false. probe_every: nullopt = REATTACH_EVERY.
bool ensure_attached(std::optional<double> probe_every = std::nullopt);
bool read_gate_closed();
void note_game_killed();
// Seconds since the last well-formed EVENT line; nullopt when none ever arrived.
std::optional<double> last_rx_age();
bool attach_enumerate_only();
bool attach_and_spoof();
void detach();
void rpc_refresh_target();

// Flags of the link, for diagnosis and the binding.
bool running();
bool connected();
double last_event_rx();  // 0.0: never
// When the push reader last found nobody answering on the agent's port, first in this outage; 0.0
// while its line is up (a line that merely ended and came straight back is no outage).
double unanswered_since();

// ---- State readers ----------------------------------------------------------------------------

using wire::CharacterId;
using wire::ChestEntry;
using wire::EntitySnapshot;
using wire::MobEntry;
using wire::OtherEntity;
using wire::WorldPos;

std::optional<EntitySnapshot> rpc_mobsnap();
std::optional<CharacterId> rpc_whoami();
std::optional<WorldPos> rpc_playerpos();
std::optional<long long> rpc_mapid(double max_age = 2.0);
std::optional<long long> rpc_playerhp();

// Whether the reply to the latest rpc_mobsnap was exactly "BUSY".
bool last_mobsnap_busy();
// Forgets the cached map number (the position tracker calls it when the spoken map name changes).
void clear_mapid_cache();

// ---- Test seams -------------------------------------------------------------------------------
// Each of these entry points runs through a hook whose fallback is its real body; a unit test of a
// module that asks the link replaces the answer for a scope:
//   auto seam = agentlink::rpc_mapid_hook().install([](double) { return std::optional<long long>(1200); });

Hook<bool()>& is_attached_hook();
Hook<bool()>& attach_enumerate_only_hook();
Hook<std::optional<std::string>(double timeout)>& collmap_hook();
// The raw reply to `mobsnap` (what rpc_mobsnap parses, BUSY and NOWIN included).
Hook<std::optional<std::string>()>& mobsnap_reply_hook();
Hook<std::optional<WorldPos>()>& rpc_playerpos_hook();
Hook<std::optional<long long>(double max_age)>& rpc_mapid_hook();
Hook<std::optional<long long>()>& rpc_playerhp_hook();
Hook<void()>& clear_mapid_cache_hook();

}  // namespace corvel::agentlink
