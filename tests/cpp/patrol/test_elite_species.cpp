// Elite tagging (markers, remembered species, elite ground against ordinary ground), learning from
// sightings (distance, spot cells, promotion), the file as read and as written, the save gap and the
// flush that keeps a species learned just before the end.
#include <fstream>

#include "patrol/elite_species.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class EliteTest : public VisionTest {
protected:
    void SetUp() override {
        VisionTest::SetUp();
        write("index.json", R"({"by_name": {"reed marsh": 101}, "by_id": {"101": "101 Reed Marsh.wall"}})");
        write("spawn_zones.json", R"({"101": [{"type": "elite", "x1": 110, "x2": 120, "y1": 90, "y2": 110},
                                              {"type": "super", "x1": 60, "x2": 80, "y1": 90, "y2": 110},
                                              {"type": "normal", "x1": 70, "x2": 80, "y1": 90, "y2": 110},
                                              {"type": "boss", "x1": 130, "x2": 140, "y1": 90, "y2": 110}]})");
        write("elite_species.json", R"({"species": ["Great Ape"]})");
    }

    // A monster standing on tile (tx, ty) while the character is on (100, 100) at world (100000, 100000).
    wire::MobEntry& mob_at(const char* name, double tx, double ty) {
        mobs_.push_back(std::make_unique<wire::MobEntry>(wire::MobEntry{
            .id = -static_cast<long long>(mobs_.size()) - 1, .hp = 50, .wx = static_cast<long long>(100000 + (tx - 100) * 1000),
            .wy = static_cast<long long>(100000 + (ty - 100) * 1000), .name = name}));
        return *mobs_.back();
    }

    bool tagged(const char* name, double tx, double ty, std::optional<double> d = std::nullopt) {
        std::vector<pt::HuntCandidate> c{{.mob = &mob_at(name, tx, ty), .d = d}};
        pt::tag_elite_candidates(c, 100, 100, 100000, 100000, 1000, "Reed Marsh");
        return c[0].elite;
    }

    void sight(const char* name, double tx, double ty, std::optional<double> d = 20.0) { tagged(name, tx, ty, d); }

    std::optional<std::string> elite_file() { return files::try_read_bytes(map_dir_ / "elite_species.json"); }

    std::vector<std::unique_ptr<wire::MobEntry>> mobs_;
};

TEST_F(EliteTest, ACandidateIsEliteByMarkerBySpeciesOrByStandingOnEliteGroundOnly) {
    struct Case {
        const char* name;
        double tx, ty;
        bool elite;
    } cases[] = {
        {"Demonized Bog Rat", 0.5, 0.5, true},          // the marker, anywhere
        {"Young GREAT APE cub", 0.5, 0.5, true},       // a remembered species inside a longer name
        {"Bog Rat", 115, 100, true},                   // on elite ground
        {"Bog Rat", 109.5, 100, true},                 // half a tile outside it: the one-tile widening
        {"Bog Rat", 108.9, 100, false},
        {"Bog Rat", 65, 100, true},                    // super ground alone
        {"Bog Rat", 75, 100, false},                   // super, but also normal
        {"Bog Rat", 80.5, 100, true},                  // half a tile past the normal one: not in it
        {"Bog Rat", 135, 100, false},                  // boss ground never counts
    };
    for (const auto& c : cases) EXPECT_EQ(tagged(c.name, c.tx, c.ty), c.elite) << c.name << " at " << c.tx;
}

TEST_F(EliteTest, TheMarkersSettingReplacesTheDefaultAndPriorityOffMarksNothing) {
    config::set("elite_name_markers", std::string(" Dread | "));
    EXPECT_TRUE(tagged("DREADful Wisp", 0.5, 0.5));
    EXPECT_FALSE(tagged("Demonized Wisp", 0.5, 0.5));
    config::set("elite_priority", std::string("off"));
    config::set("elite_species_learn", std::string("on"));
    EXPECT_FALSE(tagged("Dread Wisp", 115, 100));
    EXPECT_FALSE(tagged("Great Ape", 115, 100));
    for (double x : {111.0, 115.0, 119.0}) sight("Bog Rat", x, 100);
    for (double y : {91.0, 109.0}) sight("Bog Rat", 115, y);
    EXPECT_EQ(pt::elite_species(), std::set<std::string>{"great ape"}) << "no sighting is counted";
}

