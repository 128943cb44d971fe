#include "navigation/collmap.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "navigation/position.h"
#include "navigation/wall_files.h"
#include "navigation/wall_list.h"

namespace corvel::navigation {

namespace {

#ifdef _WIN32
constexpr const char* LINE_END = "\r\n";
#else
constexpr const char* LINE_END = "\n";
#endif

struct Collmap {
    std::mutex mu;  // short bookkeeping only; never held across the agent call, the merge or the write
    std::optional<std::string> wanted;
    std::set<std::string> done;
    std::unordered_map<std::string, int> stalls;
    bool unsupported = false;
};

Collmap& cm() {
    static Collmap& c = *new Collmap();
    return c;
}

// Clears the pending request only while it is still this one: a request for the next map that arrived
// during the agent call must survive.
void drop_request(const std::string& region, bool served) {
    Collmap& c = cm();
    std::lock_guard g(c.mu);
    if (served) c.done.insert(region);
    if (c.wanted == region) c.wanted.reset();
}

std::string key_of(std::string_view name) { return text::lower(text::strip(name)); }

bool is_refusal(const std::string& reply) { return reply == "NOWIN" || reply == "NOMAP" || reply == "BUSY"; }

void log_collmap(const std::string& message) { logger::log("collmap", message); }

}  // namespace

void request_collmap(std::string_view region) {
    if (region.empty()) return;
    Collmap& c = cm();
    std::lock_guard g(c.mu);
    if (!c.done.count(std::string(region))) c.wanted = std::string(region);
}

std::optional<std::filesystem::path> collmap_path(std::string_view region) {
    std::string name = wall_alias_for(region).value_or(std::string(region));
    if (auto listed = wall_file_for(name)) name = *listed;
    if (name.size() >= 5 && text::lower(name.substr(name.size() - 5)) == ".wall") name.resize(name.size() - 5);
    if (!safe_map_file_name(name)) return std::nullopt;
    return map_data_dir() / (name + ".collmap");
}

std::pair<std::optional<std::vector<WallRect>>, bool> parse_collmap(std::string_view text_in) {
    if (text_in.empty()) return {std::nullopt, false};
    if (text_in.substr(0, text_in.find('\x02')) != "COLLMAP") return {std::nullopt, false};
    const auto records = text::split(text_in, "\x01");
    const auto head = text::split(records[0], "\x02");
    const bool objects = head.size() >= 2 && head[1] == "1";
    std::vector<WallRect> rects;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto fields = text::split(records[i], "\x02");
        if (fields.size() < 2) continue;
        auto y = text::parse_int(fields[0]);
        if (!y || *y < INT32_MIN || *y > INT32_MAX) continue;
        const int yy = static_cast<int>(*y);
        for (const std::string& span : text::split(fields[1], ",")) {
            if (span.empty()) continue;
            auto dash = span.find('-');
            if (dash != std::string::npos) {
                auto a = text::parse_int(std::string_view(span).substr(0, dash));
                auto b = text::parse_int(std::string_view(span).substr(dash + 1));
                if (!a || !b || *a < INT32_MIN || *a > INT32_MAX || *b < INT32_MIN || *b > INT32_MAX) continue;
                rects.push_back({static_cast<int>(*a), static_cast<int>(*b), yy, yy});
            } else {
                auto x = text::parse_int(span);
                if (!x || *x < INT32_MIN || *x > INT32_MAX) continue;
                rects.push_back({static_cast<int>(*x), static_cast<int>(*x), yy, yy});
            }
        }
    }
    return {std::move(rects), objects};
}

std::string collmap_file_text(const std::vector<WallRect>& rects) {
    std::string out;
    for (const WallRect& r : rects) {
        out += r.x1 == r.x2 ? fmt::format("{} {}", r.x1, r.y1) : fmt::format("{}-{} {}", r.x1, r.x2, r.y1);
        out += LINE_END;
    }
    return out;
}

