// Quantity entry over fake typing routes: which route is tried, what is remembered between orders,
// what counts as the game's answer, and that every failure escapes the dialog.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/quantity_entry.h"
#include "actions/shop_quantity.h"
#include "agentlink/push_watch.h"
#include "keyboard/keyboard.h"
#include "menu_fixture.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

namespace ac = corvel::actions;

namespace {

// What one route does with the digits: sends nothing, sends into a box that ignores them, or lands.
enum class Route { refuses, unheard, lands };

class QuantityEntryTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        ac::detail::reset_quantity_routes();
        seams_.install(keyboard::type_digits_hook(),
                       [this](std::string_view value, double, const std::optional<std::string>& route) -> std::string {
                           const std::string r = route.value_or("?");
                           typed_.push_back(r);
                           if (keyboard::digit_string(value).empty()) return "";
                           const Route how = routes_.count(r) ? routes_[r] : Route::unheard;
                           if (how == Route::refuses) return "";
                           if (how == Route::lands) landed_ = r;
                           if (during_typing_) say(*during_typing_, 0.01);
                           return r;
                       });
        seams_.install(keyboard::submit_quantity_hook(), [this](const std::optional<std::string>& route) {
            submitted_.push_back(route.value_or("?"));
            if (landed_ && landed_ == route) say(answer_);
            for (const auto& p : pollution_) say(p, 0.05);
            landed_.reset();
            return true;
        });
        seams_.install(keyboard::escape_quantity_hook(), [this] { ++escapes_; });
    }
    void TearDown() override {
        ac::detail::reset_quantity_routes();
        MenuTest::TearDown();
    }

    std::map<std::string, Route> routes_;
    std::optional<std::string> landed_;
    std::optional<std::string> during_typing_;
    std::vector<std::string> pollution_;
    std::string answer_ = "You bought 20 Pet Rice Roll";
    std::vector<std::string> typed_, submitted_;
    int escapes_ = 0;
};

TEST_F(QuantityEntryTest, TheFirstOrderUsesRealKeystrokesAndARememberedRouteLogsOnce) {
    routes_ = {{"sendinput", Route::lands}};
    EXPECT_TRUE(ac::type_quantity("20"));
    EXPECT_TRUE(ac::type_quantity("5"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"sendinput", "sendinput"}));
    EXPECT_EQ(submitted_, typed_) << "the Enter goes by the route that typed";
    EXPECT_EQ(ac::quantity_route(), "sendinput");
    EXPECT_EQ(logged("quantity"),
              (std::vector<std::string>{"quantities go in through the sendinput route (the game answered 'You bought 20 "
                                        "Pet Rice Roll') \u2014 using it for the rest of the run"}));
    EXPECT_EQ(escapes_, 0);
}

TEST_F(QuantityEntryTest, SilenceFailsTheOrderAndTheNextOrderTriesTheNextRoute) {
    routes_ = {{"sendinput", Route::unheard}, {"awt", Route::lands}};
    EXPECT_FALSE(ac::type_quantity("20"));
    EXPECT_EQ(escapes_, 1);
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "The quantity box did not take the number.");
    ASSERT_FALSE(logged("quantity").empty());
    EXPECT_EQ(logged("quantity").back(),
              "typed 20 through the sendinput route and the game said nothing at all \u2014 the box did not take it; "
              "the next order will try the awt route");
    EXPECT_TRUE(ac::type_quantity("20"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"sendinput", "awt"}));
    EXPECT_EQ(ac::quantity_route(), "awt");
    EXPECT_TRUE(ac::quantity_routes_failed().empty());
}

TEST_F(QuantityEntryTest, AfterEveryRouteMetSilenceTheRoundStartsAgainWithRealKeystrokes) {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ac::type_quantity("7"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"sendinput", "awt", "handler"}));
    ASSERT_FALSE(logged("quantity").empty());
    EXPECT_TRUE(text::ends_with(logged("quantity").back(), "; every route has now failed"));
    routes_ = {{"sendinput", Route::lands}};
    EXPECT_TRUE(ac::type_quantity("7"));
    ASSERT_FALSE(typed_.empty());
    EXPECT_EQ(typed_.back(), "sendinput");
}

TEST_F(QuantityEntryTest, ARouteThatSendsNothingIsPassedOverWithinTheCallButStaysRemembered) {
    routes_ = {{"awt", Route::lands}};
    ASSERT_FALSE(ac::type_quantity("3"));  // sendinput unheard
    ASSERT_TRUE(ac::type_quantity("3"));   // awt remembered
    // The success cleared the failures, so the next route after a mute awt is sendinput again.
    routes_ = {{"awt", Route::refuses}, {"sendinput", Route::lands}};
    EXPECT_TRUE(ac::type_quantity("3"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"sendinput", "awt", "awt", "sendinput"}));
    EXPECT_EQ(ac::quantity_route(), "sendinput");
    ASSERT_FALSE(submitted_.empty());
    EXPECT_EQ(submitted_.back(), "sendinput") << "the Enter goes by the route that finally typed";
}

