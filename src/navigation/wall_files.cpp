#include "navigation/wall_files.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "base/console.h"
#include "base/files.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "gamepos/gamepos.h"
#include "logger/logger.h"
#include "navigation/collmap.h"
#include "navigation/hooks.h"
#include "navigation/map_index.h"
#include "navigation/position.h"
#include "navigation/rect_store.h"
#include "navigation/unreachable.h"
#include "navigation/walk_check.h"
#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"

namespace corvel::navigation {

namespace {

// The valid UTF-8 of `bytes`, invalid bytes dropped (Python's errors="ignore").
std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) { len = 3; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        bool ok = len != 0 && i + len <= n && s[i + 1] >= lo && s[i + 1] <= hi;
        for (std::size_t k = 2; ok && k < len; ++k) ok = s[i + k] >= 0x80 && s[i + k] <= 0xBF;
        if (!ok) {
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

// Lines of a text fed in pieces, split at "\n", "\r\n" and "\r" (a pair split across two pieces
// included); a last line without an ending counts when it is not empty. A line inside one piece is
// handed over as a view of it; only a line that spans pieces is copied.
class LineSplitter {
public:
    template <class Each>
    void feed(std::string_view piece, Each&& each) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (after_cr_) {
                after_cr_ = false;
                if (c == '\n') {
                    start = i + 1;
                    continue;
                }
            }
            if (c != '\n' && c != '\r') continue;
            if (partial_.empty()) {
                each(piece.substr(start, i - start));
            } else {
                partial_.append(piece.substr(start, i - start));
                each(std::string_view(partial_));
                partial_.clear();
            }
            after_cr_ = c == '\r';
            start = i + 1;
        }
        partial_.append(piece.substr(start));
    }
    template <class Each>
    void finish(Each&& each) {
        if (!partial_.empty()) each(std::string_view(partial_));
        partial_.clear();
        after_cr_ = false;
    }

private:
    std::string partial_;
    bool after_cr_ = false;
};

std::optional<int> coord(std::string_view s) {
    auto v = text::parse_int(s);
    if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
    return static_cast<int>(*v);
}

// "X" or "X1-X2" (split at every "-": exactly one or two numbers), ends ordered.
std::optional<std::pair<int, int>> wall_range(std::string_view field) {
    auto parts = text::split(field, "-");
    if (parts.size() == 1) {
        auto v = coord(parts[0]);
        if (!v) return std::nullopt;
        return std::pair{*v, *v};
    }
    if (parts.size() != 2) return std::nullopt;
    auto a = coord(parts[0]), b = coord(parts[1]);
    if (!a || !b) return std::nullopt;
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
}

// "A" or "A-B" cut at the first "-"; a missing B repeats A; ends kept as written.
std::optional<std::pair<int, int>> collmap_range(std::string_view part) {
    auto dash = part.find('-');
    std::string_view a = part.substr(0, dash);
    std::string_view b = dash == std::string_view::npos ? std::string_view{} : part.substr(dash + 1);
    if (b.empty()) b = a;
    auto lo = coord(a), hi = coord(b);
    if (!lo || !hi) return std::nullopt;
    return std::pair{*lo, *hi};
}

// One line of a wall file, its invalid UTF-8 dropped (as the whole text's would be: a line ending
// is never part of a sequence): "X Y" with each "N" or "N1-N2", further fields ignored; a line that
// does not start with a digit, or whose ranges do not read, is no wall.
std::optional<WallRect> parse_wall_line(std::string_view raw) {
    const std::string line = text::strip(drop_invalid_utf8(raw));
    if (line.empty()) return std::nullopt;
    char32_t first = text::decode_utf8(text::cp_slice(line, 0, 1))[0];
    if (text::decimal_value(first) < 0) return std::nullopt;
    auto fields = text::split_ws(line);
    if (fields.size() < 2) return std::nullopt;
    auto xr = wall_range(fields[0]);
    auto yr = wall_range(fields[1]);
    if (!xr || !yr) return std::nullopt;
    return WallRect{xr->first, xr->second, yr->first, yr->second};
}

// The rectangles of a wall file, read a piece at a time into the store's own form: the file's
// bytes, a cleaned copy of them and a plain list of the rectangles are never held at once.
RectStore::Builder read_wall_file(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The shortest wall line is three bytes and its ending ("1 2\n"): an upper bound of the count.
    RectStore::Builder store(ec ? 0 : static_cast<std::size_t>(size / 4 + 1));
    LineSplitter split;
    auto each = [&](std::string_view raw) {
        if (auto r = parse_wall_line(raw)) store.add(*r);
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(files::open_file(path, "rb"), &std::fclose);
    if (f) {
        std::string piece(std::size_t{1} << 16, '\0');
        for (;;) {
            const std::size_t n = std::fread(piece.data(), 1, piece.size(), f.get());
            split.feed(std::string_view(piece.data(), n), each);
            if (n < piece.size()) break;
        }
    }
    if (!f || std::ferror(f.get())) {
        // The error as every file read words it (a folder, a file that went, no permission): the
        // whole read again, which raises it.
        RectStore::Builder again(0);
        auto keep = [&](std::string_view raw) {
            if (auto r = parse_wall_line(raw)) again.add(*r);
        };
        LineSplitter whole;
        whole.feed(files::read_bytes(path), keep);
        whole.finish(keep);
        return again;
    }
    split.finish(each);
    return store;
}

bool regular_file_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::recursive_mutex& load_mutex() {
    static std::recursive_mutex& m = *new std::recursive_mutex();
    return m;
}

bool ends_with_wall(std::string_view name) {
    return name.size() >= 5 && text::lower(name.substr(name.size() - 5)) == ".wall";
}

// The first candidate that exists as a regular file: the name, the name + ".wall", the index's file.
std::optional<fs::path> find_wall_file(const std::string& real_file) {
    const fs::path dir = map_data_dir();
    if (safe_map_file_name(real_file)) {
        if (regular_file_at(dir / real_file)) return dir / real_file;
        if (regular_file_at(dir / (real_file + ".wall"))) return dir / (real_file + ".wall");
    }
    if (auto listed = wall_file_for(real_file); listed && safe_map_file_name(*listed)) {
        if (regular_file_at(dir / *listed)) return dir / *listed;
    }
    return std::nullopt;
}

void load_locked(const std::string& filename) {
    // The recorder's learned ground for this map.
    std::shared_ptr<const ProvenSet> seed;
    try {
        seed = ProvenSet::of(proven_walkable_hook()(wall_region_name(filename)));
    } catch (const std::exception&) {
        quiet_error_here("nav", "seed proven tiles");
        seed = std::make_shared<const ProvenSet>();
    }
    auto publish_walls = [&](RectStore rects) {
        auto walls = std::make_shared<const WallSet>(std::make_shared<const RectStore>(std::move(rects)));
        detail::publish([&](detail::ModelDraft& d) {
            d.walls = walls;
            d.proven = seed;
            d.walls_map = filename;
        });
        clear_recent_obstacles();
    };

    const auto alias = wall_alias_for(filename);
    const std::string real_file = alias.value_or(filename);
    std::optional<fs::path> path;
    std::optional<RectStore::Builder> rects;
    try {
        path = find_wall_file(real_file);
        if (path) rects.emplace(read_wall_file(*path));
    } catch (...) {
        publish_walls({});
        throw;
    }
    if (!path) {
        publish_walls({});
        std::string line = "[navigation] Wall file not found: " + real_file;
        if (alias) line += " (alias of " + text::repr(filename) + ")";
        console::print(line);
        return;
    }

    // The companion .collmap file: the client's own blocked rows of the last dump.
    std::size_t before = 0, appended = 0;
    bool merged = false;
    try {
        fs::path companion = *path;
        companion.replace_extension(".collmap");
        if (regular_file_at(companion)) {
            std::string text_bytes = files::read_bytes(companion);
            if (text::is_valid_utf8(text_bytes)) {
                auto rows = parse_collmap_lines(text_bytes);
                if (!rows.empty()) {
                    before = rects->size();
                    // A row equal to one of the file's rectangles is left out (the rows among
                    // themselves are not compared). The rows are the smaller list: a set of them,
                    // checked against each rectangle, needs no copy of the file's walls.
                    std::unordered_set<WallRect, WallRectHash> row_set(rows.begin(), rows.end());
                    std::unordered_set<WallRect, WallRectHash> present;
                    for (std::size_t i = 0; i < before && present.size() < row_set.size(); ++i)
                        if (const WallRect r = (*rects)[i]; row_set.count(r)) present.insert(r);
                    for (const WallRect& r : rows)
                        if (!present.count(r)) {
                            rects->add(r);
                            ++appended;
                        }
                    merged = true;
                }
            }
        }
    } catch (const std::exception&) {
        quiet_error_here("nav", "merge the companion collision map");
    }
    const std::size_t count = rects->size();
    publish_walls(std::move(*rects).done());
    rects.reset();

    const std::string file_name = path->filename().string();
    const std::string stem = path->stem().string();
    if (merged) {
        logger::log_changed("navigation",
                            fmt::format("added the CLIENT'S own walls for {}: {} object rows on top of {} from map.gz "
                                        "(terrain and objects both block; neither list is the whole truth)",
                                        stem, appended, before),
                            "collmap." + stem, fmt::format("{},{}", appended, before), 300.0);
    }
    try {
        request_collmap(filename);
    } catch (const std::exception&) {
        quiet_error_here("nav", "request a collision dump");
    }
    logger::log_changed("navigation", fmt::format("Loaded {} wall boundaries from {}", count, file_name), "nav.wallfile",
                        fmt::format("({}, {})", text::repr(file_name), count), 300.0);
    try {
        reapply_after_load_hook()(filename);
    } catch (const std::exception&) {
        quiet_error_here("nav", "reapply live walls");
    }
}

}  // namespace

bool safe_map_file_name(std::string_view name) {
    if (name.empty() || !text::is_valid_utf8(name)) return false;
    bool only_dots_and_blanks = true;
    for (char32_t cp : text::decode_utf8(name)) {
        if (cp == '/' || cp == '\\' || cp == ':') return false;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return false;
        if (cp != '.' && cp != ' ') only_dots_and_blanks = false;
    }
    return !only_dots_and_blanks;
}

std::vector<WallRect> parse_wall_text(std::string_view bytes) {
    std::vector<WallRect> out;
    LineSplitter split;
    auto each = [&](std::string_view raw) {
        if (auto r = parse_wall_line(raw)) out.push_back(*r);
    };
    split.feed(bytes, each);
    split.finish(each);
    return out;
}

std::vector<WallRect> parse_collmap_lines(std::string_view text_in) {
    std::vector<WallRect> out;
    // Each line is read while the splitter holds it: a last line without an ending lives only in the
    // splitter's own copy.
    auto each = [&](std::string_view raw) {
        const std::string line = text::strip(raw);
        auto space = line.find(' ');
        if (space == std::string::npos) return;
        auto xr = collmap_range(std::string_view(line).substr(0, space));
        auto yr = collmap_range(std::string_view(line).substr(space + 1));
        if (!xr || !yr) return;
        out.push_back({xr->first, xr->second, yr->first, yr->second});
    };
    LineSplitter split;
    split.feed(text_in, each);
    split.finish(each);
    return out;
}

std::string wall_region_name(std::string_view filename) {
    std::string rest(filename);
    if (ends_with_wall(rest)) rest.resize(rest.size() - 5);
    auto space = rest.find(' ');
    if (space != std::string::npos && text::isdigit(rest.substr(0, space))) return rest.substr(space + 1);
    return rest;
}

std::optional<std::string> wall_file_for(std::string_view name) {
    auto idx = load_map_index();
    auto id = map_id_for(name);
    if (!id) return std::nullopt;
    std::string file = idx->file_for(std::to_string(*id));
    if (file.empty()) return std::nullopt;
    return file;
}

CORVEL_HOOK(load_mapwall_hook, void(std::string_view), [](std::string_view filename) {
    std::lock_guard g(load_mutex());
    load_locked(std::string(filename));
})

void load_mapwall(std::string_view filename) { load_mapwall_hook()(filename); }

namespace {

bool ensure_mapwall_now(std::string_view map_name) {
    if (map_name.empty()) return false;
    const std::string wanted = text::lower(map_name);
    if (text::lower(walls_map()) == wanted) return false;
    std::lock_guard g(load_mutex());
    // Another thread may have loaded it while this one waited.
    const std::string loaded = walls_map();
    if (text::lower(loaded) == wanted) return false;
    if (!loaded.empty())
        console::print("[navigation] wall file is " + text::repr(loaded) + " but we are on " + text::repr(map_name) +
                       " \u2014 loading the correct walls");
    load_locked(std::string(map_name));
    return true;
}

}  // namespace

CORVEL_HOOK(ensure_mapwall_hook, bool(std::string_view), [](std::string_view map_name) {
    return ensure_mapwall_now(map_name);
})

bool ensure_mapwall(std::string_view map_name) { return ensure_mapwall_hook()(map_name); }

void reset_state() {
    quietly("nav", "reset walk check", [] { reset_walk_check(); });
    reset_position_state();
    {
        std::lock_guard g(load_mutex());
        detail::publish([](detail::ModelDraft& d) {
            d.walls = std::make_shared<const WallSet>();
            d.walls_map.clear();
        });
    }
    clear_wall_aliases();
    clear_recent_obstacles();
    reset_unreachable();
    try {
        gamepos::reset();
    } catch (const std::exception&) {
        quiet_error_here("nav", "reset game position");
    }
}

CORVEL_STATE_RESETS("navigation", reset_state, nullptr)

}  // namespace corvel::navigation
