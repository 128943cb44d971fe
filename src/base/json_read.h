#pragma once
// JSON from files and from the web service, read safely: one parse for every read site.
//
//   const auto doc = json_read::parse<nlohmann::ordered_json>(bytes);   // throws parse_error
//
// The nesting depth is checked before anything is built, so a hostile document of millions of
// brackets costs one pass over its bytes instead of the stack; deeper than MAX_DEPTH is a
// parse_error (the reader's "not JSON" path). A number beyond the range of a double (1e400) reads
// as null, so the one record that holds it is refused by its reader and the rest of the document is
// kept. Include only where JSON is parsed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvel::json_read {

// No file or answer of this system nests nearly this deep.
inline constexpr std::size_t MAX_DEPTH = 64;

namespace detail {
// Throws parse_error when arrays and objects nest deeper than max_depth; the text with every number
// that overflows a double replaced by null, or nullopt when there is none.
std::optional<std::string> prepare(std::string_view text, std::size_t max_depth);
}  // namespace detail

// Whether the error is the depth refusal (a reader may say so in its line).
bool too_deep(const nlohmann::json::exception& e);

template <class Json = nlohmann::json>
Json parse(std::string_view text, std::size_t max_depth = MAX_DEPTH) {
    const std::optional<std::string> fixed = detail::prepare(text, max_depth);
    const std::string_view input = fixed ? std::string_view(*fixed) : text;
    return Json::parse(input.begin(), input.end());
}

}  // namespace corvel::json_read
