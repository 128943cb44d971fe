#pragma once
// Camp mode's pieces that tests check on their own: the bar-separated list setting, the danger
// count and the "no decimals" figures of its log lines.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patrol/elite_species.h"  // HuntCandidate

namespace corvel::patrol::camp_detail {

// The setting split at "|": the pieces that are not blank, untrimmed; an absent or empty setting
// gives dflt split the same way.
std::vector<std::string> cfg_list(std::string_view key, std::string_view dflt);

// How many candidates stand at most `tiles` away with a name that holds one of `names` (lower case).
long long count_danger(std::span<const HuntCandidate> cands, const std::vector<std::string>& names, double tiles);

// A rate as the camp lines print it: rounded to a whole number, an exact half to the even one.
std::string no_decimals(double v);

}  // namespace corvel::patrol::camp_detail
