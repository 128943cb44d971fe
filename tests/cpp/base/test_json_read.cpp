// The one JSON parse every file and answer goes through: nesting refused before anything is built
// (the inputs that overflowed the stack), numbers beyond a double read as null, everything else as
// the library reads it.
#include <gtest/gtest.h>

#include <string>

#include "base/json_read.h"

namespace corvel {
namespace {

using json = nlohmann::ordered_json;

TEST(JsonRead, NestingPastTheCapIsAParseErrorBeforeAnythingIsBuilt) {
    const std::string deep_arrays = std::string(20000, '[') + std::string(20000, ']');
    std::string built;
    for (int i = 0; i < 20000; ++i) built += "{\"a\":";
    built += "1" + std::string(20000, '}');
    const std::string deep_objects = built;
    for (const std::string* text : {&deep_arrays, &deep_objects}) {
        try {
            json_read::parse<json>(*text);
            ADD_FAILURE() << "a document nested 20000 deep was read";
        } catch (const nlohmann::json::parse_error& e) {
            EXPECT_TRUE(json_read::too_deep(e)) << e.what();
        }
    }
    const std::string at_cap = std::string(json_read::MAX_DEPTH, '[') + std::string(json_read::MAX_DEPTH, ']');
    EXPECT_TRUE(json_read::parse<json>(at_cap).is_array());
    // Brackets inside text are no nesting.
    const json quoted = json_read::parse<json>("{\"s\": \"" + std::string(500, '[') + "\\\"[\"}");
    EXPECT_EQ(quoted.at("s").get<std::string>().size(), 502u);
}

TEST(JsonRead, ANumberBeyondADoubleIsNullAndTheRestIsKept) {
    struct Case {
        const char* text;
        const char* read;
    };
    const Case cases[] = {
        {R"({"a": 1e400, "b": 2})", R"({"a":null,"b":2})"},
        {R"([-1e999, 1.5e308, 1e-400, 5])", R"([null,1.5e+308,0.0,5])"},
        {R"({"k": "1e400", "n": 99999999999999999999})", R"({"k":"1e400","n":1e+20})"},
        {R"({"x": [1E+400, {"y": 2e400}]})", R"({"x":[null,{"y":null}]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_read::parse<json>(c.text).dump(), c.read) << c.text;
}

TEST(JsonRead, WhatIsNotJsonStaysAParseError) {
    for (const char* text : {"", "{", "[1,", "{\"a\": 1e}", "nul"})
        EXPECT_THROW(json_read::parse<json>(text), nlohmann::json::parse_error) << text;
    // A number the parser refuses stays refused, as the parser refuses it, when it also lies beyond a
    // double: a leading zero, a second exponent, a point or a sign out of place around a huge exponent.
    for (const char* text : {"[01e400]", "[-01e999]", "[1e4e400]", "[1e400e1]", "[1.e400]", "[.5e400]", "[-e400]",
                             "[1e+-400]", "{\"a\": 00e999}"}) {
        EXPECT_THROW(json_read::parse<json>(text), nlohmann::json::exception) << text;
        EXPECT_THROW(json::parse(text), nlohmann::json::exception) << "the parser itself: " << text;
    }
}

}  // namespace
}  // namespace corvel
