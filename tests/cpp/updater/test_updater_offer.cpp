// What the updater makes of an offer before it asks anything: the version order, the offer's
// fields as text and the versions that may name files.
#include <gtest/gtest.h>

#include <string>

#include "updater/updater.h"

namespace corvel::updater {
namespace {

using ojson = nlohmann::ordered_json;

TEST(UpdaterVersionOrder, ComparesDottedPartsAsNumbers) {
    struct Case {
        const char* latest;
        const char* have;
        bool newer;
    };
    const Case cases[] = {
        {"2026.08.31.0", "2026.08.31", true},  // the longer list is greater
        {"2026.08.31", "2026.08.31.0", false},
        {"2026.08.31.beta", "2026.08.31.1", false},  // a part that is no number counts -1
        {"2026.08.31.1", "2026.08.31.beta", true},
        {"2026.9.1.0", "2026.08.31.7", true},  // "08" is 8
        {"2026.08.31.2", "2026.8.31.2", false},  // equal as numbers, different as text
        {"2026.08.31.10", "2026.08.31.9", true},
        {"2026.08.30.9", "2026.08.31.0", false},  // an older offer is never newer
        {"2026.08.31", "2026.08.31", false},
        {"", "2026.08.31", false},
        {"2026.08.31.1", "", true},  // the running version unknown: a numeric offer is newer
        {"beta", "", false},
        {"2026.+8.31", "2026.1.31", false},  // a sign is no digit
        {"2026.08.31.99999999999999999999", "2026.08.31.1", true},  // too large: different means newer
        {"2026.08.31.1", "2026.08.31.99999999999999999999", true},
        {"2026.08.31.18446744073709551615", "2026.08.31.18446744073709551614", true},
        {"2026.\xd9\xa3", "2026.1", false},  // only ASCII digits count as digits
    };
    for (const Case& c : cases) EXPECT_EQ(newer(c.latest, c.have), c.newer) << c.latest << " vs " << c.have;
}

TEST(UpdaterOfferFields, EmptyLikeValuesGiveEmptyTextOthersTheirTextForm) {
    const ojson record = ojson::parse(R"({"s": "2026.9.1.1", "n": null, "f": false, "t": true, "z": 0, "z2": 0.0,
        "e": "", "i": 20260901, "x": 1.5, "a": [], "o": {}, "l": [1, 2]})");
    const std::pair<const char*, const char*> cases[] = {
        {"missing", ""}, {"n", ""}, {"f", ""}, {"z", ""}, {"z2", ""}, {"e", ""}, {"a", ""}, {"o", ""},
        {"s", "2026.9.1.1"}, {"t", "True"}, {"i", "20260901"}, {"x", "1.5"}, {"l", "[1, 2]"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(detail::offer_text(record, name), expected) << name;
}

TEST(UpdaterOfferFields, AVersionNamesAFileInTheStagingFolderOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"2026.09.02.1", true}, {"2026.09.02.1-rc", true}, {"../x", false}, {"a/b", false}, {"a\\b", false},
        {"C:x", false},         {"a\nb", false},          {"a\tb", false}, {"a\x7f", false},
    };
    for (const auto& [version, plain] : cases) EXPECT_EQ(detail::plain_file_name(version), plain) << version;
    EXPECT_FALSE(detail::plain_file_name(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace corvel::updater