bool service_collmap() {
    std::string region;
    {
        Collmap& c = cm();
        std::lock_guard g(c.mu);
        if (!c.wanted) return false;
        region = *c.wanted;
        if (c.done.count(region)) {
            c.wanted.reset();
            return false;
        }
    }
    const std::string key = key_of(region);
    if (key_of(current_map()) != key) {
        drop_request(region, false);
        return false;
    }
    {
        Collmap& c = cm();
        std::unique_lock g(c.mu);
        if (c.unsupported) {
            if (c.wanted == region) c.wanted.reset();
            return false;
        }
    }
    const std::string quoted = text::repr(region);
    // The game's map number around the call tells a map change the spoken name has not caught up with.
    const std::optional<long long> map_before = agentlink::rpc_mapid(0.0);
    std::optional<std::string> reply;
    try {
        reply = agentlink::collmap(COLLMAP_TIMEOUT);
    } catch (const std::exception&) {
        const auto d = describe_current();
        log_collmap(fmt::format("dump failed for {}: {}: {} \u2014 not asking again for this map", quoted, d.kind,
                                d.message));
        drop_request(region, true);
        return false;
    }
    if (reply && text::contains(text::lower(*reply), "unknown method")) {
        {
            Collmap& c = cm();
            std::lock_guard g(c.mu);
            c.unsupported = true;
            if (c.wanted == region) c.wanted.reset();
        }
        log_collmap("this game is running an agent without collmap \u2014 install the new vexor.jar and restart the "
                    "game to get the client's own walls. Using map.gz until then.");
        return false;
    }
    if (!reply || reply->empty() || is_refusal(*reply)) {
        log_collmap(fmt::format("the client would not give a wall map for {} ({}) \u2014 keeping the map.gz walls",
                                quoted, reply ? text::repr(*reply) : std::string("None")));
        drop_request(region, true);
        return false;
    }
    // A dump can take 25 s: if the character left the map meanwhile, these rows belong to another map
    // and must neither join this map's walls nor be saved under its name.
    const std::string now_on = current_map();
    const std::optional<long long> map_after = agentlink::rpc_mapid(0.0);
    if (key_of(now_on) != key || (map_before && map_after && *map_before != *map_after)) {
        log_collmap(fmt::format("dropped the wall map for {}: the map changed to {} while the client was asked",
                                quoted,
                                key_of(now_on) != key ? text::repr(now_on)
                                                      : fmt::format("number {}", map_after.value_or(0))));
        drop_request(region, false);
        return false;
    }
    auto [parsed, objects] = parse_collmap(*reply);
    if (!parsed || parsed->empty()) {
        log_collmap(fmt::format("empty wall map for {} \u2014 keeping map.gz", quoted));
        drop_request(region, true);
        return false;
    }
    drop_request(region, true);

    std::size_t before = 0;
    walls().update([&, &parsed = parsed](std::vector<WallRect>& list) {
        before = list.size();
        std::unordered_set<WallRect, WallRectHash> present(list.begin(), list.end());
        for (const WallRect& r : *parsed)
            if (!present.count(r)) list.push_back(r);
    });

    try {
        if (auto path = collmap_path(region)) files::write_atomic(*path, collmap_file_text(*parsed));
    } catch (const std::exception&) {
        const auto d = describe_current();
        log_collmap(fmt::format("could not save the wall map for {}: {}: {}", quoted, d.kind, d.message));
    }
    log_collmap(fmt::format("{}: the client's OWN walls \u2014 {} blocked rows against {} from map.gz{}", region,
                            parsed->size(), before,
                            objects ? "" : " (terrain only: the object table was not readable)"));
    return true;
}

bool note_collmap_stall(std::string_view map_name) {
    const std::string name = text::strip(map_name);
    if (name.empty()) return false;
    Collmap& c = cm();
    std::lock_guard g(c.mu);
    int& n = c.stalls[name];
    ++n;
    if (n < COLLMAP_RESTALL || c.unsupported) return false;
    n = 0;
    c.done.erase(name);
    c.wanted = name;
    return true;
}

CollmapState collmap_state() {
    Collmap& c = cm();
    std::lock_guard g(c.mu);
    return {c.wanted, std::vector<std::string>(c.done.begin(), c.done.end()), c.unsupported};
}

namespace detail {

void reset_collmap_for_tests() {
    Collmap& c = cm();
    std::lock_guard g(c.mu);
    c.wanted.reset();
    c.done.clear();
    c.stalls.clear();
    c.unsupported = false;
}

}  // namespace detail

CORVEL_STATE_RESETS("navigation", nullptr, detail::reset_collmap_for_tests)

}  // namespace corvel::navigation
