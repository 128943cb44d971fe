#pragma once
// The lines of a normal farming run, for the dispatch benchmarks. The practice world's farm (Old
// Quarry, bench/bench_farm.py) spoke 547 lines in three minutes of farming with 20 kills: 392 target
// lines ("Quarry Mite;71 Health Percentage;6 Yard"), 146 HP replies ("812; 0"), a few pickups, chest
// and position lines. The game itself adds a line for each swing that lands and each bite taken; of
// a generous share is taken here: of 14 swings 2 are critical hits and 1 is dodged ("Dodge"), of 12
// bites 1 is dodged ("Dodged attack"). So a run's 100 lines hold, in a fixed shuffled order:
//
//   38 target lines, 16 HP replies, 11 hits dealt, 11 hits taken, 2 critical hits, 1 "Dodge",
//   1 "Dodged attack", and 20 of the rest (position and stat replies, pickups, potions, chat, a chest,
//   a boss sighting, a damage warning, a bar switch, one balance line).
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvel_bench {

struct LineShape {
    const char* text;  // "{}" takes a number that changes from line to line
    int per_hundred;
    bool proc_trigger = false;  // a line the proc engine's handlers act on
};

inline const std::vector<LineShape>& normal_run_shapes() {
    static const std::vector<LineShape> shapes = {
        {"Quarry Mite;{} Health Percentage;6 Yard", 38},
        {"{}; 0", 16},
        {"You hit Quarry Mite for {} damage", 11},
        {"Quarry Mite hits you for {}", 11},
        {"Critical hit {}", 2, true},
        {"Dodge", 1, true},
        {"Dodged attack", 1, true},
        {"71818; 64000", 4},
        {"Market Street;Brightwater;{};98;Old Quarry", 2},
        {"45;87.0;97.4", 2},
        {"You picked up {} Large Red Potion", 2},
        {"You drank a Large Red Potion", 1},
        {"You opened Iron Chest.", 1},
        {"Ellen says: the market is busy today", 1},
        {"Jorvik whispers: selling ore, 12 each", 1},
        {"  Storm Bear has appeared  ", 1},
        {"Iron Sword about to damage", 1},
        {"first tab", 1},
        {"arnebia: 10,667", 1},
        {"Gravel Beetle;{} Health Percentage;14 Yard", 1},
        {"{} Large Red Potion", 1},
    };
    return shapes;
}

// n lines of the normal mix (100 a round, shuffled once with a fixed seed). With `triggers` false the
// proc engine's trigger lines are hits dealt instead, so nothing in the mix wakes the proc handlers.
inline std::vector<std::string> normal_run_lines(std::size_t n, bool triggers = true) {
    std::vector<std::string> round;
    for (const LineShape& s : normal_run_shapes())
        for (int k = 0; k < s.per_hundred; ++k)
            round.push_back(s.proc_trigger && !triggers ? "You hit Quarry Mite for {} damage" : s.text);
    std::mt19937 rng(20261216);
    std::shuffle(round.begin(), round.end(), rng);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string s = round[i % round.size()];
        if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, std::to_string(100 + i % 900));
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace corvel_bench