TEST_F(EliteTest, SightingsCountOnlyBeyondTwelveTilesOrWithoutADistance) {
    config::set("elite_species_learn", std::string("on"));
    struct Case {
        std::optional<double> d;
        bool promoted;
    } cases[] = {{11.0, false}, {12.0, false}, {12.5, true}, {std::nullopt, true}};
    for (const auto& c : cases) {
        pt::detail::reset_elite_for_tests();
        // Cells (9, 8), (9, 8), (9, 9): three sightings in two cells, enough when they count.
        sight("Bog Rat", 111, 100, c.d);
        sight("Bog Rat", 111, 100, c.d);
        sight("Bog Rat", 115, 109, c.d);
        EXPECT_EQ(pt::elite_species().count("bog rat") == 1, c.promoted) << c.d.value_or(-1);
    }
}

TEST_F(EliteTest, PromotionNeedsThreeSightingsInTwoSpotCells) {
    config::set("elite_species_learn", std::string("on"));
    for (double x : {5.0, 6.0, 7.0}) pt::note_elite_species("Marsh Wisp", x, 50);
    EXPECT_EQ(pt::elite_species().count("marsh wisp"), 0u) << "three sightings in cell 0";
    pt::note_elite_species("Marsh Wisp", 11.9, 50);
    EXPECT_EQ(pt::elite_species().count("marsh wisp"), 0u) << "11.9 is still cell 0";
    pt::note_elite_species("Marsh Wisp", 12, 50);
    EXPECT_EQ(pt::elite_species().count("marsh wisp"), 1u);
    EXPECT_EQ(console_lines(), std::vector<std::string>{
                                   "[hunt]  NEW elite species learned from its spawn ground: 'marsh wisp' \u2014 "
                                   "preferred on every map from now on"});
    pt::detail::reset_elite_for_tests();
    pt::note_elite_species("Ash Crow", 5, 5);
    pt::note_elite_species("Ash Crow", 13, 5);
    EXPECT_EQ(pt::elite_species().count("ash crow"), 0u) << "two cells but two sightings";
    pt::note_elite_species("Ash Crow", 13, 5);
    EXPECT_EQ(pt::elite_species().count("ash crow"), 1u);
}

TEST_F(EliteTest, WithLearningOffNothingIsCountedOrWritten) {
    const auto before = elite_file();
    for (double x : {0.0, 20.0, 40.0, 60.0}) pt::note_elite_species("Marsh Wisp", x, 0);
    EXPECT_EQ(pt::elite_species(), std::set<std::string>{"great ape"});
    pt::flush_elite_species();
    EXPECT_EQ(elite_file(), before);
}

TEST_F(EliteTest, TheFirstSaveWritesTheWholeMemorySortedExactlyInTheFilesLayout) {
    std::error_code ec;
    fs::remove(map_dir_ / "elite_species.json", ec);
    config::set("elite_species_learn", std::string("on"));
    for (const char* name : {"Marsh Wisp", "\xc3\x96lgeist"})
        for (double x : {0.0, 20.0, 40.0}) pt::note_elite_species(name, x, 0);
    pt::flush_elite_species();
    const auto expected = files::read_bytes(fs::path(CORVEL_SOURCE_DIR) / "tests/cpp/patrol/data/elite_species_written.json");
    EXPECT_EQ(elite_file(), expected);
    EXPECT_EQ(pt::elite_file_text({}), "{\n \"species\": []\n}");
}

TEST_F(EliteTest, ASpeciesLearnedWithinAMinuteOfTheLastSaveWaitsAndTheExitFlushWritesIt) {
    config::set("elite_species_learn", std::string("on"));
    for (double x : {0.0, 20.0, 40.0}) pt::note_elite_species("Marsh Wisp", x, 0);
    EXPECT_EQ(elite_file(), pt::elite_file_text({"great ape", "marsh wisp"}));
    clock_->advance(10.0);
    for (double x : {0.0, 20.0, 40.0}) pt::note_elite_species("Ash Crow", x, 0);
    EXPECT_EQ(elite_file(), pt::elite_file_text({"great ape", "marsh wisp"})) << "held back by the one-minute gap";
    pt::flush_elite_species();
    EXPECT_EQ(elite_file(), pt::elite_file_text({"ash crow", "great ape", "marsh wisp"}));
    write("elite_species.json", "changed by hand");
    pt::flush_elite_species();
    EXPECT_EQ(elite_file(), "changed by hand") << "nothing pending: nothing written";
}

TEST_F(EliteTest, TheFileIsReadTrimmedAndLowerCasedAndAnUnreadableOneGivesTheSeed) {
    struct Case {
        const char* bytes;
        std::set<std::string> memory;
    } cases[] = {
        {R"({"species": ["  Great APE ", "   ", null, false, 0, "", "Marsh Wisp"], "other": 1})", {"great ape", "marsh wisp"}},
        {R"({"kinds": ["Marsh Wisp"]})", {}},
        {R"({"species": "Marsh Wisp"})", {}},
        {R"(["Marsh Wisp"])", {"great ape"}},
        {"{broken", {"great ape"}},
    };
    for (const auto& c : cases) {
        pt::detail::reset_elite_for_tests();
        write("elite_species.json", c.bytes);
        EXPECT_EQ(pt::elite_species(), c.memory) << c.bytes;
    }
}

