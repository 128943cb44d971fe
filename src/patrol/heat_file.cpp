#include "patrol/heat_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/errors.h"
#include "base/text.h"

namespace corvel::patrol {

namespace {

using json = nlohmann::ordered_json;

// A member whose numbers read but lie out of range: skipped by itself, the rest of the file still read.
struct OutOfRange : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<long long> bucket_coord(std::string_view part) {
    const auto v = text::parse_int(part);
    if (!v) return std::nullopt;
    return *v;
}

Bucket bucket_of_key(const std::string& key) {
    const auto comma = key.find(',');
    if (comma != std::string::npos && key.find(',', comma + 1) == std::string::npos) {
        const auto bx = bucket_coord(std::string_view(key).substr(0, comma));
        const auto by = bucket_coord(std::string_view(key).substr(comma + 1));
        if (bx && by) {
            auto beyond = [](long long v) { return v < -HOT_BUCKET_COORD_LIMIT || v > HOT_BUCKET_COORD_LIMIT; };
            if (beyond(*bx) || beyond(*by))
                throw OutOfRange("bucket " + text::repr(key) + " lies beyond any map");
            return {static_cast<int>(*bx), static_cast<int>(*by)};
        }
    }
    throw ValueError("bucket key " + text::repr(key) + " is not two integers split by a comma");
}

long long count_of(const json& v) {
    long long n = 0;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(HOT_COUNT_LIMIT))
            throw OutOfRange("count " + v.dump() + " is out of range");
        n = v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d)) throw ValueError("count " + v.dump() + " is not a whole number of kills");
        if (!(std::fabs(d) <= static_cast<double>(HOT_COUNT_LIMIT))) throw OutOfRange("count " + v.dump() + " is out of range");
        n = static_cast<long long>(d);
    } else if (v.is_boolean()) {
        n = v.get<bool>() ? 1 : 0;
    } else if (v.is_string()) {
        const auto i = text::parse_int(v.get<std::string>());
        if (!i) {
            const auto f = text::parse_float(v.get<std::string>());  // digits too many for 64 bits, say
            if (f && !(std::fabs(*f) <= static_cast<double>(HOT_COUNT_LIMIT)) && !std::isnan(*f))
                throw OutOfRange("count " + v.dump() + " is out of range");
            throw ValueError("count " + v.dump() + " is not an integer");
        }
        n = *i;
    } else {
        throw ValueError("count " + v.dump() + " is not an integer");
    }
    if (n > HOT_COUNT_LIMIT || n < -HOT_COUNT_LIMIT) throw OutOfRange("count " + v.dump() + " is out of range");
    return n;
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
        doc = json_read::parse<json>(bytes);
        if (!doc.is_object()) throw TypeError("the file holds a JSON " + std::string(doc.type_name()) + ", not an object");
        for (const auto& [key, value] : doc.items()) {
            try {
                got.map.set(bucket_of_key(key), count_of(value));
            } catch (const OutOfRange&) {
                if (!got.refused) got.refused = "\"" + text::escape_unprintable(key) + "\": " + value.dump();
                ++got.refused_count;
            }
        }
    } catch (const std::exception& e) {  // the fault is the answer: the caller reports it
        got.error = e.what();
    }
    return got;
}

}  // namespace corvel::patrol
