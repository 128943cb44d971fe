#pragma once
// The navigation module as a whole: position tracking (position.h, position_reads.h), map data
// (wall_files.h, wall_list.h, wall_queries.h, map_index.h, collmap.h), planning (astar.h,
// long_route.h, route_merge.h, flood.h) and recovery (blind_recovery.h, inside_wall_escape.h).
// What it asks of the modules above it goes through navigation/hooks.h.

namespace corvel::navigation {

// Registers the position handler with the speech stream, ahead of every later handler. Idempotent;
// package::load() calls it.
void install_hooks();

}  // namespace corvel::navigation
