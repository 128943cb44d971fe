// The agent protocol's wire forms: token encoding, request lines, reply and event lines, and the
// reply texts of the state reads (the entity snapshot above all).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/wire.h"

namespace corvel::wire {
namespace {

using wire::ReplyVerdict;

// ---- token encoding ----------------------------------------------------------------------------

TEST(AgentToken, EncodesAsFormEncodingWithItsUnchangedSet) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},
        {"a/b", "a%2Fb"},
        {"~x", "~x"},
        {"", ""},
        {"Az09_.-~", "Az09_.-~"},
        {"\u00e9", "%C3%A9"},
        {"100%", "100%25"},
        {"\x01\x02\n", "%01%02%0A"},
        {"*'()!", "%2A%27%28%29%21"},
    };
    for (const auto& c : cases) EXPECT_EQ(enc(c.in), c.out) << c.in;
    EXPECT_EQ(enc(42LL), "42");
    EXPECT_EQ(enc(-7LL), "-7");
}

TEST(AgentToken, DecodesPlusThenPercentAndKeepsAStrayPercent) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a+b%2Fc", "a b/c"},
        {"%C3%A9", "\u00e9"},
        {"%c3%a9", "\u00e9"},  // either case of hex digits
        {"100%", "100%"},
        {"100%2", "100%2"},
        {"%zz1", "%zz1"},
        {"%2B", "+"},          // an encoded plus is not a space
        {"%%41", "%A"},
        {"", ""},
        {"%FF", "\uFFFD"},     // a byte that is no UTF-8 becomes U+FFFD
        {"%E2%82", "\uFFFD"},  // a cut sequence is one replacement
        {"a%00b", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(dec(c.in), c.out) << c.in;
}

TEST(AgentToken, RoundTripsAwkwardText) {
    for (std::string s : {"hello world", "a+b c%d", "\u00c4\u00f6 \u2014 \U0001F600", "\x01SELF\x02" "1",
                          "  lead and trail  ", "tab\there"}) {
        std::string t = enc(s);
        EXPECT_EQ(t.find(' '), std::string::npos) << s;
        EXPECT_EQ(dec(t), s);
    }
}

TEST(AgentToken, Utf8ReplaceFollowsMaximalSubparts) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\u00e9"},
        {"a\xFF" "b", "a\uFFFDb"},
        {"\xE2\x82" "A", "\uFFFD" "A"},      // truncated three-byte sequence: one U+FFFD
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: each byte replaced
        {"\xF0\x9F\x98", "\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},        // overlong lead is invalid alone
    };
    for (const auto& c : cases) EXPECT_EQ(wire::utf8_replace(c.in), c.out);
}

// ---- request lines --------------------------------------------------------------------------------

TEST(AgentRequestLine, JoinsIdCommandAndEncodedArguments) {
    EXPECT_EQ(wire::request_line(17, "playerhp", {}), "17 playerhp\n");
    EXPECT_EQ(wire::request_line(3, "sendkey", {10, "1", "dispatch", "1"}), "3 sendkey 10 1 dispatch 1\n");
    EXPECT_EQ(wire::request_line(4, "sendtext", {"hello world", "0"}), "4 sendtext hello+world 0\n");
    // An empty argument is an empty field: two blanks in a row.
    EXPECT_EQ(wire::request_line(5, "x", {"a", "", "b"}), "5 x a  b\n");
    EXPECT_EQ(wire::request_line(6, "invoke", {"e", "toString"}), "6 invoke e toString\n");
}

// ---- replies ---------------------------------------------------------------------------------------

