// Death sites (Chebyshev square, map matching, expiry and pruning, the line) and killer species
// (the danger list, substring matching, renewal, expiry) and the death line that names the killer.
#include "../config/fresh_settings.h"
#include "speech/dispatch.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class DeathTest : public VisionTest {};

TEST_F(DeathTest, ASiteCoversTheChebyshevSquareOfTwentyFiveTilesBoundIncluded) {
    pt::note_death_site("Reed Marsh", 40.0, 40.0);
    struct Case {
        double x, y;
        bool near;
    } cases[] = {{40, 40, true}, {65, 65, true}, {15, 15, true}, {65.01, 40, false}, {40, 14.99, false}};
    for (const auto& c : cases) EXPECT_EQ(pt::near_death_site(c.x, c.y), c.near) << c.x << "," << c.y;
}

TEST_F(DeathTest, ASiteAppliesOnItsOwnMapOnAnUnknownMapAndAnEmptyKeyEverywhere) {
    pt::note_death_site("Reed Marsh", 40.0, 40.0);
    struct Case {
        const char* map;
        bool near;
    } cases[] = {{"Reed Marsh", true}, {"  REED marsh ", true}, {"", true}, {"Old Quarry", false}};
    for (const auto& c : cases) {
        shared_state::set_current_map(c.map);
        EXPECT_EQ(pt::near_death_site(40, 40), c.near) << c.map;
    }
    pt::note_death_site("", 40.0, 40.0);
    EXPECT_TRUE(pt::near_death_site(40, 40)) << "recorded without a map: applies on Old Quarry too";
}

TEST_F(DeathTest, SitesExpireAfterFifteenMinutesAndArePrunedByTheNextDeath) {
    pt::note_death_site("Reed Marsh", 40.0, 36.0);
    clock_->advance(600.0);
    pt::note_death_site("Reed Marsh", 100.0, 100.0);
    clock_->advance(600.0);
    EXPECT_FALSE(pt::near_death_site(40, 36));
    pt::note_death_site("Reed Marsh", 200.0, 200.0);
    EXPECT_EQ(pt::death_sites().size(), 2u);
    std::vector<std::string> expect = {
        "[hunt]  death site (40,36) on 'Reed Marsh' \u2014 avoiding mobs within 25 tiles for 15 minutes (1 active)",
        "[hunt]  death site (100,100) on 'Reed Marsh' \u2014 avoiding mobs within 25 tiles for 15 minutes (2 active)",
        "[hunt]  death site (200,200) on 'Reed Marsh' \u2014 avoiding mobs within 25 tiles for 15 minutes (2 active)",
    };
    EXPECT_EQ(console_lines(), expect);
}

TEST_F(DeathTest, ACoordinateThatIsNoNumberRecordsAndSaysNothing) {
    pt::note_death_site("Reed Marsh", "", "12");
    pt::note_death_site("Reed Marsh", "x", "12");
    EXPECT_TRUE(pt::death_sites().empty());
    EXPECT_TRUE(console_lines().empty());
    pt::note_death_site("Reed Marsh", "40", " 36.5 ");
    ASSERT_EQ(pt::death_sites().size(), 1u);
    EXPECT_EQ(pt::death_sites()[0].y, 36.5);
}

TEST_F(DeathTest, AMonstersTileIsProjectedUnroundedFromTheCharacter) {
    pt::note_death_site("", 40.0, 40.0);
    place(40, 40);
    EXPECT_FALSE(pt::mob_near_death_site(65400, 40000, 40000, 40000, 1000)) << "tile 65.4 is outside";
    EXPECT_TRUE(pt::mob_near_death_site(65000, 40000, 40000, 40000, 1000));
    EXPECT_FALSE(pt::mob_near_death_site(40000, 40000, 40000, 40000, 0)) << "no scale";
    place(0, 40);
    EXPECT_FALSE(pt::mob_near_death_site(40000, 40000, 40000, 40000, 1000)) << "no position";
}

TEST_F(DeathTest, TheDangerListNamesTheSpeciesSuppressedByTheDeathText) {
    struct Case {
        std::optional<const char*> setting;
        const char* death;
        std::vector<std::string> suppressed;
    } cases[] = {
        {std::nullopt, "You were killed by a VAMPIRE ELDER.", {"vampire elder"}},
        {" Bog Rat | Marsh Wisp |", "You were killed by Marsh Wisp and Bog Rat", {"bog rat", "marsh wisp"}},
        {"", "You were killed by Vampire Elder", {}},
        {"Rat", "You were killed by Bog Rats", {"rat"}},
        {std::nullopt, "", {}},
    };
    for (const auto& c : cases) {
        pt::reset_deaths_for_tests();
        console_.clear();
        corvel::testing::fresh_settings();
        if (c.setting) config::set("camp_danger_names", std::string(*c.setting));
        pt::note_killer_species(c.death);
        std::vector<std::string> lines;
        for (const auto& k : c.suppressed) {
            EXPECT_TRUE(pt::species_suppressed("Great " + k + " Spawn")) << c.death << " / " << k;
            lines.push_back("[hunt]  the death announcement names '" + k +
                            "' \u2014 not hunting that species for 15 minutes (self-defence unaffected)");
        }
        EXPECT_EQ(console_lines(), lines) << c.death;
    }
}

TEST_F(DeathTest, ASpeciesIsFreeAtItsExpiryAndASecondDeathRenewsIt) {
    pt::note_killer_species("killed by Vampire Elder");
    clock_->advance(300.0);
    pt::note_killer_species("killed by Vampire Elder");
    clock_->advance(899.0);
    EXPECT_TRUE(pt::species_suppressed("Vampire Elder"));
    EXPECT_FALSE(pt::species_suppressed("Vampire")) << "part of a key is no match";
    clock_->advance(1.0);
    EXPECT_FALSE(pt::species_suppressed("Vampire Elder"));
}

TEST_F(DeathTest, TheDeathLineItselfNamesTheKillerNotAChatLineThatCameAfterIt) {
    config::set("camp_danger_names", std::string("Vampire Elder|Bog Rat"));
    shared_state::set_current_map("Reed Marsh");
    place(40, 36);
    const std::string death = "You were killed by Vampire Elder";
    speech::dispatch("Wren: a Bog Rat got me too");  // arrives after the death line
    pt::note_death(death);
    EXPECT_TRUE(pt::species_suppressed("Vampire Elder"));
    EXPECT_FALSE(pt::species_suppressed("Bog Rat"));
    ASSERT_EQ(pt::death_sites().size(), 1u);
    EXPECT_EQ(pt::death_sites()[0].map_key, "reed marsh");
    EXPECT_EQ(pt::death_sites()[0].x, 40.0);
}

}  // namespace
}  // namespace corvel::testing
