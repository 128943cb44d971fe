#pragma once
// The console tee: sits where the host's standard output (or error) stood, forwards every write
// unchanged to the stream it wraps and copies every complete line into the open session log, each
// stamped with the time of day to the millisecond. Lines beginning "[speak]" or "[status]" (feedback
// for the user, not material for finding faults) are left out of the file.
//
//   auto tee = std::make_shared<ConsoleTee>([](std::string_view s) { fputs(...); });
//   tee->write("half a ");      // forwarded at once; kept as this thread's unfinished line
//   tee->write("line\n");       // now "HH:MM:SS.mmm  half a line" lands in the session log
//
// Unfinished text is kept per thread, so a print (message, then line end: two writes) is never split
// by another thread's output. The line buffers are guarded by the session-log lock.
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace corvel::session_log {

class ConsoleTee {
public:
    // Where writes are forwarded; may throw (ignored). nullptr: no console stream at all.
    using Forward = std::function<void(std::string_view)>;

    explicit ConsoleTee(Forward inner = nullptr) : inner_(std::move(inner)) {}
    ConsoleTee(const ConsoleTee&) = delete;
    ConsoleTee& operator=(const ConsoleTee&) = delete;

    // Forwards the text, then mirrors its complete lines. Returns the text's length in code points
    // (0 for an empty text) whatever the wrapped stream did. Throws nothing but ScriptExit (an
    // interrupt while printing).
    long write(std::string_view text);

    // The mirroring half of write alone, for a host that forwards the original object itself.
    // Throws nothing but ScriptExit (an interrupt while waiting for the session-log lock).
    void mirror(std::string_view text);

    // Hands every thread's unfinished text to write_line as a line and forgets it; the caller holds
    // the session-log lock.
    void drain();

    // Whether the calling thread has unfinished text (tests).
    bool has_unfinished() const;

private:
    Forward inner_;
    std::unordered_map<std::thread::id, std::string> bufs_;  // guarded by session_log::detail::lock()
};

// Writes one console line into the session log unless none is open or it is feedback ("[speak]",
// "[status]", also after a leading time stamp and white space). A line that already begins with a
// time stamp is written as it is; any other gets "HH:MM:SS.mmm  " in front. May throw (callers ignore).
void write_line(std::string_view line);

// Drains every installed tee, standard output first; the caller holds the session-log lock.
void flush_tees();

}  // namespace corvel::session_log