TEST(AgentReplyLine, ClassifiesTheLinesOfOneRequest) {
    struct Case {
        std::string raw;
        ReplyVerdict::Kind kind;
        std::string text;
    } cases[] = {
        {"17 OK\n", ReplyVerdict::ok, ""},
        {"17 OK a+b%2Fc\n", ReplyVerdict::ok, "a b/c"},
        {"17 OK %C3%A9\r\n", ReplyVerdict::ok, "\u00e9"},
        {"17 OK 100%\n", ReplyVerdict::ok, "100%"},
        {"17 OK x extra fields\n", ReplyVerdict::ok, "x"},
        {"  17 OK x  \n", ReplyVerdict::ok, "x"},
        {"17 ERR bad+args\n", ReplyVerdict::failure, "bad args"},
        {"17 ERR\n", ReplyVerdict::failure, "?"},
        {"17 ok x\n", ReplyVerdict::failure, "x"},  // the status word is exact
        {"17  OK\n", ReplyVerdict::failure, "OK"},  // an empty status field is a failure
        {"EVENT speech Hello\n", ReplyVerdict::skip, ""},
        {"16 OK late\n", ReplyVerdict::skip, ""},
        {"017 OK x\n", ReplyVerdict::skip, ""},
        {"\n", ReplyVerdict::skip, ""},
        {"garbage\n", ReplyVerdict::skip, ""},
        {"17\n", ReplyVerdict::skip, ""},
    };
    for (const auto& c : cases) {
        ReplyVerdict v = wire::classify_reply(c.raw, "17");
        EXPECT_EQ(v.kind, c.kind) << c.raw;
        EXPECT_EQ(v.text, c.text) << c.raw;
    }
}

TEST(AgentEventLine, AcceptsOnlyThreeFieldEventLines) {
    auto ev = wire::parse_event("EVENT speech hello+world\n");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, "speech");
    EXPECT_EQ(ev->payload, "hello world");

    ev = wire::parse_event("EVENT speech a b\r\n");  // fields after the third are ignored
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->payload, "a");

    ev = wire::parse_event("EVENT log agent+ready");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, "log");
    EXPECT_EQ(ev->payload, "agent ready");

    ev = wire::parse_event("EVENT sp%65ech %FF");
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, "speech");
    EXPECT_EQ(ev->payload, "\uFFFD");

    for (std::string bad : {"EVENT speech", "READY x", "event speech x", "", "17 OK x", " EVENTS a b"})
        EXPECT_FALSE(wire::parse_event(bad)) << bad;
}

TEST(AgentReadyLine, TakesTheDecodedThirdFieldAsVersion) {
    EXPECT_EQ(wire::ready_version("READY events vexor-2.4%2B1\n"), "vexor-2.4+1");
    EXPECT_EQ(wire::ready_version("READY events\n"), "");
    EXPECT_EQ(wire::ready_version("READY\n"), "");
    EXPECT_EQ(wire::ready_version("READYNESS x y"), "y");  // only the five bytes are checked
    EXPECT_FALSE(wire::ready_version("NOPE\n"));
    EXPECT_FALSE(wire::ready_version(" READY rpc x"));
    EXPECT_FALSE(wire::ready_version(""));
}

// ---- the entity snapshot ----------------------------------------------------------------------------

std::string rec(std::vector<std::string> fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "\x02" : "") + fields[i];
    return out;
}
std::string snap(std::vector<std::string> records) {
    std::string out;
    for (size_t i = 0; i < records.size(); ++i) out += (i ? "\x01" : "") + records[i];
    return out;
}

