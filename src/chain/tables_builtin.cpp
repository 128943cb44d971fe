// The four chains the module ships: SOUTHERN, CENTRAL_CHAIN, CARTER_CHAIN and SKELETON_CHAIN.
#include <string>
#include <utility>

#include "chain/table.h"

namespace corvel::chain {

namespace {

KeywordSet city_keywords(long long sx, long long sy, std::string pharmacy, long long px, long long py,
                         std::string grocer, long long gx, long long gy) {
    return {{"storage_x", sx},
            {"storage_y", sy},
            {"storage_npc", std::string("Ansible Space-Time Storehouse")},
            {"pharmacy_x", px},
            {"pharmacy_y", py},
            {"pharmacy_npc", std::move(pharmacy)},
            {"grocer_x", gx},
            {"grocer_y", gy},
            {"grocer_npc", std::move(grocer)}};
}

KeywordSet fertile_keywords() { return city_keywords(66, 130, "Apothecary Zoma", 85, 113, "Grocer Henry", 107, 113); }
KeywordSet central_keywords() {
    return city_keywords(203, 197, "Apothecary Phillips", 179, 218, "Grocer John", 162, 218);
}
KeywordSet high_keywords() { return city_keywords(68, 167, "Potion Merchant Magnus", 45, 142, "Grocer Sam", 29, 142); }
KeywordSet black_keywords() {
    return city_keywords(232, 233, "Potion Merchant Leisa", 207, 242, "Grocer Morabi", 185, 242);
}

const std::vector<TilePos>& marion_circuit() {
    static const auto& pts = *new std::vector<TilePos>{
        {40, 95},   {150, 95},  {250, 95},  {360, 95},  {360, 355}, {250, 355}, {150, 355}, {40, 355},  {40, 225},
        {150, 225}, {250, 225}, {360, 225}, {95, 160},  {200, 160}, {305, 160}, {305, 290}, {200, 290}, {95, 290}};
    return pts;
}

ChainTable build_southern() {
    ChainTable t;
    t.hub = FERTILE;
    t.ids = {{{FERTILE, 1061}, {POLSON, 5141}, {SAILING, 5143}, {MARION, 5261}, {FINGER, 5262}, {REEF, 5264},
              {UNDERWATER, 5361}}};
    ChainRoutes r;
    r.by_target[POLSON] = {FERTILE, POLSON};
    r.by_target[MARION] = {FERTILE, POLSON, SAILING, MARION};
    r.by_target[FINGER] = {FERTILE, POLSON, SAILING, MARION, FINGER};
    r.by_target[UNDERWATER] = {FERTILE, POLSON, SAILING, MARION, REEF, UNDERWATER};
    t.routes = std::move(r);
    t.exits = std::map<MapPair, ChainExit>{
        {{FERTILE, POLSON}, {312, 297, "south"}},   {{POLSON, FERTILE}, {5, 4, "north"}},
        {{POLSON, SAILING}, {28, 398, "south"}},    {{SAILING, POLSON}, {25, 4, "north"}},
        {{SAILING, MARION}, {25, 97, "south"}},     {{MARION, SAILING}, {394, 4, "north"}},
        {{MARION, FINGER}, {384, 397, "south"}},    {{FINGER, MARION}, {6, 4, "north"}},
        {{MARION, REEF}, {4, 397, "west"}},         {{REEF, MARION}, {97, 5, "east"}},
        {{REEF, UNDERWATER}, {97, 90, "east"}},     {{UNDERWATER, REEF}, {4, 393, "west"}},
    };
    t.passages[{REEF, UNDERWATER}] = {{72, 5}, {72, 33}, {43, 33}, {43, 61}, {69, 61}, {69, 89}};
    t.passages[{REEF, MARION}] = {{69, 89}, {69, 61}, {43, 61}, {43, 33}, {72, 33}, {72, 5}};
    t.restock = RestockSpec{fertile_keywords(), {}};
    t.bounds = std::map<MapName, TileRect>{{POLSON, {10, 385, 10, 385}},
                                           {MARION, {15, 380, 15, 380}},
                                           {FINGER, {4, 190, 4, 197}},
                                           {UNDERWATER, {4, 397, 4, 397}}};
    t.patrol_points[POLSON] = {{45, 45},   {150, 45},  {150, 150}, {250, 150}, {250, 45},  {353, 45},
                               {353, 150}, {353, 250}, {353, 353}, {250, 353}, {250, 250}, {150, 250},
                               {150, 353}, {45, 353},  {45, 250},  {45, 150}};
    t.patrol_points[MARION] = marion_circuit();
    t.patrol_points[FINGER] = {{6, 37},    {107, 37},  {107, 5},  {152, 5},   {152, 24},  {195, 24},
                               {195, 66},  {94, 66},   {94, 117}, {44, 117},  {44, 167},  {94, 167},
                               {94, 138},  {135, 138}, {135, 184}, {185, 184}, {185, 155}};
    std::vector<TilePos> underwater = marion_circuit();
    underwater[0] = {40, 101};
    underwater[7] = {30, 355};
    t.patrol_points[UNDERWATER] = std::move(underwater);
    t.ping_pong[FINGER] = true;
    t.same_name[REEF] = {MARION, reef_cave_test};
    t.same_name[MARION] = {MARION, marion_sea_test};
    t.wall_aliases = {{REEF, "5264 Marion Sea.wall"}};
    t.exit_regions = {{POLSON, {{389, 400, 392, 400}}},
                      {FINGER, {{193, 202, 150, 160}}},
                      {UNDERWATER, {{195, 206, 11, 18}, {392, 400, 389, 399}}},
                      {MARION, {{0, 6, 392, 400}}}};
    t.monsters[POLSON] = {"Piedbald mosquito", "slobber", "Purple Toad", "green bullfrog", "black leech", "Mud Slime",
                          "Mud King", "dancer"};
    t.monsters[MARION] = {"green turtle", "black fur seal", "grey sea lion", "plesiosaur",
                          "spotted seal", "killer whale", "demonized killer whale"};
    t.monsters[UNDERWATER] = {"ghost jellyfish", "bubble fish", "sun starfish", "Pineapple Sea Urchin", "beak shark",
                              "demonized Water Elf", "Water elf", "palermho", "manulcat", "Gordo"};
    return t;
}

std::vector<TileRect> wolf_exit_regions() {
    return {{3, 12, 2, 3}, {398, 399, 3, 8}, {398, 399, 196, 205}, {389, 399, 398, 399}};
}
std::vector<TileRect> carter_exit_regions() { return {{2, 3, 393, 398}, {389, 398, 2, 3}}; }
std::map<MapPair, std::vector<TilePos>> prairie_staging() {
    return {{{WOLF, CARTER}, {{394, 360}}}, {{WOLF, FERTILE}, {{300, 300}, {391, 397}}}};
}

ChainTable build_central() {
    ChainTable t;
    t.hub = CENTRAL;
    t.ids = {{{CENTRAL, 1041}, {TAKAMA, 5601}, {WOLF, 5121}, {CARTER, 5181}, {MARIO, 1021}, {FERTILE, 1061}}};
    ChainRoutes r;
    r.by_target[TAKAMA] = {CENTRAL, TAKAMA};
    r.by_target[WOLF] = {CENTRAL, WOLF};
    t.routes = std::move(r);
    t.exits = std::map<MapPair, ChainExit>{
        {{CENTRAL, TAKAMA}, {48, 4, "north"}},   {{TAKAMA, CENTRAL}, {395, 397, "south"}},
        {{CENTRAL, WOLF}, {352, 397, "south"}},  {{WOLF, CENTRAL}, {4, 4, "north"}},
        {{WOLF, CARTER}, {397, 6, "east"}},      {{CARTER, WOLF}, {4, 395, "west"}},
        {{WOLF, FERTILE}, {392, 397, "south"}},  {{FERTILE, WOLF}, {18, 4, "north"}},
    };
    t.staging = prairie_staging();
    t.restock = RestockSpec{central_keywords(), {}};
    t.bounds = std::map<MapName, TileRect>{
        {TAKAMA, {4, 397, 4, 397}}, {WOLF, {4, 397, 4, 397}}, {CARTER, {4, 397, 4, 397}}};
    t.patrol_points[WOLF] = prairie_plain_patrol();
    t.patrol_points[CARTER] = prairie_plain_patrol();
    t.exit_regions = {{TAKAMA, {{101, 110, 2, 3}, {2, 3, 393, 398}, {389, 399, 399, 400}}},
                      {WOLF, wolf_exit_regions()},
                      {CARTER, carter_exit_regions()}};
    t.monsters[WOLF] = {"seducing fox",   "Sabertooth wolf", "red armored Cow",
                        "Bloodfang Wolf", "black jackal",    "white giant wolf"};
    t.monsters[CARTER] = {"striped tiger", "Blood Claw Cat", "golden lion", "Lynx", "Leopard"};
    return t;
}

ChainTable build_carter(const ChainTable& central) {
    ChainTable t;
    t.hub = FERTILE;
    t.ids = {{{FERTILE, 1061}, {WOLF, 5121}, {CARTER, 5181}}};
    ChainRoutes r;
    r.by_target[CARTER] = {FERTILE, WOLF, CARTER};
    t.routes = std::move(r);
    t.exits = std::map<MapPair, ChainExit>{
        {{FERTILE, WOLF}, {18, 4, "north"}},
        {{WOLF, FERTILE}, {392, 397, "south"}},
        {{WOLF, CARTER}, {397, 6, "east"}},
        {{CARTER, WOLF}, {4, 395, "west"}},
    };
    t.staging = prairie_staging();
    t.restock = RestockSpec{fertile_keywords(), {}};
    t.bounds = std::map<MapName, TileRect>{{CARTER, {4, 397, 4, 397}}};
    t.patrol_points[CARTER] = prairie_plain_patrol();
    t.exit_regions = {{CARTER, carter_exit_regions()}, {WOLF, wolf_exit_regions()}};
    // The same species as CENTRAL_CHAIN's Carter Plain, taken from it so the two never drift apart.
    t.monsters[CARTER] = central.monsters.at(CARTER);
    return t;
}

ChainTable build_skeleton() {
    ChainTable t;
    t.hubs = {HIGH, BLACK};
    t.ids = {{{HIGH, 1121}, {BLACK, 1181}, {SKELETON, 5321}}};
    ChainRoutes r;
    r.by_hub_target[{HIGH, SKELETON}] = {HIGH, SKELETON};
    r.by_hub_target[{BLACK, SKELETON}] = {BLACK, SKELETON};
    t.routes = std::move(r);
    t.exits = std::map<MapPair, ChainExit>{
        {{HIGH, SKELETON}, {340, 4, "north"}},
        {{SKELETON, HIGH}, {235, 497, "south"}},
        {{BLACK, SKELETON}, {225, 297, "south"}},
        {{SKELETON, BLACK}, {15, 4, "north"}},
    };
    t.restock = RestockSpec{{}, {{HIGH, high_keywords()}, {BLACK, black_keywords()}}};
    t.bounds = std::map<MapName, TileRect>{{SKELETON, {4, 496, 4, 496}}};
    t.exit_regions = {{SKELETON, {{233, 238, 494, 500}, {11, 18, 0, 6}, {45, 51, 191, 202}, {250, 256, 191, 202}}}};
    t.monsters[SKELETON] = {"golden skull", "Skeleton Knifeman", "Blood Skull", "Skeleton Archer", "Skeleton Knight"};
    return t;
}

}  // namespace

const std::vector<TilePos>& prairie_plain_patrol() { return marion_circuit(); }

std::shared_ptr<const ChainTable> southern() {
    static const auto& t = *new std::shared_ptr<const ChainTable>(std::make_shared<ChainTable>(build_southern()));
    return t;
}
std::shared_ptr<const ChainTable> central_chain() {
    static const auto& t = *new std::shared_ptr<const ChainTable>(std::make_shared<ChainTable>(build_central()));
    return t;
}
std::shared_ptr<const ChainTable> carter_chain() {
    static const auto& t =
        *new std::shared_ptr<const ChainTable>(std::make_shared<ChainTable>(build_carter(*central_chain())));
    return t;
}
std::shared_ptr<const ChainTable> skeleton_chain() {
    static const auto& t = *new std::shared_ptr<const ChainTable>(std::make_shared<ChainTable>(build_skeleton()));
    return t;
}

}  // namespace corvel::chain