TEST_F(EliteTest, ADamagedFileKeepsWhatItStillGivesBesideTheSeedSaysSoOnceAndIsKeptBeforeTheNextSave) {
    const std::string damaged = R"({"species": ["Bog Rat", "Marsh Wisp", "Ash Crow", "Reed Toad", "Old Bo)";  // cut off
    write("elite_species.json", damaged);
    const std::set<std::string> kept{"ash crow", "bog rat", "great ape", "marsh wisp", "reed toad"};
    EXPECT_EQ(pt::elite_species(), kept);
    EXPECT_EQ(pt::elite_species(), kept);
    const auto lines = console_lines();
    ASSERT_EQ(lines.size(), 1u) << console_.text();
    EXPECT_TRUE(lines[0].starts_with("[hunt]  elite species memory " + text::repr((map_dir_ / "elite_species.json").string()) +
                                     " is damaged (")) << lines[0];
    EXPECT_EQ(elite_file(), damaged) << "nothing is written before a save";

    config::set("elite_species_learn", std::string("on"));
    for (double x : {0.0, 20.0, 40.0}) pt::note_elite_species("Dune Crab", x, 0);
    const fs::path aside = map_dir_ / "elite_species.json.broken";
    EXPECT_EQ(files::try_read_bytes(aside), damaged);
    auto learned = kept;
    learned.insert("dune crab");
    EXPECT_EQ(elite_file(), pt::elite_file_text(learned));
    ASSERT_FALSE(console_lines().empty());
    EXPECT_EQ(console_lines().back(), "[hunt]  damaged elite species memory kept as " + text::repr(aside.string()));

    pt::detail::reset_elite_for_tests();  // a later process meets a damaged file again: both copies stay
    write("elite_species.json", "{\"species\": [\"Sand Wyrm\"");
    EXPECT_EQ(pt::elite_species(), (std::set<std::string>{"great ape", "sand wyrm"}));
    for (double x : {0.0, 20.0, 40.0}) pt::note_elite_species("Dune Crab", x, 0);
    EXPECT_EQ(files::try_read_bytes(aside), damaged);
    EXPECT_EQ(files::try_read_bytes(map_dir_ / "elite_species.json.broken.2"), "{\"species\": [\"Sand Wyrm\"");
}

TEST_F(EliteTest, EveryKindOfDamageIsSaidOnceAndAFileThatReadsIsNever) {
    struct Case {
        std::string bytes;
        bool damaged;
    } cases[] = {
        {R"({"species": ["Marsh Wisp"]})", false},
        {R"({"species": "Marsh Wisp"})", false},  // a shape that reads: no list, no names
        {"{\"species\": [\"W\xff\"]}", true},     // not UTF-8
        {R"(["Marsh Wisp"])", true},
        {"", true},
        {R"({"species": )" + std::string(20000, '[') + std::string(20000, ']') + "}", true},  // once overflowed the stack
        {R"({"species": ["Marsh Wisp", 1e400]})", false},  // a number no double holds: no name, the rest read
    };
    for (const auto& c : cases) {
        pt::detail::reset_elite_for_tests();
        console_.clear();
        write("elite_species.json", c.bytes);
        pt::elite_species();
        EXPECT_EQ(console_lines().size(), c.damaged ? 1u : 0u) << c.bytes.substr(0, 40);
    }
    pt::detail::reset_elite_for_tests();
    console_.clear();
    std::error_code ec;
    fs::remove(map_dir_ / "elite_species.json", ec);
    EXPECT_EQ(pt::elite_species(), std::set<std::string>{"great ape"});
    EXPECT_TRUE(console_lines().empty()) << "a missing file is no damage";
}

TEST_F(EliteTest, ASightingAtATileBeyondAnyMapCountsNothing) {
    config::set("elite_species_learn", std::string("on"));
    for (double x : {1e300, -1e300, 3e9, 9.3e18}) pt::note_elite_species("Marsh Wisp", x, 0);
    pt::note_elite_species("Marsh Wisp", 0, 0);
    pt::note_elite_species("Marsh Wisp", 20, 0);
    EXPECT_EQ(pt::elite_species().count("marsh wisp"), 0u) << "only two sightings counted";
}

}  // namespace
}  // namespace corvel::testing
