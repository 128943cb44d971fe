// corvel.speech: the speech stream, its handlers and history, the waiters, the pollution filter and the
// game-speech mute; and the script API's names for them in the package namespace.
//
// Handlers may be C++ callbacks or Python callables: a Python one is wrapped so that it takes the
// interpreter lock only when its pattern matched. Patterns are compiled with the GIL held, so a bad
// one raises re.error at the call; the waits and the dispatch itself run without the GIL.
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/regex.h"
#include "binding.h"
#include "live.h"
#include "speech/speech.h"

namespace py = pybind11;
namespace sp = corvel::speech;
using corvel::Regex;
using corvel::RegexMatch;
using corvel::binding::release_gil;

namespace corvel::binding {

namespace {

// Python's re flag values.
constexpr long kPyIgnoreCase = 2, kPyMultiline = 8, kPyDotAll = 16, kPyUnicode = 32, kPyVerbose = 64;

// Game text is UTF-8; a damaged byte reaches Python as a lone surrogate (one character each, as the
// match positions count it) instead of failing the conversion.
py::str to_str(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

unsigned regex_flags(const py::handle& flags) {
    const long v = py::cast<long>(py::int_(py::reinterpret_borrow<py::object>(flags)));
    const long known = kPyIgnoreCase | kPyMultiline | kPyDotAll | kPyUnicode | kPyVerbose;
    if (v & ~known) throw corvel::ValueError("unsupported pattern flags: " + std::to_string(v & ~known));
    unsigned out = Regex::NONE;
    if (v & kPyIgnoreCase) out |= Regex::IGNORECASE;
    if (v & kPyMultiline) out |= Regex::MULTILINE;
    if (v & kPyDotAll) out |= Regex::DOTALL;
    if (v & kPyVerbose) out |= Regex::VERBOSE;
    return out;
}

long py_flags(unsigned flags) {
    long v = kPyUnicode;  // as re.compile reports it for a str pattern
    if (flags & Regex::IGNORECASE) v |= kPyIgnoreCase;
    if (flags & Regex::MULTILINE) v |= kPyMultiline;
    if (flags & Regex::DOTALL) v |= kPyDotAll;
    if (flags & Regex::VERBOSE) v |= kPyVerbose;
    return v;
}

// A compiled speech pattern as Python sees it (what add_handler returns).
struct PyPattern {
    std::shared_ptr<const Regex> re;
};

// The match handed to script callbacks and returned by the waiters: the parts of re.Match that
// scripts use.
struct PyMatch {
    RegexMatch m;
};

std::shared_ptr<const Regex> compile_or_raise(const std::string& pattern, unsigned flags) {
    try {
        return sp::compile(pattern, flags);
    } catch (const corvel::ValueError& e) {
        py::object error = py::module_::import("re").attr("error");
        PyErr_SetObject(error.ptr(), py::str(e.what()).ptr());
        throw py::error_already_set();
    }
}

// A pattern argument: text (compiled with flags), a speech Pattern (as it is), or a compiled re
// pattern (its text and flags).
std::shared_ptr<const Regex> to_regex(const py::object& pattern, const py::object& flags) {
    if (py::isinstance<py::str>(pattern)) return compile_or_raise(py::cast<std::string>(pattern), regex_flags(flags));
    if (py::isinstance<PyPattern>(pattern)) return py::cast<const PyPattern&>(pattern).re;
    if (py::hasattr(pattern, "pattern") && py::isinstance<py::str>(pattern.attr("pattern"))) {
        const py::object own_flags = py::hasattr(pattern, "flags") ? py::object(pattern.attr("flags")) : flags;
        return compile_or_raise(py::cast<std::string>(pattern.attr("pattern")), regex_flags(own_flags));
    }
    throw py::type_error("a speech pattern must be text or a compiled pattern");
}

int group_index(const RegexMatch& m, const py::handle& g) {
    int n = -1;
    if (py::isinstance<py::str>(g)) {
        n = m.re().group_index(py::cast<std::string>(g));
    } else if (py::isinstance<py::int_>(g)) {
        const long v = py::cast<long>(g);
        n = (v < 0 || v > m.group_count()) ? -1 : static_cast<int>(v);
    }
    if (n < 0) throw py::index_error("no such group");
    return n;
}

py::object group_value(const RegexMatch& m, int n, const py::object& missing = py::none()) {
    auto g = m.group_opt(n);
    return g ? py::object(to_str(*g)) : missing;
}

void register_py(const std::shared_ptr<const Regex>& re, const py::object& callback) {
    if (!PyCallable_Check(callback.ptr())) throw py::type_error("a speech handler must be callable");
    corvel::binding::PyCallback cb{callback};
    sp::add_handler(re, std::make_shared<const sp::Callback>([cb](const RegexMatch& m) { cb(PyMatch{m}); }));
}

py::object match_or_none(const std::optional<RegexMatch>& m) {
    return m ? py::cast(PyMatch{*m}) : py::object(py::none());
}

py::list str_list(const std::vector<std::string>& lines) {
    py::list out;
    for (const auto& s : lines) out.append(to_str(s));
    return out;
}

void bind_types(py::module_& m) {
    py::class_<PyPattern>(m, "Pattern", "A compiled speech pattern.")
        .def_property_readonly("pattern", [](const PyPattern& p) { return to_str(p.re->pattern()); })
        .def_property_readonly("flags", [](const PyPattern& p) { return py_flags(p.re->flags()); })
        .def_property_readonly("groups", [](const PyPattern& p) { return p.re->group_count(); })
        .def(
            "search", [](const PyPattern& p, const std::string& s) { return match_or_none(p.re->search(s)); },
            py::arg("string"))
        .def(
            "match", [](const PyPattern& p, const std::string& s) { return match_or_none(p.re->match(s)); },
            py::arg("string"))
        .def(
            "fullmatch", [](const PyPattern& p, const std::string& s) { return match_or_none(p.re->fullmatch(s)); },
            py::arg("string"))
        .def("__eq__",
             [](const PyPattern& a, const py::object& b) {
                 if (!py::isinstance<PyPattern>(b)) return false;
                 const auto& o = py::cast<const PyPattern&>(b);
                 return a.re->pattern() == o.re->pattern() && a.re->flags() == o.re->flags();
             })
        .def("__hash__", [](const PyPattern& p) { return py::hash(py::make_tuple(to_str(p.re->pattern()), p.re->flags())); })
        .def("__repr__", [](const PyPattern& p) {
            return py::str("corvel.speech.Pattern({})").format(py::repr(to_str(p.re->pattern())));
        });

    py::class_<PyMatch>(m, "Match", "One match of a speech pattern in a game line.")
        .def("group",
             [](const PyMatch& self, py::args args) -> py::object {
                 if (args.size() == 0) return group_value(self.m, 0);
                 if (args.size() == 1) return group_value(self.m, group_index(self.m, args[0]));
                 py::list out;
                 for (const auto& a : args) out.append(group_value(self.m, group_index(self.m, a)));
                 return py::tuple(out);
             })
        .def("__getitem__",
             [](const PyMatch& self, const py::object& g) { return group_value(self.m, group_index(self.m, g)); })
        .def(
            "groups",
            [](const PyMatch& self, const py::object& default_) {
                py::list out;
                for (int n = 1; n <= self.m.group_count(); ++n) out.append(group_value(self.m, n, default_));
                return py::tuple(out);
            },
            py::arg("default") = py::none())
        .def(
            "groupdict",
            [](const PyMatch& self, const py::object& default_) {
                py::dict out;
                for (const auto& [name, index] : self.m.re().group_names())
                    out[to_str(name)] = group_value(self.m, index, default_);
                return out;
            },
            py::arg("default") = py::none())
        .def(
            "start", [](const PyMatch& self, const py::object& g) { return self.m.start(group_index(self.m, g)); },
            py::arg("group") = 0)
        .def(
            "end", [](const PyMatch& self, const py::object& g) { return self.m.end(group_index(self.m, g)); },
            py::arg("group") = 0)
        .def(
            "span",
            [](const PyMatch& self, const py::object& g) {
                const auto [b, e] = self.m.span(group_index(self.m, g));
                return py::make_tuple(b, e);
            },
            py::arg("group") = 0)
        .def_property_readonly("string", [](const PyMatch& self) { return to_str(self.m.string()); })
        .def_property_readonly("re", [](const PyMatch& self) { return PyPattern{std::make_shared<const Regex>(self.m.re())}; })
        .def_property_readonly("lastindex",
                               [](const PyMatch& self) -> py::object {
                                   long last = -1, best = -1;
                                   for (int n = 1; n <= self.m.group_count(); ++n)
                                       if (self.m.matched(n) && self.m.end(n) > best) best = self.m.end(n), last = n;
                                   return last < 0 ? py::object(py::none()) : py::int_(last);
                               })
        .def("__bool__", [](const PyMatch&) { return true; })
        .def("__repr__", [](const PyMatch& self) {
            const auto [b, e] = self.m.span();
            return py::str("<corvel.speech.Match object; span=({}, {}), match={}>")
                .format(b, e, py::repr(to_str(self.m.group(0))));
        });
}

}  // namespace

py::object speech_pattern_object(const std::shared_ptr<const Regex>& re) {
    if (!re) return py::none();
    return py::cast(PyPattern{re});
}

void bind_speech(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "speech", "The game's speech: stream, handlers, waiters, filter, mute.");
    bind_types(m);
    // re.IGNORECASE by value: importing re here would slow every import of corvel, and flags are
    // combined and compared as integers (re.IGNORECASE == 2).
    const py::object ignore_case = py::int_(2);

