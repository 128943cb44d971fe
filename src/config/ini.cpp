#include "config/ini.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "base/files.h"
#include "base/errors.h"
#include "base/text.h"
#include "config/setting_row.h"

namespace corvel::config {

// ---- Settings --------------------------------------------------------------------------------

const std::string* Settings::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

void Settings::set(std::string key, std::string value) {
    auto it = index_.find(std::string_view(key));
    if (it != index_.end()) {
        items_[it->second].second = std::move(value);
        return;
    }
    index_.emplace(key, items_.size());
    items_.emplace_back(std::move(key), std::move(value));
}

void Settings::clear() {
    items_.clear();
    index_.clear();
}

// ---- Lines -------------------------------------------------------------------------------------

std::vector<std::string> split_universal_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            cur.push_back('\n');
            lines.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

namespace {

// Code-point index of the first non-white-space character (0 when there is none).
size_t indent_of(std::string_view line) {
    std::u32string cps = text::decode_utf8(line);
    for (size_t i = 0; i < cps.size(); ++i) {
        if (!text::is_space(cps[i])) return i;
    }
    return 0;
}

std::string line_tag(int lineno) { return fmt::format(" [line {:2d}]", lineno); }

[[noreturn]] void throw_duplicate_section(const std::string& source, int lineno, const std::string& section) {
    IniError e("DuplicateSectionError",
               "While reading from " + text::repr(source) + line_tag(lineno) + ": section " + text::repr(section) +
                   " already exists",
               source);
    e.lineno = lineno;
    e.section = section;
    throw e;
}

[[noreturn]] void throw_duplicate_option(const std::string& source, int lineno, const std::string& section,
                                         const std::string& option) {
    IniError e("DuplicateOptionError",
               "While reading from " + text::repr(source) + line_tag(lineno) + ": option " + text::repr(option) +
                   " in section " + text::repr(section) + " already exists",
               source);
    e.lineno = lineno;
    e.section = section;
    e.option = option;
    throw e;
}

[[noreturn]] void throw_missing_header(const std::string& source, int lineno, const std::string& line) {
    IniError e("MissingSectionHeaderError",
               "File contains no section headers.\nfile: " + text::repr(source) + ", line: " + std::to_string(lineno) +
                   "\n" + text::repr(line),
               source);
    e.lineno = lineno;
    e.line = line;
    throw e;
}

[[noreturn]] void throw_parsing(const std::string& source, std::vector<IniError::BadLine> bad) {
    std::string message = "Source contains parsing errors: " + text::repr(source);
    for (const auto& b : bad) message += fmt::format("\n\t[line {:2d}]: {}", b.lineno, text::repr(b.line));
    IniError e("ParsingError", message, source);
    e.errors = std::move(bad);
    throw e;
}

[[noreturn]] void throw_not_utf8(const std::string& source, std::string_view bytes, size_t bad) {
    std::string message = "bytes that are not UTF-8";
    try {
        (void)text::decode_utf8(bytes);
    } catch (const UnicodeDecodeError& d) {
        message = d.what();  // the decoder's own words, for the caller's error
    }
    IniError e("UnicodeDecodeError", message, source);
    e.byte = static_cast<unsigned char>(bytes[bad]);
    // The line it stands on, counted as lines are split: at CR LF, a lone CR or LF.
    e.lineno = 1;
    for (size_t i = 0; i < bad; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++e.lineno;
    }
    throw e;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

std::string unreadable_line(const IniError& e) {
    const std::string at = e.source() + " line " + std::to_string(e.lineno) + ": ";
    const std::string end = "; the bot did not start.";
    if (e.kind() == "UnicodeDecodeError")
        return fmt::format("{} is not UTF-8 text (byte 0x{:02X} at line {}); save it as UTF-8{}", e.source(), e.byte,
                           e.lineno, end);
    if (e.kind() == "MissingSectionHeaderError" && text::starts_with(e.line, kUtf8Mark))
        return at + "the file begins with a byte-order mark, invisible in front of " +
               text::escape_unprintable(text::strip(std::string_view(e.line).substr(kUtf8Mark.size()))) +
               "; save it as UTF-8 without a byte-order mark" + end;
    if (e.kind() == "DuplicateOptionError")
        return at + e.option + " is written a second time in [" + e.section + "]" + end;
    if (e.kind() == "DuplicateSectionError") return at + "the section [" + e.section + "] is written a second time" + end;
    if (e.kind() == "MissingSectionHeaderError")
        return at + text::escape_unprintable(text::strip(e.line)) + " stands before the first [section] of the file" + end;
    if (!e.errors.empty())
        return e.source() + " line " + std::to_string(e.errors.front().lineno) + ": " +
               text::escape_unprintable(text::strip(e.errors.front().line)) +
               " is neither a setting, a [section] nor a comment" + end;
    return e.source() + ": " + e.what() + end;
}

namespace {

// "[name]" at the start of the stripped line; the name runs to the last "]" (a remark after it is
// allowed, as configparser allows it).
std::optional<std::string> header_of(std::string_view value) {
    if (value.empty() || value.front() != '[') return std::nullopt;
    size_t close = value.rfind(']');
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    return std::string(value.substr(1, close - 1));
}

}  // namespace

void IniReader::read(const fs::path& path) {
    auto bytes = files::try_read_bytes(path);
    if (!bytes) return;  // missing or unreadable: reads as empty
    read_string(*bytes, path.string());
}

void IniReader::read_string(std::string_view bytes, std::string_view source_view) {
    const std::string source(source_view);
    if (const size_t bad = text::first_invalid_utf8(bytes); bad != std::string_view::npos)
        throw_not_utf8(source, bytes, bad);

    constexpr int kDefaults = -1;
    std::map<std::string, int> section_index;
    for (size_t i = 0; i < sections_.size(); ++i) section_index[sections_[i].name] = static_cast<int>(i);

    // Multi-line values of this read, joined at the end: (section, key) -> pieces.
    std::map<std::pair<int, std::string>, std::vector<std::string>> pieces;
    std::set<std::string> sections_added;
    std::set<std::pair<std::string, std::string>> options_added;
    std::vector<IniError::BadLine> bad;

    std::optional<int> cursect;
    std::string sectname;
    std::optional<std::string> optname;  // set by an option line, cleared by a header
    size_t indent_level = 0;

    auto options_of = [&](int sect) -> Settings& { return sect == kDefaults ? defaults_ : sections_[sect].options; };

    const std::vector<std::string> lines = split_universal_lines(bytes);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int lineno = static_cast<int>(n) + 1;
        const std::string stripped = text::strip(line);
        const bool comment = text::starts_with(stripped, "#") || text::starts_with(stripped, ";");
        const std::string value = comment ? std::string() : stripped;

        if (value.empty()) {
            // A blank line inside a value stays in it (trailing ones are cut when joining).
            if (!comment && cursect && optname && !optname->empty()) pieces[{*cursect, *optname}].push_back("");
            continue;
        }

        const size_t cur_indent = indent_of(line);
        if (cursect && optname && !optname->empty() && cur_indent > indent_level) {
            pieces[{*cursect, *optname}].push_back(value);
            if (const size_t d = value.find_first_of("=:"); d != std::string::npos && d > 0 &&
                                                           find_setting(text::lower(text::rstrip(value.substr(0, d)))))
                indented_.push_back({source, lineno, value, *optname});
            continue;
        }
        indent_level = cur_indent;

        if (auto header = header_of(value)) {
            sectname = *header;
            auto found = section_index.find(sectname);
            if (found != section_index.end()) {
                if (sections_added.count(sectname)) throw_duplicate_section(source, lineno, sectname);
                cursect = found->second;
                sections_added.insert(sectname);
            } else if (sectname == "DEFAULT") {
                cursect = kDefaults;
            } else {
                sections_.push_back(Section{sectname, {}});
                cursect = static_cast<int>(sections_.size()) - 1;
                section_index[sectname] = *cursect;
                sections_added.insert(sectname);
            }
            optname.reset();
            continue;
        }
        if (!cursect) throw_missing_header(source, lineno, line);

        const size_t delim = value.find_first_of("=:");
        if (delim == std::string::npos) {
            bad.push_back({lineno, line});
            continue;
        }
        if (delim == 0) bad.push_back({lineno, line});  // an empty key
        std::string key = text::lower(text::rstrip(std::string_view(value).substr(0, delim)));
        if (options_added.count({sectname, key})) throw_duplicate_option(source, lineno, sectname, key);
        options_added.insert({sectname, key});
        auto& p = pieces[{*cursect, key}];
        p.clear();
        p.push_back(text::strip(std::string_view(value).substr(delim + 1)));
        options_of(*cursect).set(key, std::string());  // keeps the key's place in file order
        optname = key;
    }

    for (auto& [where, parts] : pieces) {
        options_of(where.first).set(where.second, text::rstrip(text::join(parts, "\n")));
    }
    if (!bad.empty()) throw_parsing(source, std::move(bad));
}

Settings IniReader::flatten() const {
    Settings out;
    for (const auto& section : sections_) {
        for (const auto& [k, v] : section.options.items()) out.set(k, v);
        for (const auto& [k, v] : defaults_.items()) {
            if (!section.options.contains(k)) out.set(k, v);
        }
    }
    return out;
}

}  // namespace corvel::config
