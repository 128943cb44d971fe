#pragma once
// Typing a quantity into the game's quantity dialog and proving it went in. The only honest proof
// is that the game says something real afterwards; the routes of keyboard::typing_routes() are tried
// in turn and the one the game answered through is remembered for the rest of the process. The
// dialog is never left open: every failure escapes it, and a watchdog thread escapes a dialog still
// open after watchdog_secs.
//
//   if (!speech::wait_for(actions::QTY_PROMPT, 3.0)) return;      // "Please enter quantity"
//   if (!actions::type_quantity("20")) give_up_the_item();
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvel::actions {

// The game's quantity prompt ("Please enter quantity", "Please fill in the quantity").
inline constexpr const char* QTY_PROMPT = R"([Pp]lease (?:fill in|enter)\b.*\bquantity)";
// Lines that are never the box's answer to a submitted number: the prompt itself (said again, or
// heard late), and what a game that went away says instead (its login screen, its connection loss).
inline constexpr const char* QTY_NOT_AN_ANSWER =
    R"(^\s*please (?:fill in|enter) (?:the )?quantity(?:[\s.!]*$|\s+of\b)|input box|create account|return to login|connection error|)"
    R"(last access:|language\s*:|server\s*:)";
inline constexpr double QTY_REACTION_WINDOW = 5.0;
inline constexpr double QTY_WATCHDOG_SECS = 15.0;

// The first line after `since` that is no routine status line and could be the box's answer (see
// QTY_NOT_AN_ANSWER), waiting up to `window` seconds; "" on silence.
std::string game_reacted(double since, double window = QTY_REACTION_WINDOW);

// Types and submits `qty` (its digits) with the dialog open and its prompt heard; true only when the
// game reacted. Arms the shop quantity window first. A route is judged only on what the game did:
// silence while the game's speech could not reach us (agentlink::push_lost_since) fails the order
// but blames no route.
bool type_quantity(std::string_view qty, double watchdog_secs = QTY_WATCHDOG_SECS);

// The route memory, for the life of the process.
std::optional<std::string> quantity_route();
std::set<std::string> quantity_routes_failed();

namespace detail {
// Tests: forgets the route memory.
void reset_quantity_routes();
}  // namespace detail

}  // namespace corvel::actions