    py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    py::object utterance = namedtuple("Utterance", py::make_tuple("text", "time"));
    utterance.attr("__module__") = "corvel.speech";
    m.attr("Utterance") = utterance;
    m.attr("HISTORY_SIZE") = sp::HISTORY_SIZE;

    // ---- the stream ----
    m.def("_dispatch", [](const std::string& text) { sp::dispatch(text); }, py::arg("text"), release_gil());
    m.def("inject", [](const std::string& text) { sp::inject(text); }, py::arg("text"), release_gil());
    m.def("last_spoken", [] { return to_str(sp::last_spoken()); });
    m.def("recent_speech", [](double within) { return str_list(sp::recent_speech(within)); },
          py::arg("within_seconds") = 2.0);
    m.def(
        "utterances_since",
        [utterance](double timestamp) {
            py::list out;
            for (const auto& u : sp::utterances_since(internal_time(timestamp)))
                out.append(utterance(to_str(u.text), script_time(u.time)));
            return out;
        },
        py::arg("timestamp"));
    m.def("last_rx_age", &sp::last_rx_age);
    m.def("start", [](const py::object&) { sp::start(); }, py::arg("mode") = "agent", release_gil());
    m.def("stop", &sp::stop, release_gil());

    // ---- the registry ----
    m.def(
        "on_speech",
        [](const py::object& pattern, const py::object& flags) {
            auto re = to_regex(pattern, flags);
            return py::cpp_function(
                [re](const py::object& callback) {
                    register_py(re, callback);
                    return callback;
                },
                py::arg("callback"));
        },
        py::arg("pattern"), py::arg("flags") = ignore_case);
    m.def(
        "add_handler",
        [](const py::object& pattern, const py::object& callback, const py::object& flags) {
            auto re = to_regex(pattern, flags);
            register_py(re, callback);
            return PyPattern{re};
        },
        py::arg("pattern"), py::arg("callback"), py::arg("flags") = ignore_case);
    m.def(
        "remove_handler",
        [ignore_case](const py::object& pattern_or_compiled) {
            // Only the source text counts: a text is compiled (ignoring case) just to check it.
            auto re = to_regex(pattern_or_compiled, ignore_case);
            sp::remove_handler(*re);
        },
        py::arg("pattern_or_compiled"));
    m.def("clear_handlers", &sp::clear_handlers);
    m.def("_handler_count", &sp::handler_count);
    m.def("_standing_handler_count", &sp::standing_handler_count);
    // Tests: take the registry aside and put it back exactly (C++ handlers included).
    struct HandlerSnapshot {
        std::vector<sp::SpeechHandler> list;
    };
    py::class_<HandlerSnapshot>(m, "_HandlerSnapshot");
    m.def("_snapshot_handlers", [] { return HandlerSnapshot{sp::handlers()}; });
    m.def("_restore_handlers", [](const HandlerSnapshot& s) { sp::replace_handlers(s.list); }, py::arg("snapshot"));
    // Tests: a fresh game's lines only; a row another game said must not count as this game's.
    m.def("_forget_history", &sp::detail::forget_history);

