#pragma once
// What the observer shares with the store: the documents, the sightings and the one mutex over both.
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "npc_atlas/npc_atlas.h"

namespace corvel::npc_atlas::detail {

using ojson = nlohmann::ordered_json;

struct Store {
    std::mutex mu;                                  // `_lock`: not re-entrant; taken after the fill lock
    std::unordered_map<std::string, ojson> maps;    // `_maps_cache`, by canonical name in lower case
    // `_pending`: by map key, then by the NPC's name in lower case.
    std::unordered_map<std::string, std::map<std::string, Pending, std::less<>>> pending;
};

Store& store();

// `_load` and `_flush`: the caller holds store().mu.
ojson& load_locked(std::string_view map_name);
void flush_locked(std::string_view map_name);
// The document in the file's text form: indent 1, non-ASCII as it is, no final newline.
std::string text_of(const ojson& doc);

}  // namespace corvel::npc_atlas::detail
