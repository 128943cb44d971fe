#pragma once
// Which names from the service may reach the file system, and how a name travels in a query.
#include <string>
#include <string_view>

namespace corvel::cloud {

// A relative "/"-separated name that stays below the folder it is joined to: not empty, no leading
// "/", no drive or other ":", no "\", no NUL, no ".." part. (Joining an absolute name would replace
// the folder.)
bool safe_relative(std::string_view name);

// Whether a name holds a ".." part, a slash or a backslash separating its parts.
bool has_dotdot_part(std::string_view name);

// A map-data file the sync may write: a safe name under "wall/" (no empty or "." parts) whose file
// name ends in ".wall", ".collmap" or ".json". The farm scripts beside the map data are never map data.
bool is_map_data(std::string_view name);

// Percent-encoding of the UTF-8 bytes; ASCII letters, digits and "_.-~/" stay as they are.
std::string percent_encode(std::string_view text);

// Whether a link stored at `member` (a safe archive name) pointing at `target` leads outside the
// folder the archive is extracted into.
bool link_leads_out(std::string_view member, std::string_view target);

}  // namespace corvel::cloud
