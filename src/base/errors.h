#pragma once
// Error conventions shared by every module.
//
// ScriptExit is the scripting host's exit request (Python's SystemExit). It deliberately does not
// derive from std::exception, so `catch (const std::exception&)` -- the way every "ignore ordinary
// errors" site is written -- lets it through. Only thread entry points and the binding catch it.
//
// Ordinary errors carry a Python-style kind name so logs read the same whichever side raised them.
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvel {

struct ScriptExit {
    std::string message;
    int code = 0;
};

// An ordinary error with an explicit kind ("ValueError", "OSError", ...).
class Error : public std::runtime_error {
public:
    Error(std::string kind, const std::string& message) : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

struct ValueError : Error {
    explicit ValueError(const std::string& m) : Error("ValueError", m) {}
};
struct TypeError : Error {
    explicit TypeError(const std::string& m) : Error("TypeError", m) {}
};
struct KeyError : Error {
    explicit KeyError(const std::string& m) : Error("KeyError", m) {}
};
struct OSError : Error {
    explicit OSError(const std::string& m) : Error("OSError", m) {}
};
struct UnicodeDecodeError : Error {
    explicit UnicodeDecodeError(const std::string& m) : Error("UnicodeDecodeError", m) {}
    // Python's fields; the message is built as str() of Python's UnicodeDecodeError builds it
    // ("'utf-8' codec can't decode byte 0xff in position 3: invalid start byte"). start/end are byte
    // offsets into object, end exclusive.
    UnicodeDecodeError(std::string encoding, std::string object, long start, long end, std::string reason);

    bool has_details = false;
    std::string encoding;
    std::string object;
    long start = 0;
    long end = 0;
    std::string reason;
};
struct RuntimeError : Error {
    explicit RuntimeError(const std::string& m) : Error("RuntimeError", m) {}
};

// An error raised by foreign (Python) code, carried through C++ with its own description.
class ForeignError : public Error {
public:
    ForeignError(std::string kind, const std::string& message, std::string traceback,
                 std::shared_ptr<void> payload = nullptr, std::string printable = {})
        : Error(std::move(kind), message),
          traceback_(std::move(traceback)),
          payload_(std::move(payload)),
          printable_(std::move(printable)) {}
    const std::string& traceback() const noexcept { return traceback_; }
    // The foreign side's own printable form (Python's repr(e)); empty when unknown.
    const std::string& printable() const noexcept { return printable_; }
    // The original foreign error object, kept so the binding can re-raise it unchanged.
    const std::shared_ptr<void>& payload() const noexcept { return payload_; }

private:
    std::string traceback_;
    std::shared_ptr<void> payload_;
    std::string printable_;
};

// The host's interrupt (Python's KeyboardInterrupt, or whatever a signal handler raised) on its way
// back through C++ from a wait on the host's main thread (see base/interrupt.h). It is a ScriptExit,
// as KeyboardInterrupt is no Exception in Python: every site that lets ScriptExit pass lets it pass
// too, so no "ignore ordinary errors" site can swallow a Ctrl-C. The binding hands the host the very
// exception `error` carries.
struct HostInterrupt : ScriptExit {
    explicit HostInterrupt(ForeignError e) : ScriptExit{e.what(), 1}, error(std::move(e)) {}
    ForeignError error;
};

struct ErrorDescription {
    std::string kind;       // type name: "ValueError", "OSError", "std::out_of_range", ...
    std::string message;    // str(e)
    std::string printable;  // repr(e) shape: Kind('message')
    std::string full;       // traceback-style description for logs
};

// Describe an ordinary error. Passing a ScriptExit (or nothing) gives kind "SystemExit"; a HostInterrupt
// reads as the host's own error.
ErrorDescription describe(const std::exception_ptr& error);
// Describe the exception currently being handled (call inside a catch block).
ErrorDescription describe_current();

// Run fn and swallow ordinary errors (ScriptExit passes); returns false when an error was swallowed.
// on_error, when given, receives the description and must not throw.
bool guarded(const std::function<void()>& fn,
             const std::function<void(const ErrorDescription&)>& on_error = nullptr);

}  // namespace corvel
