#pragma once
// The text of a heat-map file, "<region key>.hotspots.json": one JSON object from "bx,by" to the
// bucket's kill count.
//
//   files::write_atomic(path, patrol::hot_text(map));   // what a flush writes
//   auto got = patrol::parse_hot_text(bytes);            // got.map, and got.error when it broke off
//
// The writer's layout is fixed so the files diff cleanly between runs: buckets in ascending bx, then
// by (as integers, so 2,9 precedes 2,10), one member per line with no indent, no line break after the
// closing brace, the platform's line end, "{}" for an empty map. The reader takes any JSON object.
#include <optional>
#include <string>
#include <string_view>

#include "patrol/hot_buckets.h"

namespace corvel::patrol {

// The platform's text line end, as the files are written.
#ifdef _WIN32
inline constexpr std::string_view HOT_LINE_END = "\r\n";
#else
inline constexpr std::string_view HOT_LINE_END = "\n";
#endif

std::string hot_text(const HotspotMap& map);

// What a file's text gave: the members read in file order up to the first fault, and that fault's
// description (none when the whole text read). A text that is not UTF-8, not JSON or not an object
// gives no members. A key must be two integers split by one comma (blanks around each allowed); a
// count is an integer, a number cut toward zero, or text holding an integer. A bucket named twice
// keeps its first place and takes the later count. A member whose numbers read but lie out of range
// (a bucket beyond any map, a count past HOT_COUNT_LIMIT) is refused by itself and the read goes on.
struct HotRead {
    HotspotMap map;
    std::optional<std::string> error;
    std::optional<std::string> refused;  // the first refused member as written, when any was
    std::size_t refused_count = 0;
};
HotRead parse_hot_text(std::string_view bytes);

}  // namespace corvel::patrol
