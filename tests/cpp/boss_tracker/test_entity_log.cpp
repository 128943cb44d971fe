// The entity log: the per-entity lines, distances, the boss channel and the summary.
#include <algorithm>

#include "combat/combat.h"
#include "boss_fixture.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;
using Rec = bt::EntityRecord;

constexpr wire::WorldPos ME{0, 0};

Rec mob(std::string_view name, long long wx, long long hp = 100, std::optional<long long> id = std::nullopt) {
    return Rec{name, hp, wx, 0, std::nullopt, id};
}

class EntityLogTest : public BossTest {
protected:
    void check(const std::vector<Rec>& recs, std::optional<wire::WorldPos> self = ME,
               std::optional<double> scale = 1000.0) {
        bt::check_entities(recs, self, scale);
    }
    Lines summaries() const { return lines_with("entity", "in vision now"); }
    Lines entity_lines() const { return lines_with("entity", "in vision: "); }
};

TEST_F(EntityLogTest, EachNamedEntityGetsALineWithWhatTheRecordHolds) {
    struct Case {
        Rec rec;
        std::optional<double> scale;
        std::optional<wire::WorldPos> self;
        std::string line;
    } cases[] = {
        {Rec{"Cave Bat", 1200, 7000, 0, std::nullopt, -512}, 1000.0, ME, "in vision: 'Cave Bat' hp=1200 id=-512 7 tiles"},
        {Rec{"Iron Chest", std::nullopt, 3000, 0, 5, 77}, 1000.0, ME, "in vision: 'Iron Chest' hp=None class=5 id=77 3 tiles"},
        {Rec{"Ogre", 5, 9000, 0, std::nullopt, std::nullopt}, std::nullopt, ME, "in vision: 'Ogre' hp=5 5 tiles"},
        {Rec{"Troll", 5, 9000, 0, std::nullopt, std::nullopt}, 1000.0, ME, "in vision: 'Troll' hp=5 9 tiles"},
        {Rec{"Imp", 5, 2500, 0, std::nullopt, std::nullopt}, 1000.0, ME, "in vision: 'Imp' hp=5 2 tiles"},
        {Rec{"Ghoul", 5, 9000, 0, std::nullopt, std::nullopt}, 0.0, ME, "in vision: 'Ghoul' hp=5 5 tiles"},
        {Rec{"Wisp", 5, 9000, 0, std::nullopt, std::nullopt}, 1000.0, std::nullopt, "in vision: 'Wisp' hp=5 ? tiles"},
        {Rec{"Shade", 5, std::nullopt, 0, std::nullopt, std::nullopt}, 1000.0, ME, "in vision: 'Shade' hp=5 ? tiles"},
        {Rec{"it's", 5, 0, 0, std::nullopt, std::nullopt}, 1000.0, ME, "in vision: \"it's\" hp=5 0 tiles"},
    };
    Lines want;
    for (const auto& c : cases) {
        bt::check_entities(std::vector<Rec>{c.rec}, c.self, c.scale);
        want.push_back(c.line);
    }
    EXPECT_EQ(entity_lines(), want);
}

TEST_F(EntityLogTest, OneNameIsLoggedOnceEveryTwoMinutesWhateverItsCase) {
    check({mob("Wolf", 5000), mob("wolf", 8000)});
    clock_->advance(119.0);
    check({mob("WOLF", 5000)});
    clock_->advance(1.0);
    check({mob("Wolf", 5000)});
    EXPECT_EQ(entity_lines(), (Lines{"in vision: 'Wolf' hp=100 5 tiles", "in vision: 'Wolf' hp=100 5 tiles  (+2 more in 120s)"}));
}

