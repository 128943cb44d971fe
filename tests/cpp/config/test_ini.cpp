// The INI dialect of the settings files: what reads, what flattens to what, and what fails how.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "config/ini.h"
#include "temp_dir.h"

namespace corvel::config {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

Items flat_of(std::string_view text) {
    IniReader r;
    r.read_string(text, "cfg.ini");
    return r.flatten().items();
}

struct ReadCase {
    const char* name;
    const char* text;
    Items expected;
};

// Expected values are configparser's (strict, no interpolation) for the same file.
const ReadCase kReadCases[] = {
    {"basic", "[a]\nKey_One = 1\nk2: two\n", {{"key_one", "1"}, {"k2", "two"}}},
    {"comments", "[a]\n# c\n   ; c2\nk = 5 ; note\n", {{"k", "5 ; note"}}},
    {"line_ends", "[a]\r\nx=1\ry=2\r\nz=3", {{"x", "1"}, {"y", "2"}, {"z", "3"}}},
    {"continuation", "[a]\nk = first\n  second\n\n  third\n\n\nj=2\n", {{"k", "first\nsecond\n\nthird"}, {"j", "2"}}},
    {"trailing_blank", "[a]\nk = v\n\n\n[b]\nm=1\n", {{"k", "v"}, {"m", "1"}}},
    {"default", "[DEFAULT]\nd=0\nk=def\n[a]\nk=1\n[b]\n", {{"k", "def"}, {"d", "0"}}},
    {"only_default", "[DEFAULT]\nk=1\n", {}},
    {"later_section", "[a]\nk=1\n[b]\nk=2\n", {{"k", "2"}}},
    {"case_sections", "[a]\nk=1\n[A]\nk=2\n", {{"k", "2"}}},
    {"empty_value", "[a]\nk=\nj =   \n", {{"k", ""}, {"j", ""}}},
    {"inner_blank", "[a]\nmy  key = v w\n", {{"my  key", "v w"}}},
    {"header_remark", "[a] ; x\nk=1\n[b]]\nk2=2\n", {{"k", "1"}, {"k2", "2"}}},
    {"raw", "[a]\nk=%(x)s $y ${z}\n", {{"k", "%(x)s $y ${z}"}}},
    {"first_delim", "[a]\nk:v=w\nj=x:y\n", {{"k", "v=w"}, {"j", "x:y"}}},
    {"repeat_default", "[DEFAULT]\na=1\n[DEFAULT]\nb=2\n[s]\n", {{"a", "1"}, {"b", "2"}}},
    {"indented_first", "[a]\n  k = 1\nj = 2\n", {{"k", "1"}, {"j", "2"}}},
    {"comment_in_cont", "[a]\nk = 1\n  # c\n  2\n", {{"k", "1\n2"}}},
    {"unicode_key", "[a]\nK\u00d6NIG = \u00e4\n", {{"k\u00f6nig", "\u00e4"}}},
    {"header_indent_cont", "[a]\n  x=1\n    y\n", {{"x", "1\ny"}}},
    {"cont_after_header", "[a]\n  k=1\n[b]\n  j=2\n", {{"k", "1"}, {"j", "2"}}},
};

TEST(IniDialect, ReadsAndFlattensLikeConfigparser) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flat_of(c.text), c.expected);
    }
}

struct ErrorCase {
    const char* name;
    const char* text;
    const char* kind;
    const char* message;
};

