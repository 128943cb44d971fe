// Talking range: the distance in a spoken line, the NPC's tile from the entity snapshot, and the
// walk-and-ask-again loop that ends within INTERACT_YARDS or gives up.
#include <optional>
#include <string>
#include <vector>

#include "actions/npc_range.h"
#include "menu_fixture.h"
#include "navigation/goposition.h"

namespace corvel::testing {

namespace ac = corvel::actions;

TEST(YardsIn, ReadsTheFirstDistanceOfALine) {
    struct Case {
        std::optional<std::string> text;
        std::optional<int> yards;
    } cases[] = {
        {"Potion Merchant Magnus;31420 HP;12 Yards", 12},
        {"Magnus;3 Yard", 3},
        {"Magnus;4yard", 4},
        {"Magnus 7 YARD and 9 Yard", 7},
        {"Magnus;31420 HP", std::nullopt},
        {"Yard sale", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ac::yards_in(c.text), c.yards) << c.text.value_or("<none>");
}

TEST(NearestNamedTile, PicksTheNearestNamesakeAndRoundsHalvesToEven) {
    // Names are literals, so the entries' views stay valid without the snapshot's own text.
    const auto snap = [](wire::WorldPos self, std::vector<std::pair<const char*, wire::WorldPos>> others) {
        wire::EntitySnapshot s;
        s.self = self;
        long long id = 0;
        for (const auto& [name, at] : others) s.others.push_back({++id, 2, 100, at.wx, at.wy, name});
        return s;
    };
    struct Case {
        wire::EntitySnapshot snap;
        std::string name;
        std::optional<TilePos> tile;
    } cases[] = {
        {snap({0, 0}, {{"Magnus", {2500, 3501}}}), "magnus", TilePos{2, 4}},
        {snap({0, 0}, {{"Magnus", {3500, 2500}}}), "Magnus", TilePos{4, 2}},
        {snap({10000, 10000}, {{"Merchant A", {30000, 10000}}, {"Merchant B", {12000, 10000}}}), "merchant",
         TilePos{12, 10}},
        {snap({10000, 10000}, {{"Merchant A", {12000, 10000}}, {"Merchant B", {8000, 10000}}}), "merchant",
         TilePos{12, 10}},  // equal distances: the first listed
        {snap({0, 0}, {{"Far", {9000, 0}}, {"Near", {1000, 0}}}), "", std::nullopt},
        {snap({0, 0}, {{"Potion Merchant Magnus", {5000, 6000}}}), "merchant  magnus", std::nullopt},
        {snap({0, 0}, {{"Potion Merchant Magnus", {5000, 6000}}}), "  MERCHANT ", TilePos{5, 6}},
        {snap({0, 0}, {{"Guard", {5000, 6000}}}), "magnus", std::nullopt},
        // No position of the character: namesakes ranked from (0, 0).
        {snap({0, 0}, {{"Smith", {9000, 9000}}, {"Smith", {2000, 1000}}}), "smith", TilePos{2, 1}},
    };
    for (const auto& c : cases) {
        const auto got = ac::nearest_named_tile(c.snap, c.name);
        ASSERT_EQ(got.has_value(), c.tile.has_value()) << '"' << c.name << '"';
        if (got) {
            EXPECT_EQ(*got, *c.tile) << '"' << c.name << '"';
        }
    }
}

class InteractTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        seams_.install(ac::npc_tile_by_name_hook(), [this](const std::string&, std::optional<TilePos>, std::optional<int>) { return tile_; });
        seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double timeout) {
            walks_.push_back(std::to_string(x) + "," + std::to_string(y) + " in " + std::to_string(int(timeout)));
            if (walk_throws_) throw std::runtime_error("walk broke");
            return true;
        });
        on_key_ = [this](const std::string& k) {
            if (k == answering_key_ && !answers_.empty()) {
                say(answers_.front());
                answers_.erase(answers_.begin());
            }
        };
    }

    std::optional<TilePos> tile_ = TilePos{40, 50};
    std::vector<std::string> walks_;
    std::vector<std::string> answers_;
    std::string answering_key_ = "k";
    bool walk_throws_ = false;
};

