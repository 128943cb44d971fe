#include "base/hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/quiet.h"

namespace {

using corvel::Hook;

Hook<int(int)>& doubling() {
    static auto& h = *new Hook<int(int)>([](int x) { return 2 * x; });
    return h;
}

TEST(Hook, FallbackUntilInstalledAndRestoredOnScopeExit) {
    EXPECT_EQ(doubling()(3), 6);
    {
        auto outer = doubling().install([](int x) { return x + 100; });
        EXPECT_EQ(doubling()(3), 103);
        {
            auto inner = doubling().install([](int x) { return -x; });
            EXPECT_EQ(doubling()(3), -3);
        }
        EXPECT_EQ(doubling()(3), 103);
        EXPECT_EQ(doubling().fallback(3), 6);
    }
    EXPECT_EQ(doubling()(3), 6);
    EXPECT_FALSE(doubling().is_installed());
}

TEST(Hook, SetLastsAndEmptyPutsTheFallbackBack) {
    doubling().set([](int) { return 7; });
    EXPECT_EQ(doubling()(1), 7);
    {
        auto seam = doubling().install({});
        EXPECT_EQ(doubling()(1), 2);
    }
    EXPECT_EQ(doubling()(1), 7);
    doubling().set({});
    EXPECT_EQ(doubling()(1), 2);
}

TEST(Hook, CallersOnOtherThreadsSeeEitherAnswerWhileItChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            while (!stop.load()) {
                const int v = doubling()(5);
                if (v != 10 && v != 11) bad.fetch_add(1);
            }
        });
    for (int i = 0; i < 2000; ++i) {
        auto seam = doubling().install([](int x) { return x + 6; });
    }
    stop.store(true);
    for (auto& t : callers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(Quietly, DropsOrdinaryErrorsToTheSinkOncePerMinuteAndLetsScriptExitPass) {
    corvel::detail::forget_quiet_errors();  // a repeated run reported "bad step" moments ago
    std::vector<std::string> seen;
    auto seam = corvel::quiet_error_sink().install(
        [&](std::string_view tag, std::string_view step, const corvel::ErrorDescription& e) {
            if (corvel::quiet_error_due(tag, step)) seen.push_back(std::string(tag) + "|" + std::string(step) + "|" + e.printable);
        });
    EXPECT_TRUE(corvel::quietly("test", "fine step", [] {}));
    EXPECT_FALSE(corvel::quietly("test", "bad step", [] { throw corvel::ValueError("boom"); }));
    EXPECT_FALSE(corvel::quietly("test", "bad step", [] { throw corvel::ValueError("again"); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "test|bad step|ValueError('boom')");
    EXPECT_THROW(corvel::quietly("test", "exit", [] { throw corvel::ScriptExit{"bye", 1}; }), corvel::ScriptExit);
}

TEST(Quietly, ACatchWithItsOwnFallbackReportsTheErrorItHandles) {
    std::vector<std::string> seen;
    auto seam = corvel::quiet_error_sink().install(
        [&](std::string_view tag, std::string_view step, const corvel::ErrorDescription& e) {
            seen.push_back(std::string(tag) + "|" + std::string(step) + "|" + e.printable);
            throw corvel::ValueError("the sink itself fails");  // must not escape the catch block
        });
    double age = -1.0;
    try {
        throw corvel::ValueError("no age");
    } catch (const std::exception&) {
        corvel::quiet_error_here("test", "read age");
        age = 0.0;
    }
    EXPECT_EQ(age, 0.0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "test|read age|ValueError('no age')");
}

}  // namespace
