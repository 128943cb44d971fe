#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"

namespace corvel {
namespace {

struct LocalFailure : std::exception {
    const char* what() const noexcept override { return "local failure"; }
};

template <class E>
std::function<void()> thrower(E e) {
    return [e] { throw e; };
}

ErrorDescription describe_thrown(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        return describe_current();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

struct DescribeCase {
    const char* label;
    std::function<void()> raise;
    std::string kind, message, printable, full;
};

TEST(ErrorsDescribe, KindsMessagesAndPrintableForms) {
    const std::vector<DescribeCase> cases = {
        {"corvel kind", thrower(ValueError("bad value")), "ValueError", "bad value", "ValueError('bad value')",
         "Traceback (C++):\n  ValueError: bad value"},
        {"quote picks double quotes like repr", thrower(OSError("can't open")), "OSError", "can't open",
         "OSError(\"can't open\")", "Traceback (C++):\n  OSError: can't open"},
        {"empty message", thrower(RuntimeError("")), "RuntimeError", "", "RuntimeError()", "Traceback (C++):\n  RuntimeError"},
        {"explicit kind", thrower(Error("ZeroDivisionError", "division by zero")), "ZeroDivisionError",
         "division by zero", "ZeroDivisionError('division by zero')", "Traceback (C++):\n  ZeroDivisionError: division by zero"},
        {"invalid_argument", thrower(std::invalid_argument("stoi")), "ValueError", "stoi", "ValueError('stoi')",
         "Traceback (C++):\n  ValueError: stoi"},
        {"out_of_range", thrower(std::out_of_range("at")), "IndexError", "at", "IndexError('at')",
         "Traceback (C++):\n  IndexError: at"},
        {"runtime_error", thrower(std::runtime_error("r")), "RuntimeError", "r", "RuntimeError('r')",
         "Traceback (C++):\n  RuntimeError: r"},
        {"logic_error", thrower(std::logic_error("l")), "RuntimeError", "l", "RuntimeError('l')",
         "Traceback (C++):\n  RuntimeError: l"},
        {"other standard type keeps its C++ name", thrower(std::length_error("len")), "std::length_error", "len",
         "std::length_error('len')", "Traceback (C++):\n  std::length_error: len"},
        {"own type, demangled", thrower(LocalFailure()), "corvel::(anonymous namespace)::LocalFailure", "local failure",
         "corvel::(anonymous namespace)::LocalFailure('local failure')",
         "Traceback (C++):\n  corvel::(anonymous namespace)::LocalFailure: local failure"},
        {"not an exception", [] { throw 42; }, "UnknownError", "exception of type int",
         "UnknownError('exception of type int')", "Traceback (C++):\n  UnknownError: exception of type int"},
        {"exit with message", thrower(ScriptExit{"Script aborted by user.", 1}), "SystemExit", "Script aborted by user.",
         "SystemExit('Script aborted by user.')", "Traceback (C++):\n  SystemExit: Script aborted by user."},
        {"exit with code", thrower(ScriptExit{"", 3}), "SystemExit", "3", "SystemExit(3)", "Traceback (C++):\n  SystemExit: 3"},
        {"plain exit", thrower(ScriptExit{}), "SystemExit", "", "SystemExit()", "Traceback (C++):\n  SystemExit"},
        {"foreign error keeps its own forms",
         thrower(ForeignError("KeyError", "'hp'", "Traceback (most recent call last):\n  ...\nKeyError: 'hp'", nullptr,
                              "KeyError('hp')")),
         "KeyError", "'hp'", "KeyError('hp')", "Traceback (most recent call last):\n  ...\nKeyError: 'hp'"},
        {"foreign error without its forms", thrower(ForeignError("ValueError", "x", "")), "ValueError", "x",
         "ValueError('x')", "Traceback (C++):\n  ValueError: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorDescription d = describe_thrown(c.raise);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.printable, c.printable);
        EXPECT_EQ(d.full, c.full);
    }
}

TEST(ErrorsDescribe, AbiNamespaceIsLeftOutOfKinds) {
    auto d = describe_thrown([] {
        throw std::filesystem::filesystem_error("boom", std::make_error_code(std::errc::permission_denied));
    });
    EXPECT_EQ(d.kind, "std::filesystem::filesystem_error");
}

TEST(ErrorsDescribe, NoErrorReadsAsExit) {
    EXPECT_EQ(describe(nullptr).kind, "SystemExit");
}

TEST(ErrorsUnicodeDecode, DetailedErrorBuildsPythonsMessage) {
    struct Case {
        std::string object;
        long start, end;
        std::string reason, message;
    };
    const std::vector<Case> cases = {
        {"ab\xff", 2, 3, "invalid start byte", "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte"},
        {"ab\xe2\x82", 2, 4, "unexpected end of data",
         "'utf-8' codec can't decode bytes in position 2-3: unexpected end of data"},
    };
    for (const auto& c : cases) {
        UnicodeDecodeError e("utf-8", c.object, c.start, c.end, c.reason);
        EXPECT_EQ(std::string(e.what()), c.message);
        EXPECT_EQ(e.kind(), "UnicodeDecodeError");
        EXPECT_TRUE(e.has_details);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.end, c.end);
    }
}

TEST(ErrorsGuarded, SwallowsOrdinaryErrorsAndReportsThem) {
    std::vector<std::string> seen;
    auto record = [&](const ErrorDescription& d) { seen.push_back(d.printable); };
    EXPECT_TRUE(guarded([] {}, record));
    EXPECT_FALSE(guarded(thrower(KeyError("k")), record));
    EXPECT_FALSE(guarded(thrower(std::runtime_error("r")), record));
    EXPECT_FALSE(guarded([] { throw 7; }, record));
    EXPECT_EQ(seen, (std::vector<std::string>{"KeyError('k')", "RuntimeError('r')", "UnknownError('exception of type int')"}));
    EXPECT_FALSE(guarded(thrower(ValueError("no reporter"))));
}

TEST(ErrorsGuarded, ExitPassesThrough) {
    bool reported = false;
    try {
        guarded(thrower(ScriptExit{"stop", 1}), [&](const ErrorDescription&) { reported = true; });
        FAIL() << "ScriptExit was swallowed";
    } catch (const ScriptExit& e) {
        EXPECT_EQ(e.message, "stop");
    }
    EXPECT_FALSE(reported);
}

TEST(ErrorsGuarded, FailingReporterIsContained) {
    EXPECT_FALSE(guarded(thrower(ValueError("x")), [](const ErrorDescription&) { throw std::runtime_error("reporter"); }));
    EXPECT_THROW(guarded(thrower(ValueError("x")), [](const ErrorDescription&) { throw ScriptExit{}; }), ScriptExit);
}

TEST(ErrorsGuarded, ExitIsNotAStdException) {
    // Every "ignore ordinary errors" site is written as catch (const std::exception&).
    bool caught_as_ordinary = false;
    try {
        try {
            throw ScriptExit{"stop", 1};
        } catch (const std::exception&) {
            caught_as_ordinary = true;
        }
    } catch (const ScriptExit&) {
    }
    EXPECT_FALSE(caught_as_ordinary);
}

}  // namespace
}  // namespace corvel
