#pragma once
// The INI dialect of config.ini and the character profiles (configparser's strict mode, no
// interpolation): sections merge into one flat, case-insensitive key space.
//
//   config::IniReader r;
//   r.read(root / "config.ini");        // a missing file reads as empty
//   config::Settings flat = r.flatten();
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace corvel::config {

namespace fs = std::filesystem;

namespace detail {
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

// Text key to text value, in first-insertion order (a later value for a key keeps its place).
class Settings {
public:
    using Item = std::pair<std::string, std::string>;

    const std::string* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void set(std::string key, std::string value);
    const std::vector<Item>& items() const { return items_; }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear();
    bool operator==(const Settings& other) const { return items_ == other.items_; }

private:
    std::vector<Item> items_;
    std::unordered_map<std::string, size_t, detail::StringHash, std::equal_to<>> index_;
};

// A dialect error. kind() is the configparser class name: "DuplicateSectionError",
// "DuplicateOptionError", "MissingSectionHeaderError" or "ParsingError", or "UnicodeDecodeError" for
// bytes that are not UTF-8; what() is its message (the decoder's own for the last).
class IniError : public Error {
public:
    struct BadLine {
        int lineno;
        std::string line;  // the raw line, line end included
    };
    IniError(std::string kind, std::string message, std::string source)
        : Error(std::move(kind), message), source_(std::move(source)) {}

    const std::string& source() const noexcept { return source_; }
    int lineno = 0;
    std::string section;        // DuplicateSectionError, DuplicateOptionError
    std::string option;         // DuplicateOptionError
    std::string line;           // MissingSectionHeaderError
    int byte = -1;              // UnicodeDecodeError: the first byte that is not UTF-8 (lineno: its line)
    std::vector<BadLine> errors;  // ParsingError

private:
    std::string source_;
};

// The one line a listener hears for a dialect error: the file, its line, what is wrong there, and that
// the bot did not start.
//   "/bot/config.ini line 4: char_name is written a second time in [general]; the bot did not start."
std::string unreadable_line(const IniError& e);

class IniReader {
public:
    struct Section {
        std::string name;
        Settings options;  // keys lower case, values joined
    };

    // Reads one file, merging into what the reader holds. A file that does not exist or cannot be
    // opened reads as empty. Throws IniError for a dialect error and for bytes that are not UTF-8;
    // after a throw the reader's content is unspecified.
    void read(const fs::path& path);
    // The same for text already in memory; source names it in error messages.
    void read_string(std::string_view bytes, std::string_view source = "<string>");

    // A line indented under a setting reads as a piece of that setting's value; one that would read as
    // a setting of its own (a key the settings table knows) was most likely meant as one.
    struct IndentedSetting {
        std::string source;
        int lineno = 0;
        std::string piece;  // the line as written, blanks around it removed ("min_hp = 2500")
        std::string under;  // the setting whose value it joined
        bool operator==(const IndentedSetting&) const = default;
    };
    const std::vector<IndentedSetting>& indented_settings() const { return indented_; }

    const std::vector<Section>& sections() const { return sections_; }
    const Settings& defaults() const { return defaults_; }
    // Every section (DEFAULT excepted) in order: its own keys, then the DEFAULT keys it lacks.
    Settings flatten() const;

private:
    std::vector<Section> sections_;
    Settings defaults_;
    std::vector<IndentedSetting> indented_;
};

// Splits text into lines at CR LF, CR or LF; each line keeps one "\n" when it had a line end.
std::vector<std::string> split_universal_lines(std::string_view text);

}  // namespace corvel::config