const ErrorCase kErrorCases[] = {
    {"err_missing", "k=1\n[a]\n", "MissingSectionHeaderError",
     "File contains no section headers.\nfile: 'cfg.ini', line: 1\n'k=1\\n'"},
    {"err_missing_indent", "\n  # c\n  k=1\n", "MissingSectionHeaderError",
     "File contains no section headers.\nfile: 'cfg.ini', line: 3\n'  k=1\\n'"},
    {"err_empty_key", "[a]\n= v\nk=1\n", "ParsingError",
     "Source contains parsing errors: 'cfg.ini'\n\t[line  2]: '= v\\n'"},
    {"err_dup_section", "[a]\n[b]\n[a]\n", "DuplicateSectionError",
     "While reading from 'cfg.ini' [line  3]: section 'a' already exists"},
    {"err_dup_option", "[a]\nk=1\nK = 2\n", "DuplicateOptionError",
     "While reading from 'cfg.ini' [line  3]: option 'k' in section 'a' already exists"},
    {"err_dup_default", "[DEFAULT]\nk=1\n[DEFAULT]\nk=2\n", "DuplicateOptionError",
     "While reading from 'cfg.ini' [line  4]: option 'k' in section 'DEFAULT' already exists"},
    {"err_junk", "[a]\njunk\nk=1\n  [x\nmore junk\n", "ParsingError",
     "Source contains parsing errors: 'cfg.ini'\n\t[line  2]: 'junk\\n'\n\t[line  5]: 'more junk\\n'"},
    {"err_bom", "\ufeff[a]\nk=1\n", "MissingSectionHeaderError",
     "File contains no section headers.\nfile: 'cfg.ini', line: 1\n'\\ufeff[a]\\n'"},
    {"err_empty_header", "[a]\n[]\n", "ParsingError", "Source contains parsing errors: 'cfg.ini'\n\t[line  2]: '[]\\n'"},
};

TEST(IniDialect, BrokenFilesFailWithConfigparsersErrors) {
    for (const auto& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        try {
            flat_of(c.text);
            ADD_FAILURE() << "no error";
        } catch (const IniError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.source(), "cfg.ini");
        }
    }
}

TEST(IniDialect, ErrorsCarryTheirDetails) {
    try {
        flat_of("[a]\nk=1\nK = 2\n");
        FAIL();
    } catch (const IniError& e) {
        EXPECT_EQ(e.section, "a");
        EXPECT_EQ(e.option, "k");
        EXPECT_EQ(e.lineno, 3);
    }
    try {
        flat_of("[a]\njunk\n\tbad\r\n");
        FAIL();
    } catch (const IniError& e) {
        // Every bad line is collected before the read fails; lines keep a plain line end.
        ASSERT_EQ(e.errors.size(), 2u);
        EXPECT_EQ(e.errors[0].lineno, 2);
        EXPECT_EQ(e.errors[0].line, "junk\n");
        EXPECT_EQ(e.errors[1].line, "\tbad\n");
    }
}

// What a listener hears of each error: the file, the line, what is wrong there, and that the bot did
// not start.
TEST(IniDialect, EachErrorIsSaidInOneLine) {
    const std::pair<std::string_view, const char*> cases[] = {
        {"[general]\nchar_name = A\nCHAR_NAME = B\n",
         "cfg.ini line 3: char_name is written a second time in [general]; the bot did not start."},
        {"[agent]\nk = 1\n\n[agent]\n", "cfg.ini line 4: the section [agent] is written a second time; the bot did not start."},
        {"char_name = A\n[general]\n",
         "cfg.ini line 1: char_name = A stands before the first [section] of the file; the bot did not start."},
        {"[a]\nk = 1\n[b\n",
         "cfg.ini line 3: [b is neither a setting, a [section] nor a comment; the bot did not start."},
        // As Windows editors save it: Notepad's "ANSI" with an accented letter, UTF-16 with its mark.
        {"[general]\nchar_name = Jos\xe9\n", "cfg.ini is not UTF-8 text (byte 0xE9 at line 2); save it as UTF-8; the bot did not start."},
        {"[a]\r\nk = 1\r\n\rv = caf\xe9\r\n", "cfg.ini is not UTF-8 text (byte 0xE9 at line 4); save it as UTF-8; the bot did not start."},
        {std::string_view("\xff\xfe[\0a\0]\0", 8), "cfg.ini is not UTF-8 text (byte 0xFF at line 1); save it as UTF-8; the bot did not start."},
        // UTF-8 with a byte-order mark: refused, and the invisible mark is named, not quoted.
        {"\xef\xbb\xbf[general]\nk = 1\n",
         "cfg.ini line 1: the file begins with a byte-order mark, invisible in front of [general]; save it as UTF-8 "
         "without a byte-order mark; the bot did not start."},
        // The file's control bytes are escaped, never said raw.
        {"[a]\nk = 1\n\x01junk\x1b\n",
         "cfg.ini line 3: \\x01junk\\x1b is neither a setting, a [section] nor a comment; the bot did not start."},
    };
    for (const auto& [text, line] : cases) {
        try {
            flat_of(text);
            ADD_FAILURE() << "no error: " << text;
        } catch (const IniError& e) {
            EXPECT_EQ(unreadable_line(e), line);
        }
    }
}

