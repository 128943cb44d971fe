#include "speech/prefilter.h"

#include <optional>
#include <vector>

#include "base/regex.h"

namespace corvel::speech::detail {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Escapes that stand for one zero-width assertion or one character class and take no argument.
bool simple_escape(char d) {
    switch (d) {
        case 'd': case 'D': case 's': case 'S': case 'w': case 'W': case 'b': case 'B':
        case 'A': case 'Z': case 'z': case 'n': case 't': case 'r': case 'f': case 'v': case 'a':
            return true;
        default:
            return false;
    }
}

bool inline_flag(char c) {
    return c == 'a' || c == 'i' || c == 'L' || c == 'm' || c == 's' || c == 'u' || c == 'x' || c == '-';
}

// Index just past the character class that opens at i ('['), or nullopt when it never closes.
std::optional<size_t> skip_class(std::string_view p, size_t i) {
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is a member
    while (j < p.size() && p[j] != ']') j += p[j] == '\\' ? 2 : 1;
    if (j >= p.size()) return std::nullopt;
    return j + 1;
}

// Index just past the group that opens at i ('('), or nullopt when it never closes.
std::optional<size_t> skip_group(std::string_view p, size_t i) {
    int depth = 0;
    size_t j = i;
    while (j < p.size()) {
        const char c = p[j];
        if (c == '\\') {
            j += 2;
        } else if (c == '[') {
            auto end = skip_class(p, j);
            if (!end) return std::nullopt;
            j = *end;
        } else if (c == '(') {
            ++depth;
            ++j;
        } else if (c == ')') {
            ++j;
            if (--depth == 0) return j;
        } else {
            ++j;
        }
    }
    return std::nullopt;
}

// The required runs of plain characters, or nullopt when the pattern holds something that makes no
// literal certain (top-level alternation, global inline flags, escapes with arguments, ...).
std::optional<std::vector<std::string>> required_runs(std::string_view p) {
    std::vector<std::string> runs;
    std::string cur;
    auto end_run = [&] {
        if (!cur.empty()) runs.push_back(std::move(cur));
        cur.clear();
    };
    auto drop_last = [&] {  // the last character turned out to be optional
        if (!cur.empty()) cur.pop_back();
        end_run();
    };
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            const char d = p[i + 1];
            if (static_cast<unsigned char>(d) >= 0x80) return std::nullopt;
            if (is_ascii_alnum(d)) {
                if (!simple_escape(d)) return std::nullopt;
                end_run();
            } else {
                cur.push_back(d);  // an escaped punctuation character stands for itself
            }
            i += 2;
        } else if (c == '[') {
            end_run();
            auto end = skip_class(p, i);
            if (!end) return std::nullopt;
            i = *end;
        } else if (c == '(') {
            if (i + 2 < p.size() && p[i + 1] == '?' && inline_flag(p[i + 2])) return std::nullopt;
            end_run();
            auto end = skip_group(p, i);
            if (!end) return std::nullopt;
            i = *end;
        } else if (c == '|' || c == ')') {
            return std::nullopt;
        } else if (c == '.' || c == '^' || c == '$') {
            end_run();
            ++i;
        } else if (c == '?' || c == '*') {
            drop_last();
            ++i;
        } else if (c == '+') {
            end_run();  // the character before is required once; what follows is a new run
            ++i;
        } else if (c == '{') {
            drop_last();
            const size_t close = p.find('}', i);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 1;
        } else if (u >= 0x80) {
            end_run();  // literals stay ASCII; skip the whole UTF-8 sequence
            ++i;
            while (i < p.size() && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
        } else {
            cur.push_back(c);
            ++i;
        }
    }
    end_run();
    return runs;
}

}  // namespace

Prefilter make_prefilter(std::string_view pattern, unsigned flags) {
    Prefilter f;
    if (flags & Regex::VERBOSE) return f;
    auto runs = required_runs(pattern);
    if (!runs) return f;
    for (std::string& r : *runs)
        if (r.size() > f.literal.size()) f.literal = std::move(r);
    f.caseless = (flags & Regex::IGNORECASE) != 0;
    if (f.caseless)
        for (char& c : f.literal) c = ascii_lower(c);
    return f;
}

LineView::LineView(std::string_view text) : text_(text) {
    for (char c : text_)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii_ = false;
            break;
        }
}

std::string_view LineView::lowered() {
    if (!lowered_ready_) {
        lowered_.assign(text_);
        for (char& c : lowered_) c = ascii_lower(c);
        lowered_ready_ = true;
    }
    return lowered_;
}

bool may_match(const Prefilter& f, LineView& line) {
    if (!f.active()) return true;
    if (!f.caseless) return line.text().find(f.literal) != std::string_view::npos;
    // Caseless matching of non-ASCII text follows Unicode folding ("K" and the Kelvin sign): leave it
    // to the engine.
    if (!line.ascii()) return true;
    return line.lowered().find(f.literal) != std::string_view::npos;
}

}  // namespace corvel::speech::detail
