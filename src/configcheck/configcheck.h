#pragma once
// The settings consistency check: what in the settings will cause trouble, in the user's language
// (client_language: en, ar, es, pt). Problems stop the bot working properly or waste the session;
// notes are worth a look.
//
//   auto [problems, notes] = configcheck::check();   // the settings store
//   std::string line = configcheck::summary();         // one line for speech
//
// A caller can check settings held elsewhere by passing its own Source. The language is always read
// from the settings store.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hook.h"

namespace corvel::configcheck {

// A settings source with the settings store's accessor meanings. Errors an accessor raises pass
// through check and summary unchanged.
class Source {
public:
    virtual ~Source() = default;
    // The text, or the fallback when absent. A source that has "nothing" gives the empty text.
    virtual std::string get(const std::string& key, const std::string& fallback) = 0;
    virtual int64_t get_int(const std::string& key, int64_t fallback) = 0;
    virtual bool get_bool(const std::string& key, bool fallback) = 0;
    // The keys the source holds, for the check of names that are no setting. None by default.
    virtual std::vector<std::string> keys() { return {}; }
    // The settings file the source reads, when it has one and that file is missing; empty otherwise.
    virtual std::string missing_file() { return {}; }
};

// The settings store itself.
Source& store_source();

struct Findings {
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// cfg null: the settings store, and the root's respawn script beside it.
Findings check(Source* cfg = nullptr);

// The respawn script the death recovery runs, under the root's "scripts".
inline constexpr const char* RESPAWN_SCRIPT = "mortal.py";
// Whether it is there. Fallback: the file test.
Hook<bool()>& respawn_script_present_hook();
// Whether a relaunch finds the game's program without game_exe (beside the root, from a running
// client). Fallback: it does not.
Hook<bool()>& game_program_found_hook();
// The count line followed by the first `limit` problems (all when nullopt; a negative limit drops that
// many from the end, as a slice would), else the first note, else "Settings look fine.".
std::string summary(Source* cfg = nullptr, std::optional<int64_t> limit = 3);

// --- The tables and the text helpers ----------------------------------------------------------------

using Row = std::array<std::string_view, 4>;  // texts in ORDER

inline constexpr std::array<std::string_view, 4> ORDER = {"en", "ar", "es", "pt"};

struct RestockItem {
    std::string_view slot;
    Row label;
};
struct KeyField {
    std::string_view key;
    Row label;
};
struct Message {
    std::string_view key;
    Row text;
};

const std::vector<RestockItem>& restock_items();
const std::vector<KeyField>& key_fields();
const std::vector<Message>& messages();

// Values for the placeholders, already in their text form.
using Values = std::vector<std::pair<std::string, std::string>>;

// The client's language: one of ORDER.
std::string lang();
// The row's entry in the client's language; the English entry when that one is missing or empty.
std::string pick(const std::vector<std::string_view>& row);
std::string pick(const Row& row);
// The message in the client's language, placeholders filled ("{item}"; "{{" and "}}" are braces).
// An unknown key gives the key itself. When filling fails the English text is filled instead; when
// that fails too, the ValueError/KeyError reaches the caller.
std::string say(std::string_view msg_key, const Values& values = {});

// Fills "{name}" placeholders as str.format does with named values; throws KeyError for a missing
// name and ValueError for a malformed brace.
std::string fill(std::string_view text, const Values& values);

}  // namespace corvel::configcheck