TEST(EntitySnapshotParse, HeadAloneGivesEmptyLists) {
    auto s = wire::parse_snapshot(rec({"SELF", "1500", "-2300"}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->self, (WorldPos{1500, -2300}));
    EXPECT_TRUE(s->mobs.empty());
    EXPECT_TRUE(s->chests.empty());
    EXPECT_TRUE(s->others.empty());
}

TEST(EntitySnapshotParse, ABadHeadCostsTheWholeSnapshot) {
    const std::string good_entity = rec({"E", "1", "8", "10", "0", "0", "Wolf"});
    for (std::string head : {rec({"SELF", "12"}), rec({"ME", "1", "2"}), rec({"SELF", "x", "2"}),
                             rec({"SELF", "1", "2.5"}), rec({"self", "1", "2"}), rec({" SELF", "1", "2"}),
                             std::string("SELF"), std::string("NOWIN"), std::string("BUSY"),
                             std::string("NOPLAYER"), std::string()}) {
        EXPECT_FALSE(wire::parse_snapshot(snap({head, good_entity}))) << head;
        EXPECT_FALSE(wire::parse_snapshot(head)) << head;
    }
    // Fields after the third are ignored; blanks around numbers and a sign are fine.
    auto s = wire::parse_snapshot(rec({"SELF", " +12 ", "-3", "junk", "more"}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->self, (WorldPos{12, -3}));
}

TEST(EntitySnapshotParse, SkipsMalformedRecordsAndKeepsTheRest) {
    auto s = wire::parse_snapshot(snap({
        rec({"SELF", "0", "0"}),
        rec({"E", "1", "8", "10", "100", "200"}),                // six fields
        rec({"F", "2", "8", "10", "100", "200", "Wolf"}),       // not "E"
        rec({"E", "3", "8", "12a", "100", "200", "Wolf"}),      // hp not an integer
        rec({"E", "x", "8", "10", "100", "200", "Wolf"}),       // id not an integer
        rec({"E", "4", "8.0", "10", "100", "200", "Wolf"}),     // kind not an integer
        rec({"E", "5", "8", "10", "1e3", "200", "Wolf"}),       // wx not an integer
        rec({"E", "6", "8", "10", "100", "", "Wolf"}),          // wy empty
        "",                                                     // an empty record
        rec({"E", "7", "8", " 10 ", "-100", "+200", "Wolf", "extra"}),
        rec({"E", "8", "8", "1_000", "0", "0", "Bear"}),        // Python int() spelling
    }));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->mobs.size(), 2u);
    EXPECT_EQ(s->mobs[0], (MobEntry{7, 10, -100, 200, "Wolf"}));
    EXPECT_EQ(s->mobs[1], (MobEntry{8, 1000, 0, 0, "Bear"}));
    EXPECT_TRUE(s->chests.empty());
    EXPECT_TRUE(s->others.empty());
}

TEST(EntitySnapshotParse, ClassifiesChestsByNameBeforeKindAndLeavesOutHpZero) {
    auto s = wire::parse_snapshot(snap({
        rec({"SELF", "5", "6"}),
        rec({"E", "10", "8", "50", "1", "2", "Iron Chest"}),      // a kind-8 "monster" named chest
        rec({"E", "11", "3", "50", "3", "4", "CHEST of gold"}),
        rec({"E", "12", "5", "50", "5", "6", "Treasure chest"}),
        rec({"E", "13", "8", "900", "7", "8", "Wolf"}),
        rec({"E", "14", "3", "40", "9", "10", "Healer Ann"}),
        rec({"E", "15", "8", "0", "1", "1", "Dead Wolf"}),         // hp 0: in no list
        rec({"E", "16", "5", "0", "1", "1", "Empty Chest"}),       // hp 0 chest: in no list either
        rec({"E", "17", "8", "-5", "2", "2", "Ghoul"}),            // negative hp is listed
        rec({"E", "18", "1", "10", "0", "0", ""}),                 // empty name kept as is
        rec({"E", "19", "8", "10", "0", "0", " Spaced  "}),        // names are not trimmed
        rec({"E", "20", "2", "10", "0", "0", "\u00c9chest\u00e9"}),  // non-ASCII names too
    }));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->self, (WorldPos{5, 6}));
    EXPECT_EQ(s->chests, (std::vector<ChestEntry>{{10, 1, 2, "Iron Chest", 8},
                                                  {11, 3, 4, "CHEST of gold", 3},
                                                  {12, 5, 6, "Treasure chest", 5},
                                                  {20, 0, 0, "\u00c9chest\u00e9", 2}}));
    EXPECT_EQ(s->mobs, (std::vector<MobEntry>{{13, 900, 7, 8, "Wolf"}, {17, -5, 2, 2, "Ghoul"},
                                              {19, 10, 0, 0, " Spaced  "}}));
    EXPECT_EQ(s->others, (std::vector<OtherEntity>{{14, 3, 40, 9, 10, "Healer Ann"}, {18, 1, 10, 0, 0, ""}}));
}

