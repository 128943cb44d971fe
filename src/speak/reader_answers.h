#pragma once
// What the screen reader itself last answered about a text it was handed (its controller's status):
// the game's speech stream comes from the in-game agent, not from the reader, so a line heard there
// proves nothing about the reader; the reader's own answer does. Defined in speak.cpp.
//
//   if (speak::reader_refused_last()) ...   // its latest answer: "not spoken" (not running)
#include <cstddef>
#include <string>
#include <vector>

#include "base/hook.h"

namespace corvel::speak {

// Monotonic time of the reader's latest "spoken" answer, and of its latest "not spoken" one; 0.0: never.
double reader_spoke_at();
double reader_refused_at();
// The reader's latest answer was "not spoken".
inline bool reader_refused_last() { return reader_refused_at() > reader_spoke_at(); }

// A reader whose process is seen gone answers nothing: noted as its latest answer, "not spoken", so
// the game's own lines are not taken for the reader's (the refusal hook is not called).
void note_reader_gone();

// The texts the reader answered "not spoken" to after monotonic time `since`, oldest first (of the
// last REFUSED_TEXTS_KEPT different texts refused, each at its latest refusal): what a reader that
// is back is handed again.
inline constexpr std::size_t REFUSED_TEXTS_KEPT = 4;
std::vector<std::string> refused_texts_since(double since);

// Called on the speaking thread each time the reader answers "not spoken", after the answer is
// noted; it must return at once (any lock may be held there). Fallback: nothing. Process
// supervision starts the screen-reader ladder from here while a run is up.
Hook<void()>& reader_refused_hook();

}  // namespace corvel::speak
