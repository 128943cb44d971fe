#pragma once
// Python's int() of a JSON value, for the map-data files that older tools wrote with numbers in any
// form: integers, numbers cut toward zero, booleans, and text holding an integer. nullopt where
// Python would refuse or the value does not fit 64 bits. Include only where JSON is parsed.
#include <optional>

#include <nlohmann/json.hpp>

namespace corvel::json_int {

std::optional<long long> python_int(const nlohmann::json& v);

}  // namespace corvel::json_int
