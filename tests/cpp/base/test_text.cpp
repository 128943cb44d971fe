// Text helpers behave as Python's str / int() / float() / repr() / round() / "%g" do.
// Every expected value below was produced by running the same input through CPython 3.11.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/text.h"

namespace corvel::text {
namespace {

using namespace std::literals;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// --- UTF-8 ---------------------------------------------------------------------------------------

struct DecodeCase {
    std::string_view bytes;
    std::string_view message;  // UnicodeDecodeError text
};

const DecodeCase kDecodeErrors[] = {
    {"\377"sv, "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"},
    {"ab\200"sv, "'utf-8' codec can't decode byte 0x80 in position 2: invalid start byte"},
    {"\300\200"sv, "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
    {"\303"sv, "'utf-8' codec can't decode byte 0xc3 in position 0: unexpected end of data"},
    {"\342\202"sv, "'utf-8' codec can't decode bytes in position 0-1: unexpected end of data"},
    {"\342\202A"sv, "'utf-8' codec can't decode bytes in position 0-1: invalid continuation byte"},
    {"\355\240\200"sv, "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
    {"\340\200"sv, "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
    {"\360\237\230"sv, "'utf-8' codec can't decode bytes in position 0-2: unexpected end of data"},
    {"\364\220\200\200"sv, "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
    {"ok\360\237\230A"sv, "'utf-8' codec can't decode bytes in position 2-4: invalid continuation byte"},
};

TEST(TextUtf8, InvalidBytesRaiseCPythonsMessage) {
    for (const auto& c : kDecodeErrors) {
        EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.message;
        try {
            decode_utf8(c.bytes);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const UnicodeDecodeError& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.kind(), "UnicodeDecodeError");
        }
    }
}

TEST(TextUtf8, RoundTripsEveryLength) {
    const std::string s = "a\u00e9\u5317\U0001F642";  // 1-, 2-, 3- and 4-byte forms
    EXPECT_TRUE(is_valid_utf8(s));
    const std::u32string cps = decode_utf8(s);
    EXPECT_EQ(cps, (std::u32string{U'a', U'\u00e9', U'\u5317', U'\U0001F642'}));
    EXPECT_EQ(encode_utf8(cps), s);
    EXPECT_EQ(encode_utf8(U'\U0010FFFF'), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(cp_length(s), 4u);
}

struct SliceCase {
    std::optional<long> start, end;
    std::string_view expected;
};

TEST(TextUtf8, SlicesCountCodePointsLikePython) {
    const std::string_view s = "Frostvale—北区🙂!"sv;  // 14 code points
    const SliceCase cases[] = {
        {0, std::nullopt, "Frostvale—北区🙂!"sv}, {2, 5, "ost"sv},
        {-3, std::nullopt, "区🙂!"sv},           {-1, std::nullopt, "!"sv},
        {std::nullopt, -2, "Frostvale—北区"sv},   {9, 12, "—北区"sv},
        {5, 2, ""sv},                             {-100, 3, "Fro"sv},
        {3, 100, "stvale—北区🙂!"sv},              {12, std::nullopt, "🙂!"sv},
        {-5, -1, "—北区🙂"sv},
    };
    EXPECT_EQ(cp_length(s), 14u);
    for (const auto& c : cases)
        EXPECT_EQ(cp_slice(s, c.start, c.end), c.expected)
            << (c.start ? *c.start : 999) << ":" << (c.end ? *c.end : 999);
}

TEST(TextUtf8, OffsetsConvertBothWaysAndClamp) {
    const std::string_view s = "é北🙂x"sv;  // bytes 0,2,5,9,10
    const size_t bytes[] = {0, 2, 5, 9, 10};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(byte_offset_of(s, i), bytes[i]);
        EXPECT_EQ(cp_index_of(s, bytes[i]), i);
    }
    EXPECT_EQ(byte_offset_of(s, 50), s.size());
    EXPECT_EQ(cp_index_of(s, 50), 4u);
}

TEST(TextUtf8, DamagedBytesCountOneEachAndSurviveCaseMapping) {
    const std::string_view bad = "A\xff\xe2\x82Z"sv;  // stray byte and a truncated sequence
    EXPECT_EQ(cp_length(bad), 5u);
    EXPECT_EQ(cp_slice(bad, 1, 4), "\xff\xe2\x82"sv);
    EXPECT_EQ(lower(bad), "a\xff\xe2\x82z"sv);
    EXPECT_EQ(upper("\xc3\xa9\xff"sv), "\xc3\x89\xff"sv);
}

// --- Character classes ---------------------------------------------------------------------------

TEST(TextClasses, SpaceIsPythonsIsspace) {
    // Exactly the code points for which str.isspace() is true.
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
                               0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                               0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    int count = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) count += is_space(cp) ? 1 : 0;
    EXPECT_EQ(count, static_cast<int>(std::size(spaces)));
    for (char32_t cp : spaces) EXPECT_TRUE(is_space(cp)) << std::hex << uint32_t(cp);
    for (char32_t cp : {0x200Bu, 0xFEFFu, 0x180Eu, 0x00u, 0x7Fu}) EXPECT_FALSE(is_space(cp)) << std::hex << uint32_t(cp);
}

TEST(TextClasses, DecimalValueCoversUnicodeDigits) {
    struct {
        char32_t cp;
        int value;
    } cases[] = {
        {U'0', 0},        {U'9', 9},        {U'\u0663', 3},  // Arabic-Indic
        {U'\u0969', 3},   {U'\uFF17', 7},                    // Devanagari, full-width
        {U'\U0001D7D8', 0}, {U'\U0001FBF9', 9},              // mathematical double-struck, segmented
        {U'\u00B2', -1},  {U'\u2460', -1},  {U'a', -1},  {U'/', -1}, {U':', -1},
        {U'\u0660' - 1, -1}, {U'\u0669' + 1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_value(c.cp), c.value) << std::hex << uint32_t(c.cp);
    EXPECT_TRUE(is_digit(U'\u00B2'));
    EXPECT_TRUE(is_digit(U'\u2460'));
    EXPECT_FALSE(is_digit(U'\u00BD'));
}

TEST(TextClasses, IsdigitAndIsdecimalOfStrings) {
    struct {
        std::string_view s;
        bool digit, decimal;
    } cases[] = {
        {"123"sv, true, true}, {"١٢٣"sv, true, true},   {"²"sv, true, false}, {"①"sv, true, false},
        {"12a"sv, false, false}, {""sv, false, false}, {"½"sv, false, false}, {"𝟘𝟙"sv, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isdigit(c.s), c.digit) << c.s;
        EXPECT_EQ(isdecimal(c.s), c.decimal) << c.s;
    }
}

// --- Case ------------------------------------------------------------------------------------------

struct CaseCase {
    std::string_view in, lower, upper;
};

const CaseCase kCaseCases[] = {
    {"Your Position: 120;45"sv, "your position: 120;45"sv, "YOUR POSITION: 120;45"sv},
    {"ÀÉÎÕÜ àéîõü"sv, "àéîõü àéîõü"sv, "ÀÉÎÕÜ ÀÉÎÕÜ"sv},
    {"straße"sv, "straße"sv, "STRASSE"sv},
    {"İstanbul"sv, "i̇stanbul"sv, "İSTANBUL"sv},
    {"ΟΔΟΣ ΟΔΟΣ."sv, "οδος οδος."sv, "ΟΔΟΣ ΟΔΟΣ."sv},
    {"ΣΑΣ"sv, "σας"sv, "ΣΑΣ"sv},
    {"Σ"sv, "σ"sv, "Σ"sv},
    {"AΣ'Β"sv, "aσ'β"sv, "AΣ'Β"sv},
    {"ЖУРАВЛЬ журавль"sv, "журавль журавль"sv, "ЖУРАВЛЬ ЖУРАВЛЬ"sv},
    {"Աբգ"sv, "աբգ"sv, "ԱԲԳ"sv},
    {"ＡＢＣｘｙｚ"sv, "ａｂｃｘｙｚ"sv, "ＡＢＣＸＹＺ"sv},
    {"ǅǆǄ"sv, "ǆǆǆ"sv, "ǄǄǄ"sv},
    {"ﬁnal"sv, "ﬁnal"sv, "FINAL"sv},
    {"ŉ"sv, "ŉ"sv, "ʼN"sv},
    {"Ǎǎ Ǳ"sv, "ǎǎ ǳ"sv, "ǍǍ Ǳ"sv},
    {"µ"sv, "µ"sv, "Μ"sv},
    {"Ꭰꭰ"sv, "ꭰꭰ"sv, "ᎠᎠ"sv},
    {"𐐀𐐨"sv, "𐐨𐐨"sv, "𐐀𐐀"sv},
    {"ǰ"sv, "ǰ"sv, "J̌"sv},
    {"Ⓐⓐ"sv, "ⓐⓐ"sv, "ⒶⒶ"sv},
};

TEST(TextCase, LowerAndUpperMatchPython) {
    for (const auto& c : kCaseCases) {
        EXPECT_EQ(lower(c.in), c.lower) << c.in;
        EXPECT_EQ(upper(c.in), c.upper) << c.in;
    }
}

// Folding goes further than lowering where lowering keeps two spellings of one name apart.
TEST(TextCase, CasefoldMatchesPythonWhereLowerStopsShort) {
    struct Case {
        std::string_view in, folded;
    };
    const Case cases[] = {
        {"Straße"sv, "strasse"sv},        // lower keeps the sharp s
        {"ΣΑΣ"sv, "σασ"sv},               // no final sigma
        {"ς"sv, "σ"sv},
        {"ﬁx"sv, "fix"sv},               // a ligature opens up
        {"µ"sv, "μ"sv},                   // micro sign to Greek mu
        {"İ"sv, "i̇"sv},
        {"Wolf Fang"sv, "wolf fang"sv},   // plain ASCII as lower
        {"ǅ"sv, "ǆ"sv},
        {"a\xff" "B"sv, "a\xff" "b"sv},   // damaged bytes pass through
    };
    for (const Case& c : cases) EXPECT_EQ(casefold(c.in), c.folded) << c.in;
    EXPECT_EQ(casefold("STRASSE"), casefold("Straße"));
}

// --- Trimming, splitting, replacing ----------------------------------------------------------------

TEST(TextTrim, StripUsesUnicodeWhiteSpace) {
    struct {
        std::string_view in, both, left, right;
    } cases[] = {
        {"  a b  "sv, "a b"sv, "a b  "sv, "  a b"sv},
        {"\343\200\200\302\240x\342\200\251"sv, "x"sv, "x\342\200\251"sv, "\343\200\200\302\240x"sv},
        {"\034\035y\037"sv, "y"sv, "y\037"sv, "\034\035y"sv},
        {"\342\200\213z\342\200\213"sv, "\342\200\213z\342\200\213"sv, "\342\200\213z\342\200\213"sv,
         "\342\200\213z\342\200\213"sv},  // zero-width space is not white space
        {""sv, ""sv, ""sv, ""sv},
        {" \t\n "sv, ""sv, ""sv, ""sv},
        {"\302\205mid dle\302\205"sv, "mid dle"sv, "mid dle\302\205"sv, "\302\205mid dle"sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip(c.in), c.both) << c.in;
        EXPECT_EQ(lstrip(c.in), c.left) << c.in;
        EXPECT_EQ(rstrip(c.in), c.right) << c.in;
    }
}

TEST(TextTrim, StripCharsTakesCodePointsNotBytes) {
    struct {
        std::string_view in, chars, out;
    } cases[] = {
        {"xxhixx"sv, "x"sv, "hi"sv}, {"—ab—"sv, "—"sv, "ab"sv}, {"abcba"sv, "ab"sv, "c"sv},
        {"hi"sv, ""sv, "hi"sv},      {"éaé"sv, "é"sv, "a"sv},
        {"\xe2\x80\x94\xe2\x80\x93"sv, "\xe2\x80\x93"sv, "\xe2\x80\x94"sv},  // shares lead bytes only
    };
    for (const auto& c : cases) EXPECT_EQ(strip_chars(c.in, c.chars), c.out) << c.in;
}

TEST(TextSplit, SplitWsAndSplitSep) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_ws("  a  b\343\200\200c\n"sv), (V{"a", "b", "c"}));
    EXPECT_EQ(split_ws(""sv), V{});
    EXPECT_EQ(split_ws("   "sv), V{});
    EXPECT_EQ(split_ws("one"sv), V{"one"});
    EXPECT_EQ(split_ws("x\034y\342\200\203z"sv), (V{"x", "y", "z"}));

    EXPECT_EQ(split("120;45;Frostvale"sv, ";"sv), (V{"120", "45", "Frostvale"}));
    EXPECT_EQ(split(";a;;b;"sv, ";"sv), (V{"", "a", "", "b", ""}));
    EXPECT_EQ(split("a--b--"sv, "--"sv), (V{"a", "b", ""}));
    EXPECT_EQ(split(""sv, ","sv), V{""});
    EXPECT_EQ(split("北;区"sv, ";"sv), (V{"北", "区"}));
    EXPECT_THROW(split("a", ""), ValueError);

    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join({}, ", "), "");
}

TEST(TextSplit, ReplaceAllIncludingEmptyPattern) {
    EXPECT_EQ(replace_all("a.b.c"sv, "."sv, "--"sv), "a--b--c");
    EXPECT_EQ(replace_all("aaa"sv, "aa"sv, "b"sv), "ba");
    EXPECT_EQ(replace_all("北区"sv, ""sv, "-"sv), "-北-区-");
    EXPECT_EQ(replace_all(""sv, ""sv, "x"sv), "x");
    EXPECT_EQ(replace_all("abc"sv, "z"sv, "y"sv), "abc");
}

// --- int() / float() ----------------------------------------------------------------------------

struct IntCase {
    std::string_view in;
    std::optional<int64_t> out;
};

const IntCase kIntCases[] = {
    {"0"sv, 0},           {"42"sv, 42},       {"-17"sv, -17},      {"+8"sv, 8},
    {"  -12  "sv, -12},   {"\t5\n"sv, 5},     {"007"sv, 7},        {"1_000"sv, 1000},
    {"1__0"sv, std::nullopt}, {"_1"sv, std::nullopt}, {"1_"sv, std::nullopt}, {"+_1"sv, std::nullopt},
    {"1 2"sv, std::nullopt},  {"0x10"sv, std::nullopt}, {""sv, std::nullopt}, {"+"sv, std::nullopt},
    {"-"sv, std::nullopt},    {"١٢٣"sv, 123},   {"٣_٣"sv, 33},
    {"\343\200\2005\343\200\200"sv, 5},  // ideographic spaces
    {"\302\2055"sv, 5},                  // NEL
    {"\0345"sv, std::nullopt},           // U+001C is str.isspace() but int() refuses it
    {"5\034"sv, std::nullopt},
    {"1.0"sv, std::nullopt},
    {"9223372036854775807"sv, INT64_MAX},
    {"-9223372036854775808"sv, INT64_MIN},
    {"9223372036854775808"sv, std::nullopt},   // valid for Python, but beyond 64 bits
    {"-9223372036854775809"sv, std::nullopt},
    {"12\000"sv, std::nullopt},
    {"²"sv, std::nullopt},
    {"- 1"sv, std::nullopt},
    {"𝟗"sv, 9},
};

TEST(TextNumbers, ParseIntFollowsPythonInt) {
    for (const auto& c : kIntCases) EXPECT_EQ(parse_int(c.in), c.out) << '"' << c.in << '"';
}

struct FloatCase {
    std::string_view in;
    std::optional<double> out;
};

const FloatCase kFloatCases[] = {
    {"1.5"sv, 1.5},
    {"-2"sv, -2.0},
    {"1."sv, 1.0},
    {".5"sv, 0.5},
    {"."sv, std::nullopt},
    {"1e5"sv, 100000.0},
    {"1E-3"sv, 0.001},
    {"1.e5"sv, 100000.0},
    {"-.5e-3"sv, -0.0005},
    {"1e"sv, std::nullopt},
    {"e5"sv, std::nullopt},
    {"1e+"sv, std::nullopt},
    {"1_0.5"sv, 10.5},
    {"1_.5"sv, std::nullopt},
    {"1._5"sv, std::nullopt},
    {"1e1_0"sv, 10000000000.0},
    {"1_e5"sv, std::nullopt},
    {"1_000_000.000_1"sv, 1000000.0001},
    {"  3.25\n"sv, 3.25},
    {"\343\200\2001.5\302\240"sv, 1.5},
    {"\0341"sv, std::nullopt},
    {"١.٥"sv, 1.5},
    {"0x1p3"sv, std::nullopt},
    {"++1"sv, std::nullopt},
    {"1.5.2"sv, std::nullopt},
    {"inf"sv, kInf},
    {"-Infinity"sv, -kInf},
    {"+INF"sv, kInf},
    {"infinit"sv, std::nullopt},
    {"1e400"sv, kInf},
    {"-1e400"sv, -kInf},
    {"1e-400"sv, 0.0},
    {"-1e-400"sv, -0.0},
    {"4.9e-324"sv, 5e-324},
    {"2.5e-324"sv, 5e-324},
    {"2e-324"sv, 0.0},
    {"0.1"sv, 0.1},
    {"123456789012345678901234567890"sv, 1.2345678901234568e+29},
    {"1e-7_0"sv, 1e-70},
    {"00.000"sv, 0.0},
    {"1.7976931348623157e308"sv, 1.7976931348623157e+308},
    {"1.7976931348623159e308"sv, kInf},
    {""sv, std::nullopt},
    {" "sv, std::nullopt},
};

TEST(TextNumbers, ParseFloatFollowsPythonFloat) {
    for (const auto& c : kFloatCases) {
        const auto got = parse_float(c.in);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << '"' << c.in << '"';
        if (!got) continue;
        EXPECT_EQ(*got, *c.out) << '"' << c.in << '"';
        EXPECT_EQ(std::signbit(*got), std::signbit(*c.out)) << '"' << c.in << '"';
    }
    for (auto s : {"nan"sv, "-NaN"sv, " +nAn "sv}) {
        const auto got = parse_float(s);
        ASSERT_TRUE(got.has_value()) << s;
        EXPECT_TRUE(std::isnan(*got)) << s;
    }
}

// --- repr ------------------------------------------------------------------------------------------

TEST(TextRepr, StringReprChoosesQuotesAndEscapesLikePython) {
    struct {
        std::string_view in, out;
    } cases[] = {
        {"plain"sv, "'plain'"sv},
        {"it's"sv, "\"it's\""sv},
        {"say \"hi\""sv, "'say \"hi\"'"sv},
        {"both ' and \""sv, "'both \\' and \"'"sv},
        {"back\\slash"sv, "'back\\\\slash'"sv},
        {"tab\tnl\nret\015"sv, "'tab\\tnl\\nret\\r'"sv},
        {"\000\007\033\177"sv, "'\\x00\\x07\\x1b\\x7f'"sv},
        {"é北🙂"sv, "'é北🙂'"sv},
        {"\302\205\302\240\302\255"sv, "'\\x85\\xa0\\xad'"sv},
        {"\342\200\213\342\200\250\343\200\200 "sv, "'\\u200b\\u2028\\u3000 '"sv},
        {"\356\200\200"sv, "'\\ue000'"sv},
        {"\363\240\200\201"sv, "'\\U000e0001'"sv},
        {"\364\217\277\277"sv, "'\\U0010ffff'"sv},
        {"\315\270"sv, "'\\u0378'"sv},  // unassigned
        {"Frostvale—120;45"sv, "'Frostvale—120;45'"sv},
        {"bad\377byte"sv, "'bad\\udcffbyte'"sv},  // as Python shows surrogateescape-decoded bytes
        {"'"sv, "\"'\""sv},
        {""sv, "''"sv},
    };
    for (const auto& c : cases) EXPECT_EQ(repr(c.in), c.out);
}

TEST(TextRepr, BareEscapesKeepQuotesAndBackslashesButNeverALineBreak) {
    struct {
        std::string_view in, out;
    } cases[] = {
        {"Bat\n[boss]  BOSS SIGHTED"sv, "Bat\\n[boss]  BOSS SIGHTED"sv},
        {"it's \"x\" back\\slash"sv, "it's \"x\" back\\slash"sv},
        {"\302\205\342\200\250\033é北"sv, "\\x85\\u2028\\x1bé北"sv},
        {""sv, ""sv},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_unprintable(c.in), c.out);
}

TEST(TextRepr, ABareNameNeverCarriesARawControlCharacterOrDamagedUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Bog Rat", "Bog Rat"},
        {"Bog\rRat", "Bog\\rRat"},
        {"\x1b[31mBog Rat", "\\x1b[31mBog Rat"},
        {"Bog\aRat\n", "Bog\\x07Rat\\n"},
        {std::string("Bog\0Rat", 7), "Bog\\x00Rat"},
        {"W\xc3\xb6lf", "W\xc3\xb6lf"},          // printable letters stay as they are
        {"W\xff" "lf", "W\xef\xbf\xbdlf"},       // damage becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(bare_name(c.in), c.out) << escape_unprintable(c.in);
}

TEST(TextRepr, FloatReprIsShortestRoundTrip) {
    struct {
        double v;
        std::string_view out;
    } cases[] = {
        {0.0, "0.0"sv},
        {-0.0, "-0.0"sv},
        {1.0, "1.0"sv},
        {-2.5, "-2.5"sv},
        {0.1, "0.1"sv},
        {1.0 / 3.0, "0.3333333333333333"sv},
        {1e+16, "1e+16"sv},
        {1000000000000000.0, "1000000000000000.0"sv},
        {1.2345678901234568e+17, "1.2345678901234568e+17"sv},
        {9999999999999998.0, "9999999999999998.0"sv},
        {0.0001, "0.0001"sv},
        {1e-05, "1e-05"sv},
        {1.5e-07, "1.5e-07"sv},
        {5e-324, "5e-324"sv},
        {1.7976931348623157e+308, "1.7976931348623157e+308"sv},
        {100.0, "100.0"sv},
        {1e+22, "1e+22"sv},
        {2.675, "2.675"sv},
        {1234.5678, "1234.5678"sv},
        {-1e-05, "-1e-05"sv},
        {1.2345678901234568e+16, "1.2345678901234568e+16"sv},
        {0.001234, "0.001234"sv},
        {kInf, "inf"sv},
        {-kInf, "-inf"sv},
        {kNan, "nan"sv},
    };
    for (const auto& c : cases) EXPECT_EQ(repr_float(c.v), c.out);
    EXPECT_EQ(bool_text(true), "True");
    EXPECT_EQ(bool_text(false), "False");
}

// --- round / %g ------------------------------------------------------------------------------------

TEST(TextRound, RoundToIntegerTiesToEven) {
    struct {
        double v, out;
    } cases[] = {
        {0.5, 0.0},   {1.5, 2.0},   {2.5, 2.0},   {-0.5, -0.0}, {-1.5, -2.0}, {0.49999999999999994, 0.0},
        {2.675, 3.0}, {-2.5, -2.0}, {3.7, 4.0},   {-3.7, -4.0}, {1e+20, 1e+20},
        {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c.v), c.out) << c.v;
    EXPECT_EQ(round_to_int(2.5), 2);
    EXPECT_EQ(round_to_int(-3.5), -4);
    EXPECT_EQ(round_to_int(1e15 + 0.5), 1000000000000000);
    EXPECT_THROW(round_to_int(kNan), ValueError);
    try {
        round_to_int(kInf);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "OverflowError");
    }
}

TEST(TextRound, RoundToDigitsUsesTheExactBinaryValue) {
    struct {
        double v;
        int n;
        double out;
    } cases[] = {
        {2.675, 2, 2.67},  // 2.675 is stored as 2.67499999...
        {0.125, 2, 0.12},     {0.375, 2, 0.38},     {1.005, 2, 1.0},      {2.5, 0, 2.0},
        {0.5, 0, 0.0},        {-0.5, 0, -0.0},      {1.5, 0, 2.0},        {-2.345, 2, -2.35},
        {1234.5, -1, 1230.0}, {1250.0, -2, 1200.0}, {1350.0, -2, 1400.0}, {1250.0001, -2, 1300.0},
        {-1250.0, -2, -1200.0}, {49.0, -2, 0.0},    {50.0, -2, 0.0},      {150.0, -2, 200.0},
        {-4.0, -2, -0.0},     {0.1, 1, 0.1},        {1e+300, 2, 1e+300},  {0.285, 2, 0.28},
        {5e-324, 400, 5e-324}, {123.456, -5, 0.0},  {99999.5, 0, 100000.0}, {999.95, 1, 1000.0},
        {0.05, 1, 0.1},       {0.15, 1, 0.1},       {0.25, 1, 0.2},       {1e+22, -22, 1e+22},
        {5e+21, -22, 0.0},    {1.5e+22, -22, 2e+22}, {2.5e+22, -22, 2e+22}, {15.0, -1, 20.0},
        {25.0, -1, 20.0},     {-35.0, -1, -40.0},   {0.0, 3, 0.0},        {-0.0, 1, -0.0},
        {3.14159, 3, 3.142},
    };
    for (const auto& c : cases) {
        const double got = round_half_even(c.v, c.n);
        EXPECT_EQ(got, c.out) << "round(" << repr_float(c.v) << ", " << c.n << ")";
        EXPECT_EQ(std::signbit(got), std::signbit(c.out)) << "round(" << repr_float(c.v) << ", " << c.n << ")";
    }
    EXPECT_TRUE(std::isnan(round_half_even(kNan, 2)));
    EXPECT_EQ(round_half_even(-kInf, 2), -kInf);
    EXPECT_THROW(round_half_even(1.7976931348623157e308, -308), Error);  // OverflowError in Python
}

TEST(TextFormat, FormatGIsPrintfG) {
    struct {
        double v;
        int precision;
        std::string_view out;
    } cases[] = {
        {0.0001, 6, "0.0001"sv},     {1e-05, 6, "1e-05"sv},      {123456.0, 6, "123456"sv},
        {1234567.0, 6, "1.23457e+06"sv}, {1e+16, 6, "1e+16"sv},  {0.5, 6, "0.5"sv},
        {100.0, 6, "100"sv},         {1.5e-07, 6, "1.5e-07"sv},  {-0.0, 6, "-0"sv},
        {123.456, 3, "123"sv},       {123.0, 0, "1e+02"sv},      {2.5, 0, "2"sv},
        {0.000123456, 2, "0.00012"sv}, {1e+100, 6, "1e+100"sv},  {kInf, 6, "inf"sv},
        {-kInf, 3, "-inf"sv},        {kNan, 6, "nan"sv},         {-kNan, 6, "nan"sv},
        {99999.95, 6, "99999.9"sv},  {999999.5, 6, "1e+06"sv},   {1.0, 10, "1"sv},
        {3.14159265358979, 12, "3.14159265359"sv},
    };
    for (const auto& c : cases) EXPECT_EQ(format_g(c.v, c.precision), c.out) << c.v << " %." << c.precision << "g";
    EXPECT_EQ(format_g(0.1), "0.1");
}

}  // namespace
}  // namespace corvel::text
