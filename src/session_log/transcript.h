#pragma once
// The speech transcript's writer. The game speaks in bursts of dozens of lines a second, so a line
// is stamped and queued in memory, and a background flusher writes what gathered every
// TRANSCRIPT_FLUSH_INTERVAL seconds; closing the transcript (every end of a run, a new run, the exit
// routine) writes what is left before the footer. A normal exit loses nothing; a crash loses at most
// the last fraction of a second.
//
// Locks: the file is guarded by the session-log lock; the queue by a leaf mutex of its own, held for
// a few statements and never while another lock is taken, so a speaking thread never waits for a
// file write.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::session_log::detail {

inline constexpr double TRANSCRIPT_FLUSH_INTERVAL = 0.2;

// The caller holds the session-log lock. Opens `file` for appending and writes `header` at once;
// false (nothing open) when that failed.
bool open_transcript_locked(const std::filesystem::path& file, std::string_view header);
// The caller holds the session-log lock. Writes the queued lines, then the footer with `reason`, and
// closes. Nothing when no transcript is open; failures leave the footer missing, never raise.
void close_transcript_locked(std::string_view reason);

// Starts the background flusher unless it runs. Call without the session-log lock. Never throws: a
// refused thread leaves the lines to the next close (and to the next try).
void start_transcript_flusher();

// Queues one stamped line; nothing when no transcript is open.
void queue_speech_line(std::string_view text);

// Writes the queued lines now (what the flusher does each round). Takes the session-log lock.
// Throws OSError when the file refuses them; the lines of that round are dropped.
void write_queued_speech();

// Writes one round of lines into the open file and flushes it; false when the file refused them.
// Tests make a round fail here. Fallback: the file write.
Hook<bool(std::ofstream& file, std::string_view lines)>& transcript_write_hook();

// Bytes the queue and the writing buffer hold on to between rounds (tests of what a burst leaves).
std::size_t transcript_buffer_capacity();

}  // namespace corvel::session_log::detail