    // ---- the waiters ----
    m.def(
        "wait_for",
        [](const py::object& pattern, const py::object& timeout, const py::object& flags, const py::object& lookback) {
            auto re = to_regex(pattern, flags);
            const double t = timeout.is_none() ? 0.0 : py::cast<double>(timeout);
            const double back = lookback.is_none() ? 0.0 : py::cast<double>(lookback);
            std::optional<RegexMatch> got;
            {
                corvel::binding::ScopedRelease nogil;
                got = sp::wait_for(re, t, back);
            }
            return match_or_none(got);
        },
        py::arg("pattern"), py::arg("timeout") = 30.0, py::arg("flags") = ignore_case, py::arg("lookback") = 0);
    m.def(
        "query",
        [](const std::string& key_combo, const py::object& pattern, double timeout, const py::object& flags) {
            auto re = to_regex(pattern, flags);
            std::optional<RegexMatch> got;
            {
                corvel::binding::ScopedRelease nogil;
                got = sp::query(key_combo, re, timeout);
            }
            return match_or_none(got);
        },
        py::arg("key_combo"), py::arg("pattern"), py::arg("timeout") = 1.0, py::arg("flags") = ignore_case);

    // ---- filter and mute ----
    py::list pollution;
    for (const auto& re : sp::pollution_patterns()) pollution.append(PyPattern{re});
    m.attr("_POLLUTION_PATTERNS") = pollution;
    m.def(
        "is_pollution",
        [](const py::object& text) {
            if (text.is_none()) return true;
            const std::string s = py::cast<std::string>(text);
            corvel::binding::ScopedRelease nogil;
            return sp::is_pollution(s);
        },
        py::arg("text"));
    m.def("set_muted", &sp::set_muted, py::arg("muted"), release_gil());
    m.def("is_muted", &sp::is_muted, release_gil());
    m.def("apply_mute_setting", &sp::apply_mute_setting, release_gil());

    add_live(m, {
        {"_last_dispatch_time", [] { return script_time(sp::last_dispatch_time()); }},
        {"_last_spoken", [] { return to_str(sp::last_spoken()); }},
        {"_running", &sp::running},
    });

    // The script API's names: the very same objects.
    const std::pair<const char*, const char*> script_api[] = {
        {"on_speech", "on_speech"},         {"add_handler", "add_handler"},   {"remove_handler", "remove_handler"},
        {"clear_handlers", "clear_handlers"}, {"wait_for", "wait_for"},       {"last_spoken", "last_spoken"},
        {"recent_speech", "recent_speech"}, {"inject_speech", "inject"},
    };
    for (const auto& [api_name, own_name] : script_api) pkg.attr(api_name) = m.attr(own_name);
}

}  // namespace corvel::binding
