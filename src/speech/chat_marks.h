#pragma once
// Another player's words in a game line. Chat is spoken with its speaker in front ("Bob: ...",
// "[World] Ann: ...", "Private chat Bob says: ..."), so text that a pattern finds after such a head
// was typed by a player, not said by the game, however much it looks like a panel or position line.
//
//   auto m = pattern.search(line);
//   if (m && speech::said_by_player(line, m->byte_span(2).first)) continue;   // someone's chat
#include <cstddef>
#include <string_view>

namespace corvel::speech {

// True when the text begins with a speaker: optional "[channel]" tags, then a word and a colon, or
// anything up to a chat verb (says, said, shouts, whispers, tells you) and a colon. Chat words and
// colons further on prove nothing ("Port Said", "Harbour Road: North" are places).
bool starts_with_speaker(std::string_view text);

// True when the part of the line before byte `pos` begins with a speaker: what stands at `pos` is
// another player's words.
bool said_by_player(std::string_view line, std::size_t pos);

}  // namespace corvel::speech
