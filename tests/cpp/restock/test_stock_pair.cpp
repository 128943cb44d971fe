// What a restock trip buys by a good's minimum and stock as the file writes them: a value the bot
// cannot use or a pair that would send it shopping after every trip falls back to the nearest pair the
// file asks for, never to a larger order, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "restock/stock_pair.h"

namespace corvel::testing {
namespace {

TEST(StockPair, AFallbackNeverOrdersMoreThanTheFileAsks) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> written;
        long long min, stock;
        std::string line;        // the pair's own line
        std::string review;      // the start's review of a value it cannot use, "" for none
    };
    const Case cases[] = {
        {"nothing written", {}, 40, 200, "", ""},
        {"a sound pair", {{"restock_hp_min", "10"}, {"restock_hp_stock", "62"}}, 10, 62, "", ""},
        {"a stock below 0", {{"restock_hp_stock", "-5"}}, 40, 0, "",
         "restock_hp_stock -5 is below 0; the bot buys none on a restock trip."},
        {"a stock that is a word", {{"restock_hp_min", "10"}, {"restock_hp_stock", "lots"}}, 10, 0, "",
         "restock_hp_stock lots is not a whole number; the bot buys none on a restock trip."},
        {"a minimum that is a word", {{"restock_hp_min", "ten"}, {"restock_hp_stock", "60"}}, 30, 60, "",
         "restock_hp_min ten is not a whole number; the bot shops below 30, half of restock_hp_stock."},
        {"a minimum above the stock", {{"restock_hp_min", "80"}, {"restock_hp_stock", "50"}}, 50, 80,
         "restock_hp_min 80 is above restock_hp_stock 50; the bot shops below 50 and buys up to 80.", ""},
        {"a minimum above the default stock", {{"restock_hp_min", "250"}}, 200, 250,
         "restock_hp_min 250 is above restock_hp_stock 200; the bot shops below 200 and buys up to 250.", ""},
        {"a minimum equal to the stock", {{"restock_hp_min", "5"}, {"restock_hp_stock", "5"}}, 2, 5,
         "restock_hp_min 5 is not below restock_hp_stock 5; the bot shops below 2 and buys up to 5.", ""},
        {"a stock of 0", {{"restock_hp_min", "0"}, {"restock_hp_stock", "0"}}, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        const auto get = [&](std::string_view key) {
            const auto it = c.written.find(std::string(key));
            return it == c.written.end() ? std::string() : it->second;
        };
        const restock::StockPair p = restock::stock_pair("hp", get);
        EXPECT_EQ(p.min, c.min) << c.what;
        EXPECT_EQ(p.stock, c.stock) << c.what;
        EXPECT_EQ(p.fallback_line, c.line) << c.what;
        // The order a trip can make is never above the larger number the file writes, or the default.
        long long largest = c.written.empty() ? restock::DEFAULT_RESTOCK_STOCK : 0;
        for (const auto& [k, v] : c.written)
            if (const auto n = std::atoll(v.c_str()); n > largest) largest = n;
        if (!c.written.count("restock_hp_stock")) largest = std::max(largest, restock::DEFAULT_RESTOCK_STOCK);
        EXPECT_LE(p.stock, largest) << c.what;
        std::string review;
        for (const config::Unparsable& u : restock::stock_pair_faults(get))
            if (u.key.rfind("restock_hp", 0) == 0) review = config::unparsable_line(u);
        EXPECT_EQ(review, c.review) << c.what;
    }
}

TEST(StockPair, AGoodTheTripDoesNotRestockIsNotReviewed) {
    const auto get = [](std::string_view key) {
        if (key == "restock_mp") return std::string("false");
        if (key == "restock_mp_stock" || key == "restock_plasma_stock") return std::string("-5");
        return std::string();
    };
    EXPECT_TRUE(restock::stock_pair_faults(get).empty());
}

}  // namespace
}  // namespace corvel::testing