TEST_F(QuantityEntryTest, ARememberedRouteThatSendsNothingIsSkippedWhileItHasFailed) {
    routes_ = {{"sendinput", Route::lands}};
    ASSERT_TRUE(ac::type_quantity("4"));
    routes_ = {{"sendinput", Route::refuses}, {"awt", Route::unheard}};
    EXPECT_FALSE(ac::type_quantity("4"));
    EXPECT_EQ(ac::quantity_route(), "sendinput") << "only an answer through another route replaces it";
    EXPECT_EQ(ac::quantity_routes_failed(), (std::set<std::string>{"sendinput", "awt"}));
    typed_.clear();
    routes_ = {{"handler", Route::lands}};
    EXPECT_TRUE(ac::type_quantity("4"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"handler"}));
}

TEST_F(QuantityEntryTest, AQuantityWithoutDigitsTriesEveryRouteAndEscapes) {
    EXPECT_FALSE(ac::type_quantity("none"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"sendinput", "awt", "handler"}));
    EXPECT_TRUE(submitted_.empty());
    EXPECT_EQ(escapes_, 1);
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "Cannot type the quantity.");
    EXPECT_TRUE(ac::quantity_routes_failed().empty());
    ASSERT_FALSE(logged("quantity").empty());
    EXPECT_EQ(logged("quantity").back(), "no route could type into the quantity box");
}

TEST_F(QuantityEntryTest, RoutineStatusLinesAreSilenceButALineDuringTypingIsAnAnswer) {
    pollution_ = {"71818; 71818", "BUFF 2; 30; 45", "Market Street;Brightwater;152;98;Brightwater", "12 Yard"};
    EXPECT_FALSE(ac::type_quantity("9"));
    routes_ = {{"awt", Route::unheard}};
    pollution_.clear();
    during_typing_ = "Please enter a valid quantity";
    EXPECT_TRUE(ac::type_quantity("9")) << "whatever the game says after the mark is its reaction";
}

TEST_F(QuantityEntryTest, ThePromptAndAGameThatWentAwayAreNoAnswer) {
    // Said after the typing began, none of these is the box taking the number.
    for (const char* line : {"Please fill in the quantity", "Please enter quantity", "please fill in the quantity of items",
                             "Connection error", "Return to login", "Create account"}) {
        ac::detail::reset_quantity_routes();
        during_typing_ = line;
        EXPECT_FALSE(ac::type_quantity("161")) << line;
    }
    // The game's refusals are answers all the same: the caller reads them.
    for (const char* line : {"Please enter the quantity correctly", "Please enter a valid quantity"}) {
        during_typing_ = line;
        EXPECT_TRUE(ac::type_quantity("161")) << line;
    }
}

TEST_F(QuantityEntryTest, SilenceWhileTheGameCouldNotBeHeardBlamesNoRoute) {
    routes_ = {{"sendinput", Route::lands}};
    ASSERT_TRUE(ac::type_quantity("20"));
    {
        auto lost = agentlink::push_lost_since_hook().install([](double) { return true; });
        routes_ = {{"sendinput", Route::unheard}};  // the game is away: nothing answers
        EXPECT_FALSE(ac::type_quantity("20"));
        EXPECT_EQ(escapes_, 1) << "the dialog is never left open";
        EXPECT_EQ(ac::quantity_route(), "sendinput");
        EXPECT_TRUE(ac::quantity_routes_failed().empty());
    }
    routes_ = {{"sendinput", Route::lands}};
    EXPECT_TRUE(ac::type_quantity("20"));
    EXPECT_EQ(typed_, (std::vector<std::string>{"sendinput", "sendinput", "sendinput"}))
        << "no order after the outage types through another route";
}

TEST_F(QuantityEntryTest, EveryEntryOpensTheShopWindow) {
    routes_ = {{"sendinput", Route::lands}};
    ASSERT_TRUE(ac::type_quantity("1"));
    advance(ac::SHOP_QTY_GRACE - 7.0);
    EXPECT_TRUE(ac::in_shop_quantity());
    advance(7.0);
    EXPECT_FALSE(ac::in_shop_quantity());
}

TEST_F(QuantityEntryTest, TheQuantityPromptMatchesBothShopsWordings) {
    const Regex prompt(ac::QTY_PROMPT);
    EXPECT_TRUE(prompt.search("Please enter quantity"));
    EXPECT_TRUE(prompt.search("please fill in the quantity of items"));
    EXPECT_FALSE(prompt.search("Please enter your name"));
}

}  // namespace

}  // namespace corvel::testing
