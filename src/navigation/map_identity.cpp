// map_id_for: whatever names a map -> the map id.
//
// The game speaks map names in the client's language while the index holds the English names, so a
// name the index lacks is resolved by asking the game for its map number -- but only when it is the
// current map's name: walls of the next map are loaded ahead of a crossing, and answering those with
// the current map's number would be worse than no answer. A name several maps share is settled the same
// way, again only for the current map.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "agentlink/agentlink.h"
#include "base/quiet.h"
#include "base/text.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "navigation/position.h"

namespace corvel::navigation {

namespace {

bool ascii_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string id_list(const std::vector<long long>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
    return out + "]";
}

std::string current_key() { return text::lower(text::strip(current_map())); }

// "<id> <Name>.wall" -> "<Name>", by position; "" for an empty file name.
std::string english_of(const std::string& file, long long id) {
    if (file.empty()) return {};
    return text::cp_slice(file, static_cast<long>(std::to_string(id).size()) + 1, -5);
}

std::optional<long long> shared_name_choice(const MapIndex& idx, const std::string& key, std::string_view name,
                                            long long default_id) {
    auto multi = idx.by_name_multi.find(key);
    if (multi == idx.by_name_multi.end() || multi->second.size() < 2) return std::nullopt;
    if (current_key() != key) return std::nullopt;
    auto game = agentlink::rpc_mapid();
    if (!game || *game == 0) return std::nullopt;
    const auto& ids = multi->second;
    if (std::find(ids.begin(), ids.end(), *game) == ids.end() || *game == default_id) return std::nullopt;
    logger::log_every("navigation",
                      fmt::format("{} names {} maps ({}); the game reports map {} \u2014 using it over the index "
                                  "default {}",
                                  text::repr(name), ids.size(), id_list(ids), *game, default_id),
                      "nav.samename." + std::to_string(*game), 600.0);
    return game;
}

std::optional<long long> unlisted_current_map(const MapIndex& idx, const std::string& key, std::string_view name) {
    if (key.empty() || current_key() != key) return std::nullopt;
    auto game = agentlink::rpc_mapid();
    if (!game || *game == 0) return std::nullopt;
    if (!idx.has_by_id) return std::nullopt;
    const std::string english = english_of(idx.file_for(std::to_string(*game)), *game);
    const std::string english_key = text::lower(text::strip(english));
    const std::string id = std::to_string(*game);
    if (text::contains(text::lower(english), "(gang)") && english_key != key) {
        logger::log_every("navigation",
                          fmt::format("this is a gang map \u2014 the game calls it {} because the guild named it; the "
                                      "map data calls it {} (map {}). Not a language problem.",
                                      text::repr(name), text::repr(english), id),
                          "nav.gangmap." + id, 600.0);
    } else if (!english.empty() && english_key != key) {
        logger::log_every(
            "navigation",
            fmt::format("THE GAME IS NOT IN ENGLISH. It calls this map {}; in English it is {} (map {}). The bot reads "
                        "the game's own text to find menus, bag categories and item counts, and all of that is "
                        "English \u2014 so hotkey binding, potion counts and restock will not work until the GAME's "
                        "language is set to English. (The bot's own window can stay in your language; that is a "
                        "different setting.) Walls are fine \u2014 those go by map number.",
                        text::repr(name), text::repr(english), id),
            "nav.gamelang", 300.0, logger::INFO,
            logger::Speak{true, "The game is not in English. Set the game language to English or menus and potion "
                                "counts will not work."});
    } else {
        logger::log_every("navigation",
                          fmt::format("the game calls this map {}, which the map data does not list \u2014 using the "
                                      "map NUMBER it reports ({}) instead.",
                                      text::repr(name), id),
                          "nav.mapid." + id, 600.0);
    }
    return game;
}

}  // namespace

std::optional<long long> map_id_for(std::string_view name) {
    const std::string key = text::lower(text::strip(name));
    if (ascii_digits(key)) {
        if (auto v = text::parse_int(key)) return static_cast<long long>(*v);
    }
    auto idx = load_map_index();
    auto hit = idx->by_name.find(key);
    if (hit != idx->by_name.end()) {
        const long long default_id = hit->second;
        try {
            if (auto chosen = shared_name_choice(*idx, key, name, default_id)) return chosen;
        } catch (const std::exception&) {
            quiet_error_here("nav", "choose among maps of one name");
        }
        return default_id;
    }
    try {
        return unlisted_current_map(*idx, key, name);
    } catch (const std::exception&) {
        quiet_error_here("nav", "identify an unlisted map");
        return std::nullopt;
    }
}

std::optional<long long> map_id_for(long long id) { return map_id_for(std::to_string(id)); }

}  // namespace corvel::navigation
