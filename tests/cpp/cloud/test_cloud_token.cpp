// The token pair's lifetime on the wall clock, and what the check-in cache keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "cloud/client.h"

namespace corvel::cloud {
namespace {

struct WallClockAt {
    std::atomic<double> now;
    Hook<double()>::Installation seam;
    explicit WallClockAt(double t) : now(t), seam(wall_clock_hook().install([this] { return now.load(); })) {}
};

TEST(CloudToken, HandedOutStrictlyBeforeItsExpiry) {
    WallClockAt clock(1.7e9);
    detail::keep_token(ojson{{"token", "t-lifetime"}});
    const std::pair<double, std::string> cases[] = {
        {0.0, "t-lifetime"},
        {TOKEN_LIFETIME - 0.001, "t-lifetime"},
        {TOKEN_LIFETIME, ""},  // exactly at the stamp: expired
        {TOKEN_LIFETIME + 1.0, ""},
    };
    for (const auto& [after, expected] : cases) {
        clock.now = 1.7e9 + after;
        EXPECT_EQ(token(), expected) << after << " s after the check-in";
    }
    EXPECT_EQ(detail::stored_token(), "t-lifetime") << "expiry never clears the stored token";
}

TEST(CloudToken, AnAnswerWithoutATokenLeavesTheEarlierOneAndItsExpiry) {
    WallClockAt clock(2.0e9);
    detail::keep_token(ojson{{"token", "t-first"}});
    clock.now = 2.0e9 + 100.0;
    for (const ojson& answer : {ojson{{"message", "hi"}}, ojson{{"token", ""}}, ojson{{"token", 42}},
                                ojson{{"token", nullptr}}}) {
        detail::keep_token(answer);
        EXPECT_EQ(token(), "t-first") << answer.dump();
    }
    clock.now = 2.0e9 + TOKEN_LIFETIME;
    EXPECT_EQ(token(), "") << "the expiry is still the first check-in's";

    detail::keep_token(ojson{{"token", "t-second"}});
    clock.now = 2.0e9 + 2 * TOKEN_LIFETIME - 1.0;
    EXPECT_EQ(token(), "t-second");
}

TEST(CloudCache, TheCacheHoldsTheAnswerWithoutItsToken) {
    const ojson live = {{"token", "secret"}, {"message", "m"}, {"latest_version", "2026.9.2.1"}, {"reachable", true}};
    const std::string text = detail::cache_text(live);
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(ojson::parse(text), (ojson{{"message", "m"}, {"latest_version", "2026.9.2.1"}, {"reachable", true}}));
}

TEST(CloudCache, FallbackRecordTable) {
    const std::pair<std::optional<std::string>, ojson> cases[] = {
        {std::nullopt, ojson{{"reachable", false}}},
        {std::string(""), ojson{{"reachable", false}}},
        {std::string("{not json"), ojson{{"reachable", false}}},
        {std::string("[1, 2]"), ojson{{"reachable", false}}},
        {std::string("\"text\""), ojson{{"reachable", false}}},
        {std::string(R"({"reachable": true, "latest_version": "2026.9.2.1", "update_sha256": "ab"})"),
         ojson{{"reachable", false}, {"latest_version", "2026.9.2.1"}, {"update_sha256", "ab"}}},
        {std::string(R"({"token": "planted", "message": "m"})"), ojson{{"message", "m"}, {"reachable", false}}},
    };
    for (const auto& [file, expected] : cases) {
        const ojson got = detail::fallback_record(file);
        EXPECT_EQ(got, expected) << file.value_or("<no file>");
        EXPECT_EQ(detail::answer_of(got).token, "");
        EXPECT_FALSE(detail::answer_of(got).reachable);
    }
}

TEST(CloudCache, TheTypedViewReadsOnlyFieldsOfTheirType) {
    const ojson record = {{"reachable", true},  {"message", 5},       {"latest_version", "2026.9.2.1"},
                          {"update_sha256", nullptr}, {"update_notes", "n"}, {"update_notes_i18n", {{"de", "x"}}},
                          {"extra", "kept"}};
    const HelloAnswer a = detail::answer_of(record);
    EXPECT_TRUE(a.reachable);
    EXPECT_EQ(a.message, "");
    EXPECT_EQ(a.latest_version, "2026.9.2.1");
    EXPECT_EQ(a.update_sha256, "");
    EXPECT_EQ(a.update_notes, "n");
    EXPECT_EQ(ojson::parse(a.update_notes_i18n), (ojson{{"de", "x"}}));
    EXPECT_EQ(ojson::parse(a.json), record) << "the record is kept whole";
}

}  // namespace
}  // namespace corvel::cloud