TEST_F(EntityLogTest, ALineTellsTheRecordAsItIsNowWhereverItStands) {
    check({mob("Wolf", 5000, 100), mob("Ogre", 9000)});
    clock_->advance(1.0);
    check({mob("Wolf", 5000, 90), mob("Ogre", 9000)});   // the same places, Wolf hurt
    clock_->advance(1.0);
    check({mob("Ogre", 6000), mob("Wolf", 5000, 90)});   // the places swapped
    clock_->advance(120.0);
    check({mob("Wolf", 7000, 80), mob("Ogre", 6000)});
    EXPECT_EQ(entity_lines(), (Lines{"in vision: 'Wolf' hp=100 5 tiles", "in vision: 'Ogre' hp=100 9 tiles",
                                     "in vision: 'Wolf' hp=80 7 tiles  (+2 more in 122s)",
                                     "in vision: 'Ogre' hp=100 6 tiles  (+2 more in 122s)"}));
    // Two of one name in a scan: the flush writes the last one's line, not the first's.
    clock_->advance(1.0);
    check({mob("Wolf", 2000, 70), mob("Wolf", 3000, 60)});
    logger::flush();
    const Lines got = entity_lines();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], "in vision: 'Wolf' hp=60 3 tiles  (+2 more in 1.0s)");
}

TEST_F(EntityLogTest, ARecordAtTheSamePlaceGetsItsWholeLineAsItIsNowWhileTheCharacterWalks) {
    // One record at the first place of every scan; each scan is more than two minutes after the one
    // before, so each writes its line.
    struct Step {
        Rec rec;
        std::optional<wire::WorldPos> self;
        std::string line;
    } steps[] = {
        {mob("Wolf", 5000), ME, "in vision: 'Wolf' hp=100 5 tiles"},
        {mob("Wolf", 5000), wire::WorldPos{-7000, 0}, "in vision: 'Wolf' hp=100 12 tiles"},
        {mob("Wolf", 5000), wire::WorldPos{4000, 0}, "in vision: 'Wolf' hp=100 1 tiles"},
        {mob("Wolf", 5000), std::nullopt, "in vision: 'Wolf' hp=100 ? tiles"},
        {mob("Wolf", 5000), wire::WorldPos{-95000, 0}, "in vision: 'Wolf' hp=100 100 tiles"},
        {mob("Wolf", 5000, 90), wire::WorldPos{-95000, 0}, "in vision: 'Wolf' hp=90 100 tiles"},
        {mob("Wolf", 5000, 90, -3), ME, "in vision: 'Wolf' hp=90 id=-3 5 tiles"},
        {Rec{"Wolf", std::nullopt, 5000, 0, 4, -3}, ME, "in vision: 'Wolf' hp=None class=4 id=-3 5 tiles"},
        {Rec{"Wolf", std::nullopt, 5000, 0, 4, -3}, wire::WorldPos{3000, 0}, "in vision: 'Wolf' hp=None class=4 id=-3 2 tiles"},
        {mob("Wolf", 5000), wire::WorldPos{3000, 0}, "in vision: 'Wolf' hp=100 2 tiles"},
    };
    Lines want;
    for (const auto& s : steps) {
        check({s.rec}, s.self);
        clock_->advance(121.0);
        want.push_back(s.line);
    }
    EXPECT_EQ(entity_lines(), want);
}

TEST_F(EntityLogTest, TheScanHarvestsExactlyThePlayersCombatFindsInTheNames) {
    const std::vector<std::string> names = {"Wolf belongs to Rook", "Cat BELONGS TO Mira ", "Hawk belongs  to  Ilse",
                                            "Owl belong\u017f to Kai", "Fox BeLoNgS tO Ada", "Bat of Pell",
                                            "belongs to", "Bear", "Imp beLongs to \u00c9lan"};
    combat::reset_player_names();
    combat::note_entity_names(names);
    auto want = combat::player_names();
    std::sort(want.begin(), want.end());
    ASSERT_GE(want.size(), 4u) << "the names must hold owners to harvest";
    combat::reset_player_names();
    std::vector<Rec> recs;
    for (const auto& n : names) recs.push_back(mob(n, 1000));
    check(recs);
    auto got = combat::player_names();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    combat::reset_player_names();
}

