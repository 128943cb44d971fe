#pragma once
// The red and the blue potion's own keys. heal_key and mp_key name the keys the potions are bound to;
// a value that names no key at all leaves the potion on the key the game and the binding pass give
// it by default (1 red, 2 blue), so the bot heals with that key instead of with none, unless another
// key setting gives that key a job of its own (a skill, the food, the repair tool).
//
//   if (auto s = config::potion_key_stand_in("heal_key", config::store().snapshot())) press(s->key);
//   s->instead;   // "healing with key 1, the Large Red Potion's own key; fix heal_key"
#include <optional>
#include <string>
#include <string_view>

#include "config/ini.h"

namespace corvel::config {

struct KeyStandIn {
    std::string key;      // "1"
    std::string instead;  // what the bot does, as said after the fault
};

// For heal_key and mp_key only; nullopt for any other setting and when the own key has another job.
std::optional<KeyStandIn> potion_key_stand_in(std::string_view setting, const Settings& settings);

// Whether a key setting of `settings` other than `setting` names `key` ("1"), alone, in a list
// ("h|j", "a, b") or on a skill bar's tab ("tab2:1", "1@2").
bool key_named_elsewhere(std::string_view key, std::string_view setting, const Settings& settings);

// A written key as its bare key, lower-cased: "Tab2:1" and "1@2" are "1".
std::string bare_key(std::string_view written);

}  // namespace corvel::config
