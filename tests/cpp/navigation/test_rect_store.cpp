// A wall list kept at two bytes a coordinate must read back exactly as it was given, and a list with
// any edge outside that range must be kept whole rather than cut down.
#include <gtest/gtest.h>

#include <vector>

#include "nav_fixture.h"
#include "navigation/rect_store.h"

namespace corvel::testing {
namespace {

using nav::RectStore;
using nav::WallRect;

struct Case {
    const char* name;
    std::vector<WallRect> rects;
    bool packed;
};

TEST(RectStore, ReadsBackEveryListInOrder) {
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"ordinary map", {{10, 40, 5, 5}, {0, 1, 0, 1}, {1500, 1500, 0, 1500}, {10, 40, 5, 5}}, true},
        {"the two-byte edges", {{-32768, 32767, -32768, 32767}, {-1, -1, 32767, -32768}}, true},
        {"one edge past them", {{0, 5, 0, 5}, {0, 32768, 3, 3}, {7, 7, 7, 7}}, false},
        {"one edge below them", {{0, 5, 0, 5}, {3, 3, -32769, 3}}, false},
        {"far coordinates", {{-5'000'000, 5'000'000, 40, 41}, {900'000, 900'060, -400'000, -399'940}}, false},
    };
    for (const Case& c : cases) {
        const RectStore store(c.rects);
        EXPECT_EQ(store.packed(), c.packed) << c.name;
        ASSERT_EQ(store.size(), c.rects.size()) << c.name;
        EXPECT_EQ(store.to_vector(), c.rects) << c.name;
        std::vector<WallRect> walked;
        for (const WallRect& r : store) walked.push_back(r);
        EXPECT_EQ(walked, c.rects) << c.name;
        for (std::size_t i = 0; i < c.rects.size(); ++i) EXPECT_EQ(store[i], c.rects[i]) << c.name << " #" << i;
    }
}

TEST(RectStore, APackedListTakesHalfThePlainListsMemory) {
    std::vector<WallRect> rects;
    for (int y = 0; y < 1500; y += 2)
        for (int x = 0; x < 1500; x += 5) rects.push_back({x, x + 2, y, y});
    EXPECT_LE(RectStore(rects).memory_bytes(), rects.size() * sizeof(WallRect) / 2 + 4096);
}

class WallListStoreTest : public NavTest {};

TEST_F(WallListStoreTest, EditsOfAPackedListKeepFarRectanglesWhole) {
    nav::walls().extend({{0, 5, 0, 5}, {10, 12, 10, 12}});
    nav::walls().append({40'000, 40'002, 3, 3});
    nav::walls().remove({10, 12, 10, 12});
    EXPECT_EQ(nav::walls().items(), (std::vector<WallRect>{{0, 5, 0, 5}, {40'000, 40'002, 3, 3}}));
    EXPECT_TRUE(nav::is_wall(40'001, 3));
    EXPECT_TRUE(nav::walls().contains({40'000, 40'002, 3, 3}));
    EXPECT_FALSE(nav::is_wall(40'001 - 65'536, 3));  // what a two-byte cut would have made of it
}

}  // namespace
}  // namespace corvel::testing
