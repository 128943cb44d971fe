// Writing one key back into a settings file as a text edit, so comments and every other line stay.
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/errors.h"
#include "base/files.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"

namespace corvel::config {

namespace {

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A key the file can hold must read back as the same key: one line, no delimiter, nothing that
// would make the line a comment, a header or a continuation.
void check_savable(const std::string& key, const std::string& value_text) {
    if (has_line_break(key) || has_line_break(value_text)) {
        throw ValueError("save_key: key " + text::repr(key) + " with value " + text::repr(value_text) +
                         ": a settings line cannot hold a line break (CR or LF)");
    }
    const std::string stripped = text::strip(key);
    std::string why;
    if (stripped.empty()) {
        why = "the key is empty";
    } else if (stripped != key) {
        why = "the key has blanks around it";
    } else if (key.find_first_of("=:") != std::string::npos) {
        why = "the key holds '=' or ':'";
    } else if (key.front() == '#' || key.front() == ';' || key.front() == '[') {
        why = "the key would read as a comment or a section header";
    }
    if (!why.empty()) throw ValueError("save_key: cannot save key " + text::repr(key) + ": " + why);
}

// Every line end (CR LF, lone CR, LF) becomes one "\n".
std::string to_line_breaks(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

std::string to_crlf(std::string_view s) { return text::replace_all(s, "\n", "\r\n"); }

// The file that really gets replaced: a symbolic link keeps pointing at the edited file.
fs::path write_target(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) return resolved;
    }
    return target;
}

// The rename that replaces the file asks only the folder's permission, so a file the user made
// read-only has to be asked itself.
bool may_write(const fs::path& file) {
#ifdef _WIN32
    return ::_waccess(file.c_str(), 2) == 0;
#else
    return ::access(file.c_str(), W_OK) == 0;
#endif
}

}  // namespace

bool Store::save_key(std::string_view key_view, const Value& value, std::string_view section,
                     const std::optional<fs::path>& path) {
    const std::string key(key_view);
    const std::string value_text = text_form(value);
    check_savable(key, value_text);

    const fs::path target = path ? *path : global_cfg_;
    std::lock_guard<std::mutex> edit(save_mu_);

    auto bytes = files::try_read_bytes(target);
    if (!bytes) return false;
    (void)text::decode_utf8(*bytes);  // not UTF-8: the decoding error reaches the caller
    const std::string text = to_line_breaks(*bytes);

    const Regex section_re("(?ms)^\\[" + regex_escape(section) + "\\]\\s*$(.*?)(?=^\\[|\\Z)", Regex::IGNORECASE);
    auto sm = section_re.search(text);
    if (!sm) return false;
    const auto [body_begin, body_end] = sm->byte_span(1);
    const std::string body = text.substr(body_begin, body_end - body_begin);

    // "key = value" and "key: value" are the same key to the reader, so both are rewritten.
    const Regex key_re("(?m)^(\\s*)" + regex_escape(key) + "\\s*[=:].*$", Regex::IGNORECASE);
    std::string new_body;
    if (auto km = key_re.search(body)) {
        const auto [line_begin, line_end] = km->byte_span(0);
        new_body = body.substr(0, line_begin) + km->group(1) + key + "=" + value_text + body.substr(line_end);
    } else {
        const std::string content = text::rstrip(body);
        new_body = content + "\n" + key + "=" + value_text + body.substr(content.size());
    }
    const std::string new_text = text.substr(0, body_begin) + new_body + text.substr(body_end);

    const fs::path out = write_target(target);
    if (!may_write(out)) return false;
    std::error_code ec;
    const auto old_perms = fs::status(out, ec).permissions();
    const bool keep_perms = !ec;
    try {
        files::write_atomic(out, to_crlf(new_text));
    } catch (const OSError&) {  // a file that cannot be replaced is save_key's false, the answer itself
        return false;
    }
    if (keep_perms) fs::permissions(out, old_perms, ec);

    if (!path) set(key, Value(value_text));
    return true;
}

}  // namespace corvel::config
