#pragma once
// Settings whose value the engine cannot use: no number where a number is read, a number outside the
// setting's range, a word that is no key, no choice or no true/false. The reader gets its default, as
// always, but never silently: each key and value is reported once through the hook (a log line, and
// spoken, once the modules above are wired), naming what was written and what the engine uses.
// The review at the start of a run reports every such value of the settings table at once; a read
// later reports a value the review could not judge.
//
//   for (const auto& u : config::review_settings()) ...;   // at a run's start: said through the hook
//   config::unparsable_line(u);   // "min_hp lots is not a whole number; the bot uses 25000."
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"

namespace corvel::config {

struct Unparsable {
    std::string key;    // lower-cased
    std::string value;  // as written, blanks around it removed
    std::string used;   // what the engine uses instead, as said ("25000", "false", "no key")
    std::string why = "is not a number";  // what is wrong with the value
    // What the bot does instead, where that is no value it uses ("no restock trip can arrive there");
    // empty: "the bot uses <used>".
    std::string instead = {};
    // The whole line, where the fault is no value of the setting's own (a line indented under it).
    std::string said = {};
    bool operator==(const Unparsable&) const = default;
};

// Each key and value once, in the order first noted.
std::vector<Unparsable> unparsable_values();
// "min_hp lots is not a whole number; the bot uses 25000."
// "restock_npc_map Brightwatr is no map the bot knows; no restock trip can arrive there."
std::string unparsable_line(const Unparsable& u);
// The report of a first note. Fallback: the line on the console.
Hook<void(const Unparsable&)>& unparsable_hook();
// Tests and a settings reload: nothing noted.
void reset_unparsable();
// Notes (and reports, once) a value the engine cannot use.
void note_unparsable(const Unparsable& u);

// The lines the settings check's spoken summary already told the user (a launcher says it before the
// run starts): the start's review logs them but does not say them again. The start forgets them once
// its review is done, so the next run's review is said whole.
void note_told_by_check(const std::vector<std::string>& lines);
bool told_by_check(const std::string& line);
void forget_told_by_check();

// True when the process-wide store's last load found no config.ini (before any load: false).
bool global_file_missing();

// Settings that name a place (a map, a tile on it, a way off it) are judged against the map data,
// which lies above this module: the hook answers the faults of the settings that `get` reads (the
// value, "" when absent), without noting them. Fallback: none; the restock module installs the check.
using SettingGetter = std::function<std::string(std::string_view)>;
Hook<std::vector<Unparsable>(const SettingGetter&)>& place_review_hook();

// Judges every setting of the store that the settings table knows and notes each value the engine
// cannot use, with what it uses instead, then the place settings through the hook; returns them, the
// table's in key order, then the places'. A value whose replacement the reader works out itself is
// left to that read.
std::vector<Unparsable> review_settings();
// The lines of the last load indented under a setting that read as settings of their own, each keyed
// by the setting it joined, whose value `get` answers:
//   "min_hp = 2500 on line 5 of /bot/config.ini is indented, so the bot reads it as part of mp_key above
//    it; write it at the start of its line."
std::vector<Unparsable> indented_findings(const SettingGetter& get);

}  // namespace corvel::config
