#pragma once
// The one normal form of item names, the alias and ignore tables it reads, and the flags the repair
// flows share with the rest of the system.
//
//   repair::norm_repair_name("  Iron  PAULDRONS ");      // "iron shoulders" once enable_repair ran
//   if (repair::repair_running().is_set()) return;       // a repair is pending or under way
//   if (repair::repair_active()) hold_still();           // a repair flow owns the keyboard
//
// The game spells one item differently in its damage warning, its broken-item line, the repair menu
// and the bag (case, doubled blanks, a slot word), so every comparison goes through norm_repair_name.
// The tables are read by the speech push thread while enable_repair replaces them: each is published
// whole, as an immutable snapshot, never changed in place. The flags are plain atomics.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "base/sync.h"

namespace corvel::repair {

// One slot-word alias: the word (lower case) is replaced by the alias wherever it stands as a word.
struct Alias {
    std::string word;
    std::string alias;
    std::shared_ptr<const Regex> pattern;  // the word taken literally, between word boundaries
};
using AliasTable = std::vector<Alias>;
using IgnoreList = std::vector<std::string>;

// Builds an alias entry (the pattern compiled from the word).
Alias make_alias(std::string word, std::string alias);
// The built-in aliases: "pauldrons" -> "shoulders".
AliasTable default_aliases();

// Lower case, runs of white space to one blank, stripped; then every alias in table order.
std::string norm_repair_name(std::string_view s);

// The aliases in force (empty before the first enable_repair) and the ignore fragments (lower case,
// stripped, never blank).
std::shared_ptr<const AliasTable> repair_aliases();
void publish_aliases(std::shared_ptr<const AliasTable> table);
std::shared_ptr<const IgnoreList> repair_ignore_items();
void publish_ignore_items(std::shared_ptr<const IgnoreList> list);
// True when an ignore fragment occurs in either form of the name.
bool is_ignored(std::string_view lowered, std::string_view normalised);

// `_repair_enabled`, `_repair_mode` (-1 at load).
bool repair_enabled();
void set_repair_enabled(bool on);
long long repair_mode();
void set_repair_mode(long long mode);

// `_repair_running`: set just before a repair run starts; only the worker clears it. The chat
// features do not type while it is set.
Event& repair_running();

// `_repair_active`: a repair run or a wear walk owns the keyboard and an open menu.
bool repair_active();
void set_repair_active(bool on);

namespace detail {
// Tests: the flags, the tables, the back-off records, the no-menu count and the broken-item gates
// back to their values at load.
void reset_repair_state();
}  // namespace detail

}  // namespace corvel::repair
