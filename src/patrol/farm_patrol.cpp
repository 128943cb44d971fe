// farm_patrol: the set-up, the turns and the clean-up on every way out.
#include "patrol/farm_patrol.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "actions/fusion.h"
#include "actions/world_check.h"
#include "actions/session_state.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "base/threads.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/collmap.h"
#include "navigation/map_index.h"
#include "patrol/camp.h"
#include "patrol/elite_ground.h"
#include "patrol/farm_patrol_rules.h"
#include "patrol/farm_patrol_steps.h"
#include "patrol/neighbours.h"
#include "patrol/patrol_legs.h"
#include "patrol/state.h"
#include "patrol/watchdog.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "wall_recorder/wall_recorder.h"
#include "shared_state/game_recovery.h"

namespace corvel::patrol {

namespace {

constexpr double WATCHDOG_JOIN_SEC = 5.0;
constexpr double RECOVERY_POLL_SEC = 1.0;

void set_active_stop_when(std::function<bool()> f) {
    auto& s = internal::state();
    std::lock_guard g(s.stop_when_mu);
    s.active_stop_when = std::move(f);
}

// What every way out of the call leaves behind: no stop condition for the walk hook, and the call's
// watchdog told to end (woken from its sleep, joined for a moment).
class CallCleanup {
public:
    explicit CallCleanup(PatrolCall& call) : call_(call) {}
    CallCleanup(const CallCleanup&) = delete;
    CallCleanup& operator=(const CallCleanup&) = delete;
    void watch(std::shared_ptr<threads::Thread> t) { watchdog_ = std::move(t); }
    ~CallCleanup() {
        try {
            set_active_stop_when({});
            internal::state().active_farm_id.store(0);
            call_.wd_running->store(false);
            call_.wd_wake->set();
            if (watchdog_) (void)watchdog_->join(WATCHDOG_JOIN_SEC);
        } catch (const std::exception&) {
            quiet_error_here("patrol", "end the patrol watchdog");
        } catch (...) {  // a destructor: whatever is already on its way out is the error that counts
        }
    }

private:
    PatrolCall& call_;
    std::shared_ptr<threads::Thread> watchdog_;
};

bool camp_given(const PatrolCall& call) { return !std::holds_alternative<std::monostate>(call.args.camp); }

bool camp_is(const PatrolCall& call, const char* word) {
    const auto* s = std::get_if<std::string>(&call.args.camp);
    return s && *s == word;
}

void resolve_settings(PatrolCall& call) {
    // The setting is read only when the script gave no value, so a value it cannot use is said only
    // when it is the one used; it may be a decimal ("2.5").
    Minutes wd;
    if (call.args.watchdog_min) {
        wd = *call.args.watchdog_min;
    } else {
        const double setting = config::get_float("patrol_watchdog_min", 20.0);
        wd = Minutes{setting, setting == std::floor(setting)};
    }
    call.watchdog_min = wd.value;
    call.watchdog_min_text = minutes_text(wd);
    call.sweep_step = call.args.sweep_step.value_or(config::get_int("patrol_sweep_step", 45));
    call.edge_inset = call.args.edge_inset.value_or(config::get_int("patrol_edge_inset", 6));
}

void lead_with_elite_ground(PatrolCall& call) {
    const std::string region = keyed_region(call);
    call.elite_lead = true;
    const auto rects = prefer_elite_ground(region);
    if (!rects.empty())
        logger::log("patrol",
                    region + " declares " + std::to_string(rects.size()) +
                        " elite ground(s) \u2014 every lap will start with one of them and then sweep the whole map",
                    {.also_speak = true, .speak_text = "Favouring the elite ground."});
    else
        logger::log("patrol", region + " declares no elite ground of its own \u2014 plain sweep");
    call.args.camp = std::monostate{};
}

// The farm_map_id setting, when the map of that id bears the farm map's name (the setting's default
// names another farm).
std::optional<long long> farm_map_id_setting(const PatrolCall& call) {
    std::optional<long long> out;
    quietly("patrol", "read farm_map_id", [&] {
        const long long id = config::get_int("farm_map_id", 0);
        const auto index = id > 0 ? navigation::load_map_index() : nullptr;
        if (!index) return;
        for (const auto& [name, ids] : index->by_name_multi)
            if (on_farm_map_named(call.reg_l, name) && std::find(ids.begin(), ids.end(), id) != ids.end()) out = id;
        for (const auto& [name, one] : index->by_name)
            if (one == id && on_farm_map_named(call.reg_l, name)) out = id;
    });
    return out;
}

// Set-up steps 1 to 14: everything before the call has a stop condition and a watchdog.
void set_up(PatrolCall& call) {
    xp_card_should_be_running();
    if (call.args.patrol_points && !call.args.patrol_points->empty() && camp_given(call)) {
        logger::log("patrol", "patrol_points is authoritative \u2014 camp mode disabled for this run");
        call.args.camp = std::monostate{};
    }
    actions::set_fusion_beast(false);
    call.reg_l = text::lower(call.args.region);
    call.map_key = call.args.region;
    internal::state().active_farm_id.store(0);
    // farm_map_id first: a call started on another map of the farm's name must not take that map for
    // the farm; the map underfoot names the farm only where the setting names none of that name.
    note_farm_id(call, farm_map_id_setting(call));
    (void)settle_farm_map(call, false);
    quietly("patrol", "judge the farm map word", [&] {
        std::vector<std::string> maps;
        if (const auto index = navigation::load_map_index())
            for (const auto& [name, id] : index->by_name) maps.push_back(name);
        if (!maps.empty()) maps.push_back(shared_state::current_map());
        if (auto line = farm_map_matches_nothing(call.args.region, maps))
            logger::log("patrol", "farm map word " + text::repr(call.args.region) + " matches no map in the index",
                        {.also_speak = true, .speak_text = *line});
    });
    if (!wall_recorder::detail::enabled()) {
        call.owns_recording = true;
        quietly("patrol", "enable wall recording",
                [&] { wall_recorder::enable_wall_recording(keyed_region(call)); });
    }
    resolve_settings(call);
    call.resurrect_evt = actions::auto_resurrect_flag();
    quietly("patrol", "make sure the world has the keyboard",
            [] { (void)actions::ensure_in_the_world("before starting the patrol"); });
    seed_box(call);
    if (camp_is(call, "elite")) lead_with_elite_ground(call);
    call.camp = CampRecord{};
    call.camp_danger = camp_danger_names();
    if (camp_given(call)) (void)camp_enter(call);
    call.last_progress = clock::monotonic();
    call.progress = ProgressAnchor{};
    call.wd_move_min = std::max<long long>(1, config::get_int("patrol_watchdog_move_tiles", 5));
}

// Turn step 3: while a game recovery runs the loop only polls, keeping the idle clock at now.
bool game_recovering(PatrolCall& call) {
    bool recovering = false;
    quietly("patrol", "ask whether the game is recovering", [&] {
        recovering = shared_state::game_recovering();
        if (recovering) {
            call.last_progress = clock::monotonic();
            patrol_sleep(RECOVERY_POLL_SEC);
        }
    });
    return recovering;
}

void loop_floor(PatrolCall& call) {
    if (const double wait = loop_floor_wait(clock::monotonic(), call.last_loop_t); wait > 0) patrol_sleep(wait);
    call.last_loop_t = clock::monotonic();
}

// One turn; "stop_when" when the call returns.
std::optional<std::string> turn(PatrolCall& call) {
    shared_state::check_abort();
    if (stop_requested(call)) {
        logger::log("patrol", "stop_when condition met \u2014 returning control to the script");
        quietly("patrol", "record the end reason",
                [] { neighbours::set_result("the script's stop condition was met"); });
        return "stop_when";
    }
    if (game_recovering(call)) return std::nullopt;
    wait_recovery(call);
    xp_card_should_be_running();
    quietly("patrol", "service the collision map", [] { (void)navigation::service_collmap(); });
    loop_floor(call);
    if (!map_guard_at_turn(call)) return std::nullopt;
    grow(call);
    const TileRect route = route_rect(TileRect{call.bx0, call.bx1, call.by0, call.by1}, call.edge_inset);
    if (run_pass(call, route) == PassEnd::stop_when) return "stop_when";
    return std::nullopt;
}

}  // namespace

namespace {
std::atomic<long long>& farm_patrol_call_count() {
    // state kept: counts up for the process; the self-check compares against its own reading
    static std::atomic<long long> n{0};
    return n;
}
}  // namespace

long long farm_patrol_calls() { return farm_patrol_call_count().load(); }

bool stop_condition_fired() {
    std::function<bool()> stop;
    {
        auto& st = internal::state();
        std::lock_guard g(st.stop_when_mu);
        stop = st.active_stop_when;
    }
    if (!stop) return false;
    try {
        return stop();
    } catch (const std::exception&) {
        return false;  // a stop condition that fails has not fired; the wait goes on
    }
}

std::optional<long long> farm_map_id() {
    const long long id = internal::state().active_farm_id.load();
    return id > 0 ? std::optional<long long>(id) : std::nullopt;
}

std::string farm_patrol(FarmPatrolArgs args) {
    farm_patrol_call_count().fetch_add(1);
    PatrolCall call;
    call.args = std::move(args);
    set_up(call);

    CallCleanup cleanup(call);
    set_active_stop_when(call.args.stop_when);
    call.wd_running->store(true);
    cleanup.watch(start_patrol_watchdog(call));
    call.last_loop_t = 0.0;
    call.last_restock_check = 0.0;
    for (;;)
        if (auto end = turn(call)) return *end;
}

}  // namespace corvel::patrol