TEST_F(EntityLogTest, TheSummaryCountsNamesExactlyWithTheNearestDistance) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        std::string line;
    } cases[] = {
        {"nothing", {}, "in vision now (0): nothing"},
        {"blank names take no part", {mob("   ", 5000), mob("Elk", 1000)}, "in vision now (1): Elk (1 tiles)"},
        {"counted with the nearest",
         {mob("Cave Bat", 8000), mob("Stone Warden", 9000), mob("Cave Bat", 5000), mob("Cave Bat", 6000)},
         "in vision now (4): Cave Bat x3 (nearest 5 tiles); Stone Warden (9 tiles)"},
        {"case makes two names, code-point order", {mob("wolf", 2000), mob("Wolf", 3000)},
         "in vision now (2): Wolf (3 tiles); wolf (2 tiles)"},
        {"an unknown distance never wins", {Rec{"Imp", 1, std::nullopt, 0, {}, {}}, mob("Imp", 4000)},
         "in vision now (2): Imp x2 (nearest 4 tiles)"},
        {"no distance at all", {Rec{"Imp", 1, std::nullopt, 0, {}, {}}}, "in vision now (1): Imp (? tiles)"},
        {"a line break cannot forge a line", {mob("Bat\n[boss]  BOSS SIGHTED", 2000)},
         "in vision now (1): Bat\\n[boss]  BOSS SIGHTED (2 tiles)"},
    };
    Lines want;
    for (const auto& c : cases) {
        clock_->advance(61.0);
        check(c.recs);
        want.push_back(c.line);
    }
    EXPECT_EQ(summaries(), want);
    EXPECT_TRUE(lines("boss").empty());
}

TEST_F(EntityLogTest, ASummaryNeedsMoreThanAMinuteAndAnUnchangedOneWaitsTenMinutes) {
    check({mob("Wolf", 5000)});
    const double first = clock::monotonic();
    clock_->advance(60.0);
    check({mob("Ogre", 5000)});  // exactly a minute: none built
    EXPECT_EQ(bt::detail::last_summary_time(), first);
    clock_->advance(0.1);
    check({mob("Wolf", 5000)});  // built, but the same body as the last one written
    clock_->advance(61.0);
    check({mob("Ogre", 5000)});
    // The unchanged summary was built and offered: the logger counts it on the next line it writes.
    EXPECT_EQ(summaries(),
              (Lines{"in vision now (1): Wolf (5 tiles)", "in vision now (1): Ogre (5 tiles)  (+1 unchanged in 121s)"}));
}

TEST_F(EntityLogTest, TheArmedBossInViewIsReportedWithItsHpAndDistance) {
    check({mob("Stone Warden", 7000, 1200)});
    EXPECT_FALSE(bt::boss_active());
    bt::enable("stone warden");
    check({mob("Wolf", 2000), mob(" Stone Warden ", 7000, 1200)});
    ASSERT_TRUE(wait_cut());
    EXPECT_TRUE(bt::boss_active());
    EXPECT_EQ(bt::boss_last_distance(), 7.0);
    EXPECT_EQ(lines_with("boss", "BOSS SIGHTED"),
              (Lines{"BOSS SIGHTED via entity scan: 'stone warden' hp=1200 7 tiles \u2014 the script must LEAVE this map now"}));
}

TEST_F(EntityLogTest, ResetStartsTheSummaryClockAfresh) {
    check({mob("Wolf", 5000)});
    bt::reset();
    EXPECT_EQ(bt::detail::last_summary_time(), 0.0);
    check({mob("Ogre", 5000)});
    EXPECT_EQ(summaries().size(), 2u);
}

TEST_F(EntityLogTest, ASnapshotGivesItsMonstersOthersAndChestsOnlyWhenAsked) {
    wire::EntitySnapshot snap;
    snap.mobs.push_back({-9, 300, 1, 2, "Wolf"});
    snap.others.push_back({44, 3, 10, 5, 6, "Pet of Rook"});
    snap.chests.push_back({77, 7, 8, "Iron Chest", 5});
    const auto without = bt::records_of(snap, false);
    ASSERT_EQ(without.size(), 2u);
    EXPECT_EQ(without[0].name, "Wolf");
    EXPECT_EQ(without[0].f, std::nullopt);
    EXPECT_EQ(without[1].f, 3);
    const auto with = bt::records_of(snap, true);
    ASSERT_EQ(with.size(), 3u);
    EXPECT_EQ(with[2].hp, std::nullopt);
    EXPECT_EQ(with[2].f, 5);
}

}  // namespace
}  // namespace corvel::testing
