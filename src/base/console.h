#pragma once
// The one way the system writes to the console.
//
//   console::print("[config] get_list cast error for key 'x': ...");   // adds "\n"
//   console::write("partial"); console::write(" line\n");              // like Python's print(end="")
//
// Without a sink, text goes straight to file descriptor 1. The binding installs a sink that writes to
// Python's current sys.stdout. The sink needs the interpreter lock, and a C++ thread must never wait for
// that lock while it may hold a C++ lock, so text for the sink is queued and handed over by one drain
// thread (started on the first queued write). A caller that already holds the interpreter lock (the
// inline check says so) delivers the queue and its own text itself, keeping the order of all console
// text. Once the host is closing, everything goes to fd 1 and the sink is never called again.
#include <functional>
#include <string>
#include <string_view>

namespace corvel::console {

void write(std::string_view text);
void print(std::string_view line);

// Returns once everything written before the call has been handed to the sink (or fd 1); false when
// the time-out passed first. A caller holding the interpreter lock never waits: it delivers what it can
// itself and returns whether the queue is empty.
bool flush(double timeout = -1);

// The sink receives text in order, never with a console lock held, never on two threads at once.
// An error thrown by the sink sends that text to fd 1 instead. nullptr removes the sink.
using Sink = std::function<void(const std::string&)>;
void set_sink(Sink sink);

// How the drain thread enters the sink's world. The binding passes a runner that holds the interpreter
// lock around `work`, so the queue is only taken by a thread holding that lock, and a thread that holds
// it already can deliver inline without overtaking text still on its way. nullptr: work runs plainly.
using Context = std::function<void(const std::function<void()>& work)>;
void set_delivery_context(Context run);

// Tells whether the calling thread may run the sink itself right now (the binding answers
// PyGILState_Check()). Must be cheap and must not throw. nullptr: never.
void set_inline_check(std::function<bool()> check);

// Keeps console text off the sink while another thread's line is unfinished, so it never lands between
// a print's text and its line end. The binding answers for the script's own writes to sys.stdout: the
// seconds text should still wait because a thread other than the caller has begun a line and not ended
// it (0: go now; an answer bounds how long a prompt left without its line end holds text back). Asked
// before every delivery, with no console lock held but the console's own. Must be cheap, must not
// throw. nullptr: never wait.
using LineGate = std::function<double()>;
void set_line_gate(LineGate gate);

// Tells the console that a line text may be waiting for has ended (the binding calls it after the
// write that ended it), so held text goes out at once.
void line_ended();

// Called by a caller that may run the sink (holds the interpreter lock, no C++ lock): delivers queued
// text unless the drain thread is delivering right now. The binding calls it when a call that released
// the interpreter lock returns, so lines logged during the call come out before the script's next print.
void deliver_pending();

// The catch-up when a call that released the interpreter lock returns (lock held again, no C++ lock):
// everything queued before it is on the sink before the caller goes on. A batch the drain thread took
// during the call may still be on its way (its sink write let the lock go for a moment); waiting for it
// here, with the lock released through `unlocked`, keeps it from landing in the middle of the caller's
// next print. Waits at most `timeout` seconds for such a batch; then delivers what is left itself.
void catch_up(const Context& unlocked, double timeout = 2.0);

// From now on all output goes to fd 1 directly and the sink is never called again. Queued text is
// written to fd 1 at once.
void host_closing();
bool is_host_closing();

// Writes to fd 1 now, bypassing sink and queue (loops over partial writes; errors are dropped).
void write_direct(std::string_view text);

}  // namespace corvel::console
