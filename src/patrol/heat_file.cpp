#include "patrol/heat_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/text.h"

namespace corvel::patrol {

namespace {

using json = nlohmann::ordered_json;

std::optional<int> bucket_coord(std::string_view part) {
    const auto v = text::parse_int(part);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

Bucket bucket_of_key(const std::string& key) {
    const auto comma = key.find(',');
    if (comma != std::string::npos && key.find(',', comma + 1) == std::string::npos) {
        const auto bx = bucket_coord(std::string_view(key).substr(0, comma));
        const auto by = bucket_coord(std::string_view(key).substr(comma + 1));
        if (bx && by) return {*bx, *by};
    }
    throw ValueError("bucket key " + text::repr(key) + " is not two integers split by a comma");
}

long long count_of(const json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
            throw ValueError("count " + v.dump() + " is too large");
        return v.get<long long>();
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!(std::fabs(d) < 9.2e18)) throw ValueError("count " + v.dump() + " is not a whole number of kills");
        return static_cast<long long>(d);
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string())
        if (auto i = text::parse_int(v.get<std::string>())) return *i;
    throw ValueError("count " + v.dump() + " is not an integer");
}

}  // namespace

std::string hot_text(const HotspotMap& map) {
    if (map.empty()) return "{}";
    std::vector<HotspotMap::Entry> sorted(map.begin(), map.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first.bx != b.first.bx ? a.first.bx < b.first.bx : a.first.by < b.first.by;
    });
    std::string out = "{";
    out += HOT_LINE_END;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto& [b, n] = sorted[i];
        out += "\"" + std::to_string(b.bx) + "," + std::to_string(b.by) + "\": " + std::to_string(n);
        if (i + 1 < sorted.size()) out += ",";
        out += HOT_LINE_END;
    }
    out += "}";
    return out;
}

HotRead parse_hot_text(std::string_view bytes) {
    HotRead got;
    json doc;
    try {
        if (!text::is_valid_utf8(bytes)) throw UnicodeDecodeError("the file is not UTF-8 text");
        doc = json::parse(bytes);
        if (!doc.is_object()) throw TypeError("the file holds a JSON " + std::string(doc.type_name()) + ", not an object");
        for (const auto& [key, value] : doc.items()) got.map.set(bucket_of_key(key), count_of(value));
    } catch (const std::exception& e) {  // the fault is the answer: the caller reports it
        got.error = e.what();
    }
    return got;
}

}  // namespace corvel::patrol
