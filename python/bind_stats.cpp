// corvel.stats: the run record's notes and questions, loot and earnings, and a copy of the record
// (`_S`, times as scripts read the clock). Flags are truth-tested and reasons taken in their text form,
// as scripts pass anything there.
#include <string>

#include "binding.h"
#include "live.h"
#include "stats/report.h"
#include "stats/stats.h"

namespace py = pybind11;
namespace st = corvel::stats;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

bool stats_truth(const py::handle& v) {
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

std::string stats_text(const py::handle& v) { return py::cast<std::string>(py::str(v)); }

py::dict stats_counts(const st::OrderedCounts& c) {
    py::dict out;
    for (const auto& [key, n] : c.items()) out[py::str(key)] = n;
    return out;
}

py::object stats_start_time(const std::optional<double>& t) {
    return t ? py::object(py::float_(script_time(*t))) : py::object(py::none());
}

// The record as the map scripts know: {} while it is empty; the optional entries only once written.
py::dict stats_record_dict() {
    py::dict d;
    const auto r = st::record();
    if (!r) return d;
    d["run_start"] = script_time(r->run_start);
    d["last_kill"] = script_time(r->last_kill);
    d["kills"] = r->kills;
    d["gone"] = r->gone;
    d["restocks"] = r->restocks;
    d["repairs"] = r->repairs;
    d["deaths"] = r->deaths;
    d["chests"] = r->chests;
    d["result"] = py::str(r->result);
    py::list times;
    for (double t : r->kill_times) times.append(script_time(t));
    d["kill_times"] = times;
    d["paused_secs"] = r->paused_secs;
    d["restock_secs"] = r->restock_secs;
    d["locked_secs"] = r->locked_secs;
    d["_pause_started"] = stats_start_time(r->pause_started);
    d["_restock_started"] = stats_start_time(r->restock_started);
    d["_lock_started"] = stats_start_time(r->lock_started);
    if (r->result_notes) {
        py::list notes;
        for (const auto& n : *r->result_notes) notes.append(py::str(n));
        d["result_notes"] = notes;
    }
    if (r->gold) d["gold"] = *r->gold;
    if (r->drops) d["drops"] = stats_counts(*r->drops);
    if (r->unknown_items) d["unknown_items"] = stats_counts(*r->unknown_items);
    return d;
}

py::frozenset stats_table(const std::vector<std::string>& keys) {
    py::set s;
    for (const auto& k : keys) s.add(py::str(k));
    return py::frozenset(s);
}

}  // namespace

void bind_stats(py::module_& pkg) {
    auto m = submodule(pkg, "stats", "Run statistics: counters, time brackets, the kill rate, loot and earnings.");
    m.attr("_RATE_WINDOW") = st::RATE_WINDOW;
    m.attr("_LOOT_ITEMS") = stats_table(st::loot_items());
    m.attr("_NOT_LOOT") = stats_table(st::not_loot());
    m.attr("_ITEM_ROW_PATTERN") = st::ITEM_ROW_PATTERN;

    m.def("_reset", &st::reset, release_gil());
    m.def(
        "note_kill",
        [](const py::object& gone) {
            const bool g = stats_truth(gone);
            ScopedRelease nogil;
            st::note_kill(g);
        },
        py::arg("gone") = false);
    m.def("kill_count", &st::kill_count, release_gil());
    m.def("recent_rate", &st::recent_rate, release_gil());
    m.def("last_kill_age", &st::last_kill_age, release_gil());
    m.def("farming_seconds", &st::farming_seconds, release_gil());
    m.def("note_restock", &st::note_restock, release_gil());
    m.def("note_repair", &st::note_repair, release_gil());
    m.def("note_chest", &st::note_chest, release_gil());
    m.def("note_death", &st::note_death, release_gil());
    m.def("set_result", [](const py::object& reason) { st::set_result(stats_text(reason)); }, py::arg("reason"));
    m.def("add_result_note", [](const py::object& note) { st::add_result_note(stats_text(note)); }, py::arg("note"));
    m.def("note_paused", [](const py::object& active) { st::note_paused(stats_truth(active)); }, py::arg("active"));
    m.def("note_restock_trip", [](const py::object& active) { st::note_restock_trip(stats_truth(active)); },
          py::arg("active"));
    m.def("note_locked", [](const py::object& active) { st::note_locked(stats_truth(active)); }, py::arg("active"));

    m.def("note_gold", &st::note_gold, py::arg("amount"), release_gil());
    m.def("note_drop", &st::note_drop, py::arg("name"), py::arg("qty") = 1, release_gil());
    m.def("note_unknown_item", &st::note_unknown_item, py::arg("name"), release_gil());
    m.def(
        "classify_item_row",
        [](const py::object& name) { return st::classify_item_row(name.is_none() ? std::string() : stats_text(name)); },
        py::arg("name") = py::none());
    m.def("value_summary", &st::value_summary, release_gil());

    m.def("start", &st::start, release_gil());
    m.def("stop", &st::stop, release_gil());
    m.def("speak_summary", [] { return st::speak_summary(); }, release_gil());
    m.def("_summary", &st::summary, release_gil());
    m.def("_current_state_label", &st::current_state_label, release_gil());

    add_live(m, {
        {"_S", [] { return stats_record_dict(); }},
        {"_running", &st::running},
        // Read afresh at the start of every heartbeat cycle.
        {"HEARTBEAT_SECS", &st::heartbeat_secs, [](py::handle v) { st::set_heartbeat_secs(v.cast<double>()); }},
    });
}

}  // namespace corvel::binding
