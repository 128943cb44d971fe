#pragma once
// Tiles between Python and C++ for the map bindings: a coordinate is Python's int() of the value (a
// fraction is cut toward zero, digit text is accepted) within the range of a tile.
#include <climits>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "navigation/wall_types.h"

namespace corvel::binding {

inline int to_coord(const pybind11::handle& h) {
    const long long v = pybind11::int_(pybind11::reinterpret_borrow<pybind11::object>(h)).cast<long long>();
    if (v < INT_MIN || v > INT_MAX)
        throw pybind11::value_error("tile coordinate out of range: " + std::to_string(v));
    return static_cast<int>(v);
}

inline navigation::TilePos to_tile(const pybind11::handle& h) {
    auto seq = pybind11::reinterpret_borrow<pybind11::sequence>(h);
    if (pybind11::len(seq) != 2) throw pybind11::type_error("a tile is (x, y)");
    return {to_coord(seq[0]), to_coord(seq[1])};
}

inline std::vector<navigation::TilePos> to_tiles(const pybind11::handle& h) {
    std::vector<navigation::TilePos> out;
    for (auto item : pybind11::iter(h)) out.push_back(to_tile(item));
    return out;
}

inline pybind11::tuple from_tile(const navigation::TilePos& t) { return pybind11::make_tuple(t.x, t.y); }

}  // namespace corvel::binding
