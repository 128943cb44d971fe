#include "base/json_int.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "base/text.h"

namespace corvel::json_int {

std::optional<long long> python_int(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string()) {
        if (auto parsed = text::parse_int(v.get<std::string>())) return static_cast<long long>(*parsed);
    }
    return std::nullopt;
}

}  // namespace corvel::json_int