TEST(EntitySnapshotParse, NamesOutliveTheReplyAndTravelWithCopies) {
    std::optional<EntitySnapshot> copy;
    {
        std::string reply = snap({rec({"SELF", "0", "0"}), rec({"E", "1", "8", "10", "0", "0", "Forest Wolf"}),
                                  rec({"E", "2", "3", "10", "0", "0", "Healer Ann"}),
                                  rec({"E", "3", "8", "10", "0", "0", "Iron Chest"})});
        auto parsed = wire::parse_snapshot(reply);
        ASSERT_TRUE(parsed);
        reply.assign(reply.size(), '#');  // the reply's bytes are gone, and so is the first snapshot below
        copy = *parsed;
    }
    EXPECT_EQ(copy->mobs.at(0).name, "Forest Wolf");
    EXPECT_EQ(copy->others.at(0).name, "Healer Ann");
    EXPECT_EQ(copy->chests.at(0).name, "Iron Chest");
}

TEST(EntitySnapshotParse, KeepsSixtyFourBitValues) {
    auto s = wire::parse_snapshot(snap({rec({"SELF", "-9223372036854775808", "9223372036854775807"}),
                                        rec({"E", "123456789012345678", "8", "1", "0", "0", "Big"}),
                                        rec({"E", "1", "8", "99999999999999999999", "0", "0", "TooBig"})}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->self, (WorldPos{INT64_MIN, INT64_MAX}));
    ASSERT_EQ(s->mobs.size(), 1u);
    EXPECT_EQ(s->mobs[0].id, 123456789012345678LL);
}

// Fields of 19 digits and more: the short road of plain digits must stop before its sum overflows
// (undefined behaviour, seen under -fsanitize=undefined), and a value beyond 64 bits is no integer.
TEST(EntitySnapshotParse, LongDigitFieldsAreReadWithoutOverflow) {
    struct Case {
        std::string field;
        std::optional<long long> id;  // nullopt: the record is skipped
    } cases[] = {
        {"999999999999999999", 999999999999999999LL},    // 18 digits
        {"1000000000000000000", 1000000000000000000LL},  // 19 digits, in range
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"+9223372036854775807", INT64_MAX},
        {"00000000000000000000000042", 42},              // Python int(): leading zeros of any length
        {"9223372036854775808", std::nullopt},           // one past the largest
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},          // 20 digits
        {std::string(400, '9'), std::nullopt},
    };
    for (const auto& c : cases) {
        for (int at = 1; at <= 5; ++at) {  // id, kind, hp, wx, wy
            std::vector<std::string> f = {"E", "1", "3", "10", "0", "0", "Gate Keeper"};
            f[static_cast<size_t>(at)] = c.field;
            auto s = wire::parse_snapshot(snap({rec({"SELF", "0", "0"}), rec(f), rec({"E", "2", "3", "1", "0", "0", "Next"})}));
            ASSERT_TRUE(s) << c.field;
            ASSERT_EQ(s->others.size(), c.id ? 2u : 1u) << c.field << " at field " << at;
            EXPECT_EQ(s->others.back().name, "Next") << "the next record is read as usual";
            if (!c.id) continue;
            const OtherEntity& e = s->others.front();
            const long long got[] = {e.id, e.f, e.hp, e.wx, e.wy};
            EXPECT_EQ(got[at - 1], *c.id) << c.field << " at field " << at;
        }
        // The head is all or nothing.
        EXPECT_EQ(wire::parse_snapshot(rec({"SELF", c.field, "0"})).has_value(), c.id.has_value()) << c.field;
    }
}

