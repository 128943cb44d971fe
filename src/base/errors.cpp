#include "base/errors.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <typeinfo>

#include "base/text.h"

namespace corvel {

namespace {

std::string demangle(const char* mangled) {
    if (mangled == nullptr) return "UnknownError";
    int status = 0;
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && out != nullptr) ? out : mangled;
    std::free(out);
    // libstdc++'s ABI namespace only adds noise to log lines.
    for (const char* noise : {"::__cxx11", "__cxx11::"}) {
        for (size_t at = name.find(noise); at != std::string::npos; at = name.find(noise)) {
            name.erase(at, std::char_traits<char>::length(noise));
        }
    }
    return name;
}

// The kind Python's logs would show for a standard exception of exactly this type.
std::string std_kind(const std::exception& e) {
    const std::type_info& t = typeid(e);
    if (t == typeid(std::invalid_argument)) return "ValueError";
    if (t == typeid(std::out_of_range)) return "IndexError";
    if (t == typeid(std::runtime_error)) return "RuntimeError";
    if (t == typeid(std::logic_error)) return "RuntimeError";
    return demangle(t.name());
}

ErrorDescription make(std::string kind, std::string message, std::string printable = {},
                      std::string full = {}) {
    ErrorDescription d;
    d.kind = std::move(kind);
    d.message = std::move(message);
    d.printable = printable.empty() ? d.kind + "(" + (d.message.empty() ? "" : text::repr(d.message)) + ")"
                                    : std::move(printable);
    d.full = full.empty() ? "Traceback (C++):\n  " + d.kind + (d.message.empty() ? "" : ": " + d.message)
                          : std::move(full);
    return d;
}

ErrorDescription describe_exit(const ScriptExit& e) {
    // SystemExit("msg"), SystemExit(3) or SystemExit(), as Python shows them.
    if (!e.message.empty()) return make("SystemExit", e.message);
    if (e.code != 0) {
        std::string code = std::to_string(e.code);
        return make("SystemExit", code, "SystemExit(" + code + ")");
    }
    return make("SystemExit", "");
}

}  // namespace

UnicodeDecodeError::UnicodeDecodeError(std::string encoding_, std::string object_, long start_, long end_,
                                       std::string reason_)
    : Error("UnicodeDecodeError",
            (start_ >= 0 && start_ < static_cast<long>(object_.size()) && end_ == start_ + 1)
                ? fmt::format("'{}' codec can't decode byte 0x{:02x} in position {}: {}", encoding_,
                              static_cast<unsigned char>(object_[static_cast<size_t>(start_)]), start_, reason_)
                : fmt::format("'{}' codec can't decode bytes in position {}-{}: {}", encoding_, start_,
                              end_ - 1, reason_)),
      has_details(true),
      encoding(std::move(encoding_)),
      object(std::move(object_)),
      start(start_),
      end(end_),
      reason(std::move(reason_)) {}

ErrorDescription describe(const std::exception_ptr& error) {
    if (!error) return make("SystemExit", "");
    try {
        std::rethrow_exception(error);
    } catch (const HostInterrupt& e) {
        return make(e.error.kind(), e.error.what(), e.error.printable(), e.error.traceback());
    } catch (const ScriptExit& e) {
        return describe_exit(e);
    } catch (const ForeignError& e) {
        return make(e.kind(), e.what(), e.printable(), e.traceback());
    } catch (const Error& e) {
        return make(e.kind(), e.what());
    } catch (const std::exception& e) {
        return make(std_kind(e), e.what());
    } catch (...) {
        const std::type_info* t = abi::__cxa_current_exception_type();
        return make("UnknownError", t ? "exception of type " + demangle(t->name()) : std::string());
    }
}

ErrorDescription describe_current() { return describe(std::current_exception()); }

bool guarded(const std::function<void()>& fn, const std::function<void(const ErrorDescription&)>& on_error) {
    try {
        fn();
        return true;
    } catch (const ScriptExit&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind all the way
    } catch (...) {
        if (on_error) {
            try {
                on_error(describe_current());
            } catch (const ScriptExit&) {
                throw;
            } catch (abi::__forced_unwind&) {
                throw;
            } catch (...) {
                // The reporter's own failure has nowhere better to go.
            }
        }
        return false;
    }
}

}  // namespace corvel
