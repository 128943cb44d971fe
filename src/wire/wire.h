#pragma once
// The wire forms of the agent protocol as pure functions: token encoding, request lines, reply and
// event lines, the READY line, and the reply texts of the state reads. No state, no I/O.
//
// It sits below everything that speaks the protocol: the agent link, and the stand-in platform that
// asks the practice world's desktop over the same line format.
//
//   std::string line = wire::request_line(7, "sendtext", {"hello world", "0"});   // "7 sendtext hello+world 0\n"
//   auto who = wire::parse_whoami(wire::dec("4711%02Ellen"));                    // {"4711", "Ellen"}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/types.h"

namespace corvel::wire {

// Where the agent listens unless the settings say otherwise.
inline constexpr const char* AGENT_HOST = "127.0.0.1";
inline constexpr int AGENT_PORT = 48930;

// The token encoding of the wire (form encoding with "_.-~" unchanged) and its inverse; dec never
// fails (bad UTF-8 becomes U+FFFD).
std::string enc(std::string_view text);
std::string enc(long long value);
std::string dec(std::string_view token);

// Bytes read as UTF-8, every invalid sequence replaced by U+FFFD (one per maximal invalid subpart,
// as Python's "replace" does).
std::string utf8_replace(std::string_view bytes);

// "<id> <enc(method)> <enc(arg)>...\n"; an empty argument gives an empty field.
std::string request_line(std::uint64_t id, std::string_view method, const std::vector<Arg>& args);

// Python's str.split(" ") of a line: every single blank splits, empty fields kept.
std::vector<std::string_view> split_blanks(std::string_view text);

// What one line read on a request channel means for the request with id `id_text`.
struct ReplyVerdict {
    enum Kind { skip, ok, failure } kind = skip;
    std::string text;  // ok: the decoded payload ("" when none); failure: the decoded detail or "?"
};
ReplyVerdict classify_reply(std::string_view raw_line, std::string_view id_text);

// An accepted EVENT line: kind and payload, both decoded. nullopt for any other line.
struct EventLine {
    std::string kind;
    std::string payload;
};
std::optional<EventLine> parse_event(std::string_view raw_line);

// The agent version of a READY line (empty when the field is missing); nullopt when the line does
// not begin with the bytes "READY".
std::optional<std::string> ready_version(std::string_view raw_line);

// Reply texts of the state reads (already token-decoded). Refusal words give nullopt.
std::optional<EntitySnapshot> parse_snapshot(std::string_view payload);
std::optional<CharacterId> parse_whoami(std::string_view payload);
std::optional<WorldPos> parse_playerpos(std::string_view payload);
std::optional<long long> parse_playerhp(std::string_view payload);
// The map number of a "dumpobj n" reply: the first line matching "^\s+int j = (\d+)\s*$".
std::optional<long long> parse_mapid(std::string_view dump);

// A snapshot field read as an integer (Python int(): sign, surrounding blanks, "_" between digits).
std::optional<long long> parse_int_field(std::string_view field);

}  // namespace corvel::wire
