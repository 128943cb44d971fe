#include "navigation/position.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "agentlink/agentlink.h"
#include "gamepos/gamepos.h"
#include "keyboard/keyboard.h"
#include "navigation/hooks.h"
#include "navigation/liveness.h"
#include "navigation/navigation.h"
#include "navigation/position_reads.h"
#include "navigation/wall_files.h"
#include "shared_state/shared_state.h"
#include "speech/chat_marks.h"
#include "speech/dispatch.h"

namespace corvel::navigation {

namespace {

// The handler's identity in the speech registry, kept so that installing twice registers once.
struct Registration {
    std::mutex mu;
    speech::CallbackRef callback;
    std::shared_ptr<const Regex> pattern;
};

Registration& registration() {
    static Registration& r = *new Registration();
    return r;
}

// Python's int() of a run of decimal digits (any script); none when it does not fit a tile coordinate.
std::optional<int> digits_value(std::string_view digits) {
    auto v = text::parse_int(digits);
    if (!v || *v < 0 || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

std::string signed_text(int v) { return fmt::format("{:+d}", v); }

}  // namespace

const std::vector<std::string>& chat_map_prefixes() {
    static const std::vector<std::string>& p = *new std::vector<std::string>{
        "posted at", "posted on", "publicado", "says", "said", "shouts", "whispers",
        "tells you", "http",      "www.",      "re:",  "reply", "message from"};
    return p;
}

bool plausible_map_name(std::string_view name) {
    if (name.empty()) return false;
    if (text::cp_length(name) > MAX_MAP_NAME_LEN) return false;
    if (name.find(':') != std::string_view::npos) return false;
    try {
        const std::u32string first = text::decode_utf8(text::cp_slice(name, 0, 1));
        if (!first.empty() && text::is_digit(first[0])) return false;
    } catch (const std::exception&) {
        // a damaged first byte is no digit
    }
    const std::string low = text::lower(name);
    for (const std::string& p : chat_map_prefixes())
        if (text::starts_with(low, p)) return false;
    return true;
}

bool chat_shaped_prefix(std::string_view prefix) {
    // The game's answer has the street and the city in front of the coordinates, or nothing at all.
    if (prefix.empty()) return false;
    const auto first_cut = prefix.find(';');
    if (first_cut == std::string_view::npos || prefix.find(';', first_cut + 1) != std::string_view::npos) return true;
    // A speaker in front of the first ";" ("Bob: ...", "Private chat Bob says: ..."); "Port Said",
    // "Shouts Hill" and "Harbour Road: North" are places.
    return speech::starts_with_speaker(prefix.substr(0, first_cut));
}

bool movement_logging_enabled() {
    auto& f = detail::handler_fields();
    int on = f.trail_on.load();
    if (on < 0) {
        const std::string v = text::lower(text::strip(config::get("log_movement", "True")));
        on = (v == "true" || v == "1" || v == "yes" || v == "on") ? 1 : 0;
        f.trail_on.store(on);
    }
    return on == 1;
}

void log_move(int x, int y, std::string_view source) {
    try {
        if (!movement_logging_enabled()) return;
        auto& f = shared_state::position();
        const int px = f.prev_x.load(), py = f.prev_y.load();
        const std::string map = f.map_name.empty() ? std::string("?") : f.map_name;
        logger::log("move",
                    fmt::format("({},{}) -> ({},{})  d=({},{})  {}  via {}", px, py, x, y, signed_text(x - px),
                                signed_text(y - py), map, source),
                    logger::TRACE);
    } catch (const std::exception&) {
        quiet_error_here("nav", "write the movement trail");  // the trail never fails its caller
    }
}

void log_move_locking(int x, int y, std::string_view source) {
    std::lock_guard g(shared_state::info_lock);
    log_move(x, y, source);
}

void update_position(const RegexMatch& m) {
    const std::string& line = m.string();
    const auto [start, end] = m.byte_span(0);
    (void)end;
    std::string_view prefix(line.data(), static_cast<std::size_t>(start < 0 ? 0 : start));
    handle_position_line(prefix, m.group(1), m.group(2), m.group(3));
}

void handle_position_line(std::string_view prefix, std::string_view x_digits, std::string_view y_digits,
                          std::string_view map_field) {
    auto& f = shared_state::position();
    auto& h = detail::handler_fields();
    const auto nx = digits_value(x_digits);
    const auto ny = digits_value(y_digits);
    if (!nx || !ny) return;  // numbers no map has: not a position
    const int new_x = *nx, new_y = *ny;
    const std::string new_map = text::strip(map_field);
    const std::string new_low = text::lower(new_map);

    // Every test of a line comes before any state changes. The map field is tested also when it names
    // the current map: a real line for that map passes (the name passed once already), a chat line that
    // merely ends in the current map's name does not.
    if (!plausible_map_name(new_map)) {
        if (new_map != h.last_rejected_map) {
            {
                std::lock_guard g(shared_state::info_lock);
                h.last_rejected_map = new_map;
            }
            console::print("[nav] ignoring non-position speech (bad map field " + text::repr(new_map) + ")");
        }
        return;
    }
    if (chat_shaped_prefix(prefix)) {
        const std::string whole = std::string(prefix) + ";" + std::string(x_digits) + ";" + std::string(y_digits) +
                                  ";" + std::string(map_field);
        if (whole != h.last_rejected_chat) {
            h.last_rejected_chat = whole;
            console::print("[nav] ignoring non-position speech (chat-shaped line " + text::repr(whole) + ")");
        }
        return;
    }

    bool changed_map = false;
    bool crossed_same_name = false;
    std::string prev_map;
    {
        std::lock_guard g(shared_state::info_lock);
        const bool same_map = new_low == text::lower(f.map_name);
        const double last = f.last_pos_time.load();
        // The first line since a death is the respawn's answer, wherever it puts the character.
        const bool respawn = h.death_at.load() > f.spoken_pos_time.load();
        if (same_map && last > 0 && !respawn) {
            const double dt = clock::monotonic() - last;
            const long long cx = f.x.load(), cy = f.y.load();
            const long long rdx = cx - f.prev_x.load(), rdy = cy - f.prev_y.load();
            const long long jx = new_x - cx, jy = new_y - cy;
            const long long jump_mag = std::max(std::llabs(jx), std::llabs(jy));
            // Too far for a walk's late line: a crossing into a map of the same name.
            crossed_same_name = cx > 0 && cy > 0 && jump_mag >= JUMP_TILES;
            const bool moving = std::llabs(rdx) + std::llabs(rdy) >= 2;
            const bool against = jx * rdx + jy * rdy < 0;
            const bool implausible = dt < 1.0 && jump_mag > 8 && moving && against && !crossed_same_name;
            if (implausible && h.reject_streak.load() < 3) {
                h.reject_streak.fetch_add(1);
                return;
            }
        }
        h.reject_streak.store(0);
        f.prev_x.store(f.x.load());
        f.prev_y.store(f.y.load());
        f.x.store(new_x);
        f.y.store(new_y);
        if (new_x != f.prev_x.load() || new_y != f.prev_y.load()) log_move(new_x, new_y, "spoken");
        // The game answered: a position line proves it alive whether or not the character moved.
        f.pos_live_time.store(clock::monotonic());
        f.last_pos_time.store(clock::monotonic());
        f.spoken_pos_time.store(clock::monotonic());
        if (new_low != text::lower(f.map_name)) {
            prev_map = f.map_name;
            f.map_name = new_map;
            quietly("nav", "empty the map-id cache", [] { agentlink::clear_mapid_cache(); });
            changed_map = true;
        }
    }

    // The game walks a character on while its key is down, on the new map too, where the arrival tile
    // may lie a step from the gate back. The leg lets go only at its next poll, up to a poll (and on a
    // loaded machine more) after this line: the keys come up here, on the line itself. A map only now
    // known (the first line, a name refresh) is no crossing.
    // Two maps of one name give no new name: the jump is the crossing, and walks end on it.
    if (crossed_same_name) note_map_jump();
    if ((changed_map && !text::strip(prev_map).empty()) || crossed_same_name)
        quietly("nav", "let go of the walking keys at a crossing", [] { keyboard::release_movement_keys(); });
    // Only a believed line counts as the game answering again.
    quietly("nav", "clear the disconnect flag", [] {
        if (shared_state::game_disconnected.is_set()) shared_state::game_disconnected.clear();
    });
    quietly("nav", "calibrate the memory position", [&] { gamepos::calibrate(new_x, new_y, new_map); });
    ensure_mapwall(new_map);  // an error here reaches the dispatcher, which logs it
    if (changed_map) quietly("nav", "tell the wall recorder of the map change", [&] { map_change_hook()(prev_map, new_map); });
    quietly("nav", "tell the patrol of the position", [&] { position_notify_hook()(new_x, new_y, new_map); });
}

void install_position_handler() {
    Registration& r = registration();
    std::lock_guard g(r.mu);
    if (!r.callback) {
        r.pattern = speech::compile(POSITION_LINE_PATTERN);
        r.callback = std::make_shared<const speech::Callback>([](const RegexMatch& m) { update_position(m); });
    }
    for (const auto& h : speech::handlers())
        if (h.callback == r.callback) return;
    speech::add_handler(r.pattern, r.callback);
}

void install_hooks() { install_position_handler(); }

void reset_position_state() {
    shared_state::reset_position();
    detail::handler_fields().reject_streak.store(0);
    detail::reset_liveness();
}

void note_death_heard() { detail::handler_fields().death_at.store(clock::monotonic()); }

double last_pos_time() { return shared_state::position().last_pos_time.load(); }
double pos_live_time() { return shared_state::position().pos_live_time.load(); }
double spoken_pos_time() { return shared_state::position().spoken_pos_time.load(); }
int pos_reject_streak() { return detail::handler_fields().reject_streak.load(); }

std::string last_rejected_map() {
    std::lock_guard g(shared_state::info_lock);
    return detail::handler_fields().last_rejected_map;
}

namespace detail {

HandlerFields& handler_fields() {
    static HandlerFields& f = *new HandlerFields();
    return f;
}

void reset_process_state_for_tests() {
    auto& h = handler_fields();
    {
        std::lock_guard g(shared_state::info_lock);
        shared_state::position().spoken_pos_time.store(0.0);
        h.last_rejected_map.clear();
        h.last_rejected_chat.clear();
    }
    h.trail_on.store(-1);
    h.death_at.store(0.0);
}

}  // namespace detail

CORVEL_STATE_RESETS("navigation", nullptr, [] { reset_position_state(); detail::reset_process_state_for_tests(); })

}  // namespace corvel::navigation
