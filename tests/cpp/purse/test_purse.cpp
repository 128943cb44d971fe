// The purse: the number rule, the two speech handlers, affordability, spending and the summary.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "purse/purse.h"
#include "speech/dispatch.h"

namespace corvel::testing {

namespace pu = corvel::purse;

namespace {

struct AmountCase {
    const char* text;
    std::optional<long long> value;
};

class PurseNumberRule : public ::testing::TestWithParam<AmountCase> {};

TEST_P(PurseNumberRule, ReadsOnlyWholeNumbers) {
    EXPECT_EQ(pu::parse_amount(GetParam().text), GetParam().value) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PurseNumberRule,
    ::testing::Values(AmountCase{"10,667", 10667}, AmountCase{" 42 ", 42}, AmountCase{"1,0,0,0", 1000},
                      AmountCase{"-5", -5}, AmountCase{"+7", 7}, AmountCase{"0", 0}, AmountCase{"1.5", std::nullopt},
                      AmountCase{"", std::nullopt}, AmountCase{",", std::nullopt}, AmountCase{"-", std::nullopt},
                      AmountCase{"12abc", std::nullopt}, AmountCase{"1 000", std::nullopt},
                      AmountCase{"1_000", std::nullopt}, AmountCase{"\u0661\u0662", 12},
                      AmountCase{"9223372036854775807", std::numeric_limits<long long>::max()},
                      AmountCase{"9,223,372,036,854,775,808", std::nullopt},
                      AmountCase{"-9223372036854775808", std::numeric_limits<long long>::min()},
                      AmountCase{"99999999999999999999999", std::nullopt}));

class PurseTest : public ::testing::Test {
protected:
    void SetUp() override { pu::reset(); }
    void TearDown() override {
        for (const auto& p : patterns_) speech::remove_handler(p);
        pu::reset();
    }
    void listen() { patterns_ = pu::detail::register_handlers(); }
    std::vector<std::string> patterns_;
};

struct LineCase {
    const char* line;
    std::optional<long long> balance;
    const char* price_key;  // nullptr: no price stored
    long long price;
};

class PurseLines : public PurseTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PurseLines, EachGameLineSetsWhatItShows) {
    listen();
    speech::dispatch(GetParam().line);
    EXPECT_EQ(pu::balance(), GetParam().balance) << GetParam().line;
    const pu::Prices prices = pu::detail::prices();
    if (!GetParam().price_key) {
        EXPECT_TRUE(prices.empty()) << GetParam().line;
    } else {
        ASSERT_EQ(prices.size(), 1u) << GetParam().line;
        EXPECT_EQ(prices.begin()->first, GetParam().price_key);
        EXPECT_EQ(prices.begin()->second, GetParam().price);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PurseLines,
    ::testing::Values(LineCase{"arnebia: 10667", 10667, nullptr, 0}, LineCase{"arnebia: 10,667", 10667, nullptr, 0},
                      LineCase{"Arnebia ; 10,667", 10667, nullptr, 0}, LineCase{"arnebia: 0", 0, nullptr, 0},
                      LineCase{"arnebia: 10667 left", std::nullopt, nullptr, 0},
                      LineCase{"you have arnebia: 5", std::nullopt, nullptr, 0},
                      LineCase{"Pet Rice Roll;unit price 1000 arnebia;...", std::nullopt, "pet rice roll", 1000},
                      LineCase{"  Pet Rice Roll ; Unit  Price 1,000 ARNEBIA", std::nullopt, "pet rice roll", 1000},
                      LineCase{"Pet Rice Roll;unit price 0 arnebia;x", std::nullopt, nullptr, 0},
                      LineCase{"Pet Rice Roll;unit price 1000 arnebias", std::nullopt, nullptr, 0},
                      // A buyer's row begins with its pile count: the count is part of the key.
                      LineCase{"31 Iron Shard;unit price 250 arnebia;sell", std::nullopt, "31 iron shard", 250}));

TEST_F(PurseTest, APriceIsFoundWhateverTheCaseAndOuterSpaces) {
    pu::note_price("Pet Rice Roll", 1000);
    EXPECT_EQ(pu::price_of("  PET rice ROLL "), 1000);
    EXPECT_EQ(pu::price_of("rice roll"), std::nullopt);
    pu::note_price("   ", 5);
    pu::note_price("Bad", -3);
    EXPECT_EQ(pu::detail::prices().size(), 1u);
}

TEST_F(PurseTest, ANegativeOrUnreadableBalanceLeavesTheLastOne) {
    pu::note_balance("500");
    pu::note_balance("-1");
    pu::note_balance("lots");
    EXPECT_EQ(pu::balance(), 500);
}

struct AffordCase {
    std::optional<long long> balance;
    std::optional<long long> price;
    long long wanted;
    long long expected;
};

class PurseAffordable : public PurseTest, public ::testing::WithParamInterface<AffordCase> {};

TEST_P(PurseAffordable, OnlyTheDivisionShrinksAnOrder) {
    const AffordCase& c = GetParam();
    if (c.balance) pu::note_balance(*c.balance);
    if (c.price) pu::note_price("Pet Rice Roll", *c.price);
    EXPECT_EQ(pu::affordable("pet rice roll", c.wanted), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, PurseAffordable,
                         ::testing::Values(AffordCase{10667, 1000, 45, 10}, AffordCase{10667, 1000, 5, 5},
                                           AffordCase{500, 1000, 3, 0}, AffordCase{0, 1000, 7, 0},
                                           AffordCase{std::nullopt, 1000, 45, 45}, AffordCase{10667, std::nullopt, 45, 45},
                                           AffordCase{10667, 1000, -4, 0}, AffordCase{std::nullopt, 1000, -4, -4},
                                           AffordCase{10667, std::nullopt, -4, -4}));

struct SpendCase {
    std::optional<long long> balance;
    std::optional<long long> price;
    long long qty;
    std::optional<long long> after;
};

class PurseSpend : public PurseTest, public ::testing::WithParamInterface<SpendCase> {};

TEST_P(PurseSpend, LowersTheBalanceNeverBelowZero) {
    const SpendCase& c = GetParam();
    if (c.balance) pu::note_balance(*c.balance);
    if (c.price) pu::note_price("Pet Rice Roll", *c.price);
    pu::spend("Pet Rice Roll", c.qty);
    EXPECT_EQ(pu::balance(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Purchases, PurseSpend,
                         ::testing::Values(SpendCase{1500, 1000, 2, 0}, SpendCase{10667, 1000, 3, 7667},
                                           SpendCase{1500, 1000, -2, 1500}, SpendCase{1500, std::nullopt, 1, 1500},
                                           SpendCase{std::nullopt, 1000, 1, std::nullopt},
                                           SpendCase{1500, std::numeric_limits<long long>::max(), 2, 0}));

TEST_F(PurseTest, TheSummaryNeedsABalanceAndCountsEveryPrice) {
    for (int i = 0; i < 28; ++i) pu::note_price("item " + std::to_string(i), 100 + i);
    EXPECT_EQ(pu::summary(), "");
    pu::note_balance(10667);
    EXPECT_EQ(pu::summary(), "10667 Arnebia on hand (28 shop prices heard)");
    pu::reset();
    EXPECT_EQ(pu::summary(), "");
    EXPECT_EQ(pu::balance(), std::nullopt);
    EXPECT_EQ(pu::price_of("item 3"), std::nullopt);
}

}  // namespace

}  // namespace corvel::testing
