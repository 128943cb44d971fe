#include "stats/stats.h"

#include <atomic>
#include <exception>

#include "combat/hooks.h"
#include "patrol/neighbours.h"
#include "restock/trip.h"
#include "repair/repair.h"
#include "session/budgets.h"
#include "session/death.h"
#include "session/ride_home.h"
#include "session_log/session_log.h"
#include "speech/speech.h"
#include "stats/record_state.h"

namespace corvel::stats {

namespace {

// state kept: the item-row handler is registered once per process
std::atomic<bool> g_item_rows_registered{false};

}  // namespace

namespace detail {
std::string register_item_rows() {
    speech::on_speech(ITEM_ROW_PATTERN)([](const RegexMatch& m) { on_item_row(m); });
    return ITEM_ROW_PATTERN;
}
}  // namespace detail

void install_hooks() {
    session_log::end_stats_hook().set([] { stop(); });
    patrol::neighbours::stats_kills_hook().set([] { return kills(); });
    patrol::neighbours::set_result_hook().set([](std::string_view reason) { set_result(reason); });
    patrol::neighbours::note_restock_trip_hook().set([](bool active) { note_restock_trip(active); });
    restock::note_restock_hook().set([] { note_restock(); });
    patrol::neighbours::note_chest_hook().set([] { note_chest(); });
    combat::stats_note_kill_hook().set([](bool gone) { note_kill(gone); });
    session::note_death_hook().set([] { note_death(); });
    session::farming_seconds_hook().set([] { return farming_seconds(); });
    session::last_kill_age_hook().set([] { return last_kill_age(); });
    session::add_result_note_hook().set([](std::string_view note) { add_result_note(note); });
    repair::note_repair_hook().set([] { note_repair(); });
    if (!g_item_rows_registered.exchange(true)) {
        try {
            (void)detail::register_item_rows();
        } catch (const std::exception&) {  // no item-row counting in this process; the rest still counts
        }
    }
}

}  // namespace corvel::stats