TEST(IniDialect, BytesThatAreNotUtf8FailWithADecodeError) {
    IniReader r;
    try {
        r.read_string("[a]\nk=\xff\n", "cfg.ini");
        FAIL() << "no error";
    } catch (const IniError& e) {
        EXPECT_EQ(e.kind(), "UnicodeDecodeError");
        EXPECT_EQ(std::string(e.what()), "'utf-8' codec can't decode byte 0xff in position 6: invalid start byte");
        EXPECT_EQ(e.lineno, 2);
        EXPECT_EQ(e.byte, 0xFF);
    }
}

// A line indented under a setting joins its value, as the dialect says; one that reads as a setting of
// its own is kept aside to be said.
TEST(IniDialect, AnIndentedLineThatReadsAsASettingIsKeptAside) {
    IniReader r;
    r.read_string("[a]\nmp_key = 2\n  min_hp = 2500\n  a note: not a setting\nmessage = one\n\ttwo\n", "cfg.ini");
    const Settings flat = r.flatten();
    ASSERT_NE(flat.find("mp_key"), nullptr);
    EXPECT_EQ(*flat.find("mp_key"), "2\nmin_hp = 2500\na note: not a setting");
    EXPECT_EQ(flat.find("min_hp"), nullptr);
    EXPECT_EQ(r.indented_settings(),
              (std::vector<IniReader::IndentedSetting>{{"cfg.ini", 3, "min_hp = 2500", "mp_key"}}));
}

TEST(IniDialect, MissingFileReadsAsEmpty) {
    testing::TempDir dir;
    IniReader r;
    r.read(dir / "nope.ini");
    r.read(dir.path());  // a folder cannot be opened as a file: also empty
    EXPECT_TRUE(r.flatten().empty());
    EXPECT_TRUE(r.sections().empty());
}

TEST(IniDialect, SecondFileMerges) {
    testing::TempDir dir;
    IniReader r;
    r.read(dir.write("one.ini", "[a]\nk=1\nx=1\n[b]\nk=2\n"));
    // Repeats across the two files are no error; a's k takes the second value, c follows b.
    r.read(dir.write("two.ini", "[c]\nz=9\n[a]\nk=3\nnew=4\n"));
    ASSERT_EQ(r.sections().size(), 3u);
    EXPECT_EQ(r.sections()[0].name, "a");
    EXPECT_EQ(r.sections()[1].name, "b");
    EXPECT_EQ(r.sections()[2].name, "c");
    EXPECT_EQ(r.sections()[0].options.items(), (Items{{"k", "3"}, {"x", "1"}, {"new", "4"}}));
    EXPECT_EQ(r.flatten().items(), (Items{{"k", "2"}, {"x", "1"}, {"new", "4"}, {"z", "9"}}));
}

TEST(IniDialect, RepeatWithinTheSecondFileStillFails) {
    testing::TempDir dir;
    IniReader r;
    r.read(dir.write("one.ini", "[a]\nk=1\n"));
    EXPECT_THROW(r.read(dir.write("two.ini", "[a]\nk=2\n[a]\n")), IniError);
}

TEST(Settings, KeepsFirstInsertionOrder) {
    Settings s;
    s.set("b", "1");
    s.set("a", "2");
    s.set("b", "3");
    EXPECT_EQ(s.items(), (Items{{"b", "3"}, {"a", "2"}}));
    ASSERT_NE(s.find("a"), nullptr);
    EXPECT_EQ(*s.find("a"), "2");
    EXPECT_EQ(s.find("c"), nullptr);
}

}  // namespace
}  // namespace corvel::config