TEST_F(InteractTest, ANearOrUnmeasuredTargetNeedsNothing) {
    for (const char* hit : {"Magnus;31420 HP", "Magnus;5 Yard", "Magnus;0 Yard"}) {
        EXPECT_TRUE(ac::close_enough_to_interact("Magnus", hit, now() + 30)) << hit;
        EXPECT_TRUE(keys_.empty()) << hit;
        EXPECT_TRUE(walks_.empty()) << hit;
    }
}

TEST_F(InteractTest, WalksAndAsksAgainUntilTheGameSaysItIsNear) {
    answers_ = {"Magnus;7 Yard", "Potion Merchant Magnus;31420 HP;3 Yard"};
    EXPECT_TRUE(ac::close_enough_to_interact("Magnus", "Magnus;6 Yard", now() + 60));
    EXPECT_EQ(walks_, (std::vector<std::string>{"40,50 in 30", "40,50 in 30"}));
    EXPECT_EQ(logged("nav"), (std::vector<std::string>{
                                 "Magnus answered from 6 yards; walking closer (needs 5) toward 40,50",
                                 "Magnus answered from 7 yards; walking closer (needs 5) toward 40,50",
                                 "Magnus is now 3 yards away — close enough to talk",
                             }));
}

TEST_F(InteractTest, AnswersAboutOtherTargetsDoNotCount) {
    answering_key_ = "o";
    on_key_ = [this, inner = on_key_](const std::string& k) {
        if (k == "k") say("Guard;9000 HP;2 Yard");
        inner(k);
    };
    answers_ = {"Magnus;2 Yard"};
    EXPECT_TRUE(ac::close_enough_to_interact("magnus", "Magnus;9 Yard", now() + 60));
    EXPECT_EQ(keys_, (std::vector<std::string>{"k", "o"}));
}

TEST_F(InteractTest, GivesUpAfterThreeWalksOrWhenNobodyAnswers) {
    answers_ = {"Magnus;6 Yard", "Magnus;6 Yard", "Magnus;6 Yard"};
    EXPECT_FALSE(ac::close_enough_to_interact("Magnus", "Magnus;6 Yard", now() + 600));
    EXPECT_EQ(walks_.size(), 3u);

    walks_.clear();
    keys_.clear();
    EXPECT_FALSE(ac::close_enough_to_interact("Magnus", "Magnus;6 Yard", now() + 600));
    EXPECT_EQ(walks_.size(), 1u);
    EXPECT_EQ(keys_, (std::vector<std::string>{"k", "o", ";", "l"}));
}

TEST_F(InteractTest, ABrokenWalkStillAsksAgain) {
    walk_throws_ = true;
    answers_ = {"Magnus;4 Yard"};
    EXPECT_TRUE(ac::close_enough_to_interact("Magnus", "Magnus;8 Yard", now() + 60));
}

TEST_F(InteractTest, NoWalkBeginsAfterTheDeadlineAndAShortOneGetsTheLeast) {
    EXPECT_FALSE(ac::close_enough_to_interact("Magnus", "Magnus;9 Yard", now() - 1));
    EXPECT_TRUE(walks_.empty());
    EXPECT_TRUE(logged("nav").empty());

    answers_ = {"Magnus;1 Yard"};
    EXPECT_TRUE(ac::close_enough_to_interact("Magnus", "Magnus;9 Yard", now() + 2));
    EXPECT_EQ(walks_, (std::vector<std::string>{"40,50 in 8"}));
}

TEST_F(InteractTest, AnNpcNobodyCanPlaceEndsWithOneLine) {
    tile_.reset();
    EXPECT_FALSE(ac::close_enough_to_interact("Magnus", "Magnus;9 Yard", now() + 60));
    EXPECT_EQ(logged("nav"), (std::vector<std::string>{
                                 "Magnus answered from 9 yards — too far to talk to, and mob-vision cannot say where "
                                 "it is"}));
    EXPECT_TRUE(walks_.empty());
}

}  // namespace corvel::testing
