#include "base/json_read.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace corvel::json_read {

namespace {

// parse_error's id for the depth refusal: an id nlohmann itself never gives.
constexpr int kTooDeepId = 199;

bool number_start(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool number_char(char c) { return number_start(c) || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether the token is a number as JSON writes one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?.
// Anything else (a leading zero, a second exponent) is left for the parser to refuse.
bool json_number(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && digit(t[i])) ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Whether a number token's value lies beyond a double (strtod gives infinity).
bool overflows(std::string_view token) {
    if (!json_number(token)) return false;
    bool exponent = false;
    for (char c : token) exponent = exponent || c == 'e' || c == 'E';
    if (!exponent && token.size() < 300) return false;  // 300 digits stay below 1.8e308
    const std::string copy(token);
    return std::isinf(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

namespace detail {

std::optional<std::string> prepare(std::string_view text, std::size_t max_depth) {
    std::vector<std::pair<std::size_t, std::size_t>> huge;  // (start, length) of overflowing numbers
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character, whatever it is
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                throw nlohmann::json::parse_error::create(
                    kTooDeepId, i + 1, "nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        } else if (number_start(c)) {
            std::size_t end = i;
            while (end < text.size() && number_char(text[end])) ++end;
            if (overflows(text.substr(i, end - i))) huge.emplace_back(i, end - i);
            i = end - 1;
        }
    }
    if (huge.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const auto& [start, length] : huge) {
        out.append(text.substr(at, start - at));
        out.append("null");
        at = start + length;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace detail

bool too_deep(const nlohmann::json::exception& e) { return e.id == kTooDeepId; }

}  // namespace corvel::json_read
