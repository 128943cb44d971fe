// The line rules the three counters share.
#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "shops/counters.h"

namespace corvel::shops {

namespace {

const Regex& leading_count() {
    static const Regex& re = *new Regex(R"(^\d+\s+)");
    return re;
}
const Regex& storage_row_pattern() {
    static const Regex& re = *new Regex(R"(^\s*\d+;\s+(\d+)\s+([^;]+?)\s*(?:;.*)?$)", Regex::IGNORECASE);
    return re;
}

}  // namespace

std::string cleaned_item_name(std::string_view line_text) {
    std::string name = text::lower(text::strip(line_text.substr(0, line_text.find(';'))));
    if (auto m = leading_count().search(name)) name = text::strip(name.substr(m->group(0).size()));
    return name;
}

bool item_name_matches(std::string_view wanted, std::string_view line_text) {
    const std::string want = text::lower(text::strip(wanted));
    return !want.empty() && cleaned_item_name(line_text) == want;
}

std::optional<StorageRow> parse_storage_row(std::string_view line) {
    const std::string row = text::strip(line);
    const auto m = storage_row_pattern().fullmatch(row);
    if (!m) return std::nullopt;
    return StorageRow{row, text::parse_int(m->group(1)).value_or(0), text::lower(text::strip(m->group(2)))};
}

long long take_quantity(long long wanted, long long row_count) {
    return std::max(1LL, std::min(wanted, row_count > 0 ? row_count : wanted));
}

double pharmacy_per_item(std::size_t potions) {
    return std::max(20.0, 120.0 / double(std::max<std::size_t>(1, potions)));
}

std::optional<long long> grocer_smaller_order(long long want, long long ladder) {
    const long long less = want <= 4 ? 1 : std::max(1LL, want / 4);
    if (want > 1 && ladder > less) return less;
    return std::nullopt;
}

std::vector<std::string> longest_first(const WantList& want) {
    std::vector<std::string> names;
    for (const auto& [name, qty] : want) names.push_back(name);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return names;
}

}  // namespace corvel::shops