// The usual record shape is read eight bytes at a time: every digit count and every name length
// around a word's edge must come out as the general rule reads it.
TEST(EntitySnapshotParse, EveryDigitCountAndNameLengthReadsAlike) {
    for (int digits = 1; digits <= 18; ++digits) {
        const std::string field = std::string("9876543210987654321").substr(0, static_cast<size_t>(digits));
        auto s = wire::parse_snapshot(snap({rec({"SELF", "0", "0"}), rec({"E", field, "3", field, field, field, "N"})}));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->others.size(), 1u) << field;
        const long long want = std::stoll(field);
        EXPECT_EQ(s->others[0], (OtherEntity{want, 3, want, want, want, "N"})) << field;
    }
    for (size_t len = 0; len <= 20; ++len) {
        for (size_t at = 0; at + 5 <= len || (at == 0 && len < 5); ++at) {
            std::string name(len, 'x');
            if (len >= 5) name.replace(at, 5, "cHeSt");
            const std::string tail = len >= 5 ? "" : "ches";  // "chest" cut by the separator is no chest
            auto s = wire::parse_snapshot(snap({rec({"SELF", "0", "0"}), rec({"E", "1", "8", "5", "0", "0", name + tail}),
                                                rec({"E", "2", "8", "5", "0", "0", name + tail, "t"})}));
            ASSERT_TRUE(s);
            const size_t chests = len >= 5 ? 2u : 0u;
            ASSERT_EQ(s->chests.size(), chests) << name << tail;
            ASSERT_EQ(s->mobs.size(), 2u - chests) << name << tail;
            const std::string_view got = chests ? s->chests[1].name : s->mobs[1].name;
            EXPECT_EQ(got, name + tail);
        }
    }
}

// ---- the other state replies --------------------------------------------------------------------------

TEST(StateReplies, WhoamiNeedsAPositiveDecimalId) {
    struct Case {
        std::string payload;
        std::optional<CharacterId> want;
    } cases[] = {
        {"1234\x02 Hero ", CharacterId{"1234", "Hero"}},
        {"1234", CharacterId{"1234", ""}},
        {" 1234 \x02Hero\x02more", CharacterId{"1234", "Hero"}},
        {"007\x02x", CharacterId{"007", "x"}},
        {"0\x02x", std::nullopt},
        {"000\x02x", std::nullopt},
        {"-5\x02x", std::nullopt},
        {"+5\x02x", std::nullopt},
        {"abc\x02x", std::nullopt},
        {"\x02x", std::nullopt},
        {"NOPLAYER", std::nullopt},
        {"NOWIN", std::nullopt},
        {"BUSY", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wire::parse_whoami(c.payload), c.want) << c.payload;
}

TEST(StateReplies, PlayerposNeedsTwoIntegers) {
    EXPECT_EQ(wire::parse_playerpos("100\x02" "200\x02" "9"), (WorldPos{100, 200}));
    EXPECT_EQ(wire::parse_playerpos(" -100 \x02+200"), (WorldPos{-100, 200}));
    for (std::string bad : {"100", "1.5\x02" "2", "1\x02", "NOWIN", "NOPLAYER", "BUSY", ""})
        EXPECT_FALSE(wire::parse_playerpos(bad)) << bad;
}

TEST(StateReplies, PlayerhpIsOneInteger) {
    EXPECT_EQ(wire::parse_playerhp(" 5230 "), 5230);
    EXPECT_EQ(wire::parse_playerhp("0"), 0);
    EXPECT_EQ(wire::parse_playerhp("-12"), -12);
    for (std::string bad : {"NOHP", "NOWIN", "NOPLAYER", "BUSY", "n/a", "", "12 13"})
        EXPECT_FALSE(wire::parse_playerhp(bad)) << bad;
}

TEST(StateReplies, MapidTakesTheFirstMatchingDumpLine) {
    EXPECT_EQ(wire::parse_mapid("class Game\n  int i = 3\n  int j = 12\n  int j = 99\n"), 12);
    EXPECT_EQ(wire::parse_mapid("\tint j = 7   "), 7);
    EXPECT_EQ(wire::parse_mapid("x\n  int j = 5x\n    int j = 6\n"), 6);
    for (std::string bad : {"int j = 12", "  int j = ", "  int j = -4", "  int  j = 4", "", "NOWIN"})
        EXPECT_FALSE(wire::parse_mapid(bad)) << bad;
}

}  // namespace
}  // namespace corvel::wire
