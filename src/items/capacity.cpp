#include "items/capacity.h"

#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"

namespace corvel::items {

namespace {

std::set<std::string> normalised_setting(std::string_view key) {
    std::set<std::string> out;
    for (const std::string& piece : config::get_list(key, ",", {}, false))
        if (std::string n = normalise_capacity_item_name(piece); !n.empty()) out.insert(std::move(n));
    return out;
}

}  // namespace

std::string normalise_capacity_item_name(std::string_view name) {
    static const Regex spaces(R"(\s+)");
    static const Regex restricted_group(R"(\s*\(restricted[^)]*\)\s*$)");
    static const Regex restricted_field(R"(\s*;\s*restricted.*$)");
    std::string s = spaces.sub(" ", text::strip(name));
    s = text::casefold(s);
    s = restricted_group.sub("", s);
    s = restricted_field.sub("", s);
    return text::strip(s);
}

CapacityLists capacity_lists() { return {normalised_setting("bag_storage_items"), normalised_setting("bag_discard_items")}; }

std::string deposit_row_name(std::string_view row) {
    static const Regex slot(R"(^\s*\d+\s*[;,]\s*)");
    static const Regex count(R"(^\s*\d+\s+)");
    static const Regex fields(R"(\s*;.*$)");
    std::string s = text::strip(row);
    s = slot.sub("", s, 1);
    s = count.sub("", s, 1);
    s = fields.sub("", s, 1);
    return text::strip(s);
}

bool is_deposit_essential(std::string_view row_name) {
    static const Regex keep(DEPOSIT_KEEP_PATTERN, Regex::IGNORECASE);
    return keep.search(row_name).has_value();
}

}  // namespace corvel::items
