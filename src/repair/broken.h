#pragma once
// Broken-item recovery (mode 2): the game's line "<item> is Damaged" starts one recovery on
// "corvel-broken-recover": repair the item, wear it back from the bag, and when the menu did not list
// it (it was no longer worn) repair it again once it is worn. Two failed recoveries of one item in a
// row ask for a repair NPC and leave the item alone for 30 minutes.
//
//   repair::arm_broken_handler("6");     // what enable_repair does once it accepted the key
#include <string>
#include <string_view>

#include "base/regex.h"

namespace corvel::repair {

inline constexpr const char* BROKEN_PATTERN = R"(^([\w ()]+?)\s+is Damaged\b)";
inline constexpr double BROKEN_RETRY_SEC = 180.0;
inline constexpr int BROKEN_MAX_ATTEMPTS = 2;
inline constexpr double BROKEN_LONG_BACKOFF = 1800.0;
inline constexpr double BROKEN_RUN_WAIT = 90.0;
inline constexpr const char* BROKEN_THREAD = "corvel-broken-recover";

// Registers the broken-item handler bound to `repair_key`, replacing the one registered before.
void arm_broken_handler(const std::string& repair_key);
void disarm_broken_handler();
bool broken_handler_armed();

// The handler (tests call it): mode 2, auto_reequip not "false", not ignored, the item's 180 s gate
// open; then the stamp and the recovery thread.
void on_item_broken(const RegexMatch& match, const std::string& repair_key);
// The recovery, on the calling thread; returns at once while another recovery runs.
void recover_broken_item(const std::string& item_name, const std::string& repair_key);

// The item's gate stamp (0.0: never accepted) and its failed recoveries in a row.
double broken_last(std::string_view name_norm);
int broken_fails(std::string_view name_norm);

namespace detail {
void reset_broken_state();
}  // namespace detail

}  // namespace corvel::repair
