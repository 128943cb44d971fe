#pragma once
// Heat-map and elite-lead tests: the mob-vision fixture (fresh map-data folder, manual clock,
// captured console, root log), the map "Reed Marsh" as map 101 of the index, and the heat maps,
// elite tallies, elite registrations and hunt ledger of a fresh process.
#include <mutex>
#include <string>
#include <vector>

#include "navigation/wall_list.h"
#include "patrol/elite_lead.h"
#include "patrol/heat_file.h"
#include "patrol/heat_map.h"
#include "patrol/hunt_ledger.h"
#include "patrol/state.h"
#include "vision_fixture.h"

namespace corvel::testing {

class HeatTest : public VisionTest {
protected:
    void SetUp() override {
        VisionTest::SetUp();
        write("index.json", R"({"by_name": {"reed marsh": 101}, "by_id": {"101": "101 Reed Marsh.wall"}})");
    }

    // Declares map 101's spawn rectangles, each {type, x1, x2, y1, y2}.
    struct Zone {
        const char* type;
        double x1, x2, y1, y2;
    };
    void zones(const std::vector<Zone>& list) { write("spawn_zones.json", spawn_zones_json(list)); }

    fs::path heat_file(const std::string& key = "Reed Marsh") const { return map_dir_ / (key + ".hotspots.json"); }
    static std::string text_of(const fs::path& p) { return files::try_read_bytes(p).value_or("<missing>"); }

    // The file text as the platform writes it, from the text with "\n" line ends.
    static std::string platform(std::string text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += pt::HOT_LINE_END;
            else out += c;
        }
        return out;
    }

    // (bucket, count) pairs of a map in its order.
    static std::vector<std::pair<std::pair<int, int>, long long>> entries(const pt::HotspotMap& m) {
        std::vector<std::pair<std::pair<int, int>, long long>> out;
        for (const auto& [b, n] : m) out.push_back({{b.bx, b.by}, n});
        return out;
    }

    // Root-log lines under "[patrol]", without the tag.
    std::vector<std::string> patrol_lines() const {
        std::vector<std::string> out;
        const std::string prefix = "[patrol]  ";
        for (const auto& l : file_lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
    std::vector<std::string> console_with(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : console_lines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

}  // namespace corvel::testing
