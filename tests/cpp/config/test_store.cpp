// The settings store: loading with profile and global-only keys, and every typed accessor.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "base/console.h"
#include "base/errors.h"
#include "config/config.h"
#include "config/unparsable.h"
#include "temp_dir.h"

namespace corvel::config {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// A root folder with config.ini and a store on it.
class StoreTest : public ::testing::Test {
protected:
    void write_global(std::string_view text) { dir.write("config.ini", text); }
    testing::TempDir dir;
    Store store{dir / "config.ini", dir.path()};
};

// ---- values that do not parse --------------------------------------------------------------------

// "min_hp = lots" still gives the reader its default, but never silently: each key and value is
// reported once, naming what is used instead; an empty value is no mistake.
TEST_F(StoreTest, AValueThatIsNoNumberIsReportedOnceWithTheDefaultUsed) {
    write_global("[s]\nmin_hp = lots\npatrol_watchdog_min = three\nleft_empty =\ngood = 12\n");
    store.load();
    reset_unparsable();
    std::vector<Unparsable> heard;
    auto seam = unparsable_hook().install([&](const Unparsable& u) { heard.push_back(u); });
    EXPECT_EQ(store.get_int("min_hp", 25000), 25000);
    EXPECT_EQ(store.get_int("MIN_HP", 25000), 25000);
    EXPECT_EQ(store.get_float("patrol_watchdog_min", 3.0), 3.0);
    EXPECT_EQ(store.get_int("left_empty", 5), 5);
    EXPECT_EQ(store.get_int("good", 5), 12);
    const std::vector<Unparsable> expected = {{"min_hp", "lots", "25000", "is not a whole number"},
                                              {"patrol_watchdog_min", "three", "3", "is not a number"}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(unparsable_values(), expected);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(unparsable_line(heard.front()), "min_hp lots is not a whole number; the bot uses 25000.");
    reset_unparsable();
}

// ---- load ----------------------------------------------------------------------------------------

TEST_F(StoreTest, KeysAreCaseInsensitiveAndTheLaterSectionWins) {
    write_global("[keys]\nKeyboard_Delay = 40\nk = 1\n[later]\nk = 2\n");
    store.load();
    EXPECT_EQ(store.get("KEYBOARD_DELAY"), "40");
    EXPECT_EQ(store.get("keyboard_delay"), "40");
    EXPECT_EQ(store.get("k"), "2");
}

TEST_F(StoreTest, ALoadRemovesTheTemporaryFilesOfEditsThatWereKilled) {
    write_global("[general]\nk = 1\n");
    dir.write("configurations/Alpha.ini", "[general]\nk = 2\n");
    // Left by writers that no longer run (no process has these ids).
    const auto global_left = dir.write("config.ini.tmp.999999999.3", "[general]\n");
    const auto profile_left = dir.write("configurations/Alpha.ini.tmp.999999998.0", "[gen");
    const auto other = dir.write("notes.tmp.txt", "kept");
    store.load(std::string("configurations/Alpha.ini"));
    EXPECT_EQ(store.get("k"), "2");
    EXPECT_FALSE(std::filesystem::exists(global_left));
    EXPECT_FALSE(std::filesystem::exists(profile_left));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(StoreTest, ProfileOverridesKeyByKey) {
    write_global("[a]\nk = global\nonly_global = g\n[b]\nlate = global\n");
    struct Case {
        const char* profile;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"[mine]\nk = mine\n", "k", "mine"},           // a section of its own
        {"[a]\nk = mine\n", "k", "mine"},              // same section, no later global section holds k
        {"[a]\nlate = mine\n", "late", "global"},      // global [b] comes later and holds it
        {"[b]\nlate = mine\n", "late", "mine"},        // the later section itself
        {"[c]\nnew = mine\n", "new", "mine"},          // a key only the profile has
        {"[c]\nx = 1\n", "only_global", "g"},          // untouched keys stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        dir.write("configurations/me.ini", c.profile);
        store.load(std::string("configurations/me.ini"));
        EXPECT_EQ(store.get(c.key), c.expected);
    }
}

TEST_F(StoreTest, GlobalOnlyKeysIgnoreTheProfile) {
    // The profile's own section comes after the global ones, so without the rule it would win.
    dir.write("me.ini", "[mine]\nagent_port = 1\nagent_host = 10.0.0.9\nteam_name = mine\nlog_level = debug\n"
                        "global_only_keys = team_name\n");
    write_global("[agent]\nagent_port = 48930\n");
    store.load(std::string("me.ini"));
    EXPECT_EQ(store.get("agent_port"), "48930");  // global holds it: the profile has no effect
    EXPECT_EQ(store.get("agent_host"), "10.0.0.9");  // global lacks it: the profile's value counts
    EXPECT_EQ(store.get("team_name"), "mine");  // the profile cannot extend the global-only set

    for (const char* list : {"team_name, log_level", "Team_Name|LOG_LEVEL", "team_name   log_level"}) {
        SCOPED_TRACE(list);
        write_global(std::string("[agent]\nagent_port = 48930\n[team]\nteam_name = gang\nlog_level = quiet\n"
                                 "global_only_keys = ") +
                     list + "\n");
        store.load(std::string("me.ini"));
        EXPECT_EQ(store.get("team_name"), "gang");
        EXPECT_EQ(store.get("log_level"), "quiet");
    }
    EXPECT_EQ(GLOBAL_ONLY_DEFAULTS.size(), 10u);
}

TEST_F(StoreTest, ProfilePathIsRelativeToTheRootAndMayBeAbsolute) {
    write_global("[a]\nk = global\n");
    dir.write("configurations/me.ini", "[a]\nk = relative\n");
    auto abs = dir.write("elsewhere/abs.ini", "[a]\nk = absolute\n");
    // A profile of the same name under the working directory must not be the one read.
    testing::TempDir elsewhere;
    elsewhere.write("configurations/me.ini", "[a]\nk = working directory\n");
    const auto saved_cwd = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    store.load(std::string("configurations/me.ini"));
    std::filesystem::current_path(saved_cwd);
    EXPECT_EQ(store.get("k"), "relative");
    store.load(abs.string());
    EXPECT_EQ(store.get("k"), "absolute");
    store.load(std::string("configurations/missing.ini"));  // skipped silently
    EXPECT_EQ(store.get("k"), "global");
    store.load(std::string(""));
    EXPECT_EQ(store.get("k"), "global");
}

TEST_F(StoreTest, LoadReplacesTheMapAndReturnsIt) {
    write_global("[run]\nabort_script = 0\n[x]\nkept = 1\n");
    store.set("Game_Paused", true);
    store.set("abort_script", true);
    Settings got = store.load();
    EXPECT_EQ(got.items(), (Items{{"abort_script", "0"}, {"kept", "1"}}));
    EXPECT_EQ(store.snapshot(), got);
    EXPECT_EQ(store.get("game_paused"), std::nullopt);  // a run flag set in memory is gone
}

TEST_F(StoreTest, NoConfigFileMeansEmptySettingsAndFallbacks) {
    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(store.get_int("agent_port", 48930), 48930);
    EXPECT_EQ(store.get("agent_host", "127.0.0.1"), "127.0.0.1");
}

TEST_F(StoreTest, AFailedLoadLeavesTheMapAsItWas) {
    write_global("[a]\nk = 1\n");
    store.load();
    store.set("flag", "x");
    const Settings before = store.snapshot();

    dir.write("bad.ini", "[a]\nk = 2\nk = 3\n");
    EXPECT_THROW(store.load(std::string("bad.ini")), IniError);
    EXPECT_EQ(store.snapshot(), before);

    write_global("\xef\xbb\xbf[a]\nk = 1\n");  // a byte-order mark
    EXPECT_THROW(store.load(), IniError);
    write_global("[a]\nk = \xc3\n");
    try {
        store.load();
        ADD_FAILURE() << "bytes that are not UTF-8 read";
    } catch (const IniError& e) {
        EXPECT_EQ(e.kind(), "UnicodeDecodeError");  // the decoder's error, said in one line with its line
    }
    EXPECT_EQ(store.snapshot(), before);
}

TEST_F(StoreTest, ReadersNeverSeeAPartialMap) {
    std::string text = "[a]\n";
    for (int i = 0; i < 200; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    write_global(text);
    store.load();
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::thread reader([&] {
        while (!stop) {
            if (!store.get("k0") || !store.get("k199")) ++misses;
        }
    });
    for (int i = 0; i < 50; ++i) store.load();
    stop = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0);
}

// ---- accessors -----------------------------------------------------------------------------------

class AccessorTest : public StoreTest {
protected:
    void put(const char* key, const char* value) { store.set(key, std::string(value)); }
};

TEST_F(AccessorTest, GetTellsEmptyFromAbsent) {
    put("empty", "");
    EXPECT_EQ(store.get("empty"), "");
    EXPECT_EQ(store.get("EMPTY", "fb"), "");
    EXPECT_EQ(store.get("absent"), std::nullopt);
    EXPECT_EQ(store.get("absent", "fb"), "fb");
}

TEST_F(AccessorTest, GetIntAcceptsPythonIntText) {
    const std::pair<const char*, int64_t> cases[] = {
        {"12", 12}, {" 12 ", 12}, {"+12", 12}, {"1_2", 12}, {"-7", -7}, {"\u0661\u0662", 12},
        {"12.0", -1}, {"", -1}, {"10 s", -1}, {"0x10", -1}, {"2.5", -1}, {"1__2", -1}, {"_12", -1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        put("n", text);
        EXPECT_EQ(store.get_int("n", -1), expected);
    }
}

TEST_F(AccessorTest, GetIntFallbackKinds) {
    put("bad", "x");
    // Present but unreadable: the fallback exactly as passed, whatever its kind.
    EXPECT_EQ(store.get_int_value("bad", Value(2.7)), std::nullopt);
    // Absent: the fallback goes through int().
    EXPECT_EQ(store.get_int_value("absent", Value(int64_t(5))), std::nullopt);  // unchanged
    EXPECT_EQ(store.get_int_value("absent", Value(2.7)), Value(int64_t(2)));
    EXPECT_EQ(store.get_int_value("absent", Value(-2.7)), Value(int64_t(-2)));
    EXPECT_EQ(store.get_int_value("absent", Value(true)), Value(int64_t(1)));
    EXPECT_EQ(store.get_int_value("absent", Value(std::string("12"))), Value(int64_t(12)));
    EXPECT_EQ(store.get_int_value("absent", Value()), std::nullopt);
    EXPECT_EQ(store.get_int_value("absent", Value(std::nan(""))), std::nullopt);
    EXPECT_THROW(store.get_int_value("absent", Value(INFINITY)), Error);
}

TEST_F(AccessorTest, GetFloatAcceptsPythonFloatText) {
    const std::pair<const char*, double> cases[] = {
        {"2.5", 2.5}, {".5", 0.5}, {"5.", 5.0}, {" 1e3 ", 1000.0}, {"-1E-2", -0.01}, {"1_0.5", 10.5},
        {"6,5", -1}, {"", -1}, {"1..2", -1}, {"e3", -1}, {"2.5 h", -1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        put("f", text);
        EXPECT_DOUBLE_EQ(store.get_float("f", -1), expected);
    }
    put("f", " INF ");
    EXPECT_TRUE(std::isinf(store.get_float("f")));
    put("f", "Infinity");
    EXPECT_TRUE(std::isinf(store.get_float("f")));
    put("f", "nan");
    EXPECT_TRUE(std::isnan(store.get_float("f")));
    EXPECT_EQ(store.get_float_value("absent", Value(int64_t(3))), Value(3.0));
    EXPECT_EQ(store.get_float_value("absent", Value(1.5)), std::nullopt);
    EXPECT_EQ(store.get_float_value("absent", Value()), std::nullopt);
}

TEST_F(AccessorTest, GetBoolKnowsFourTrueWords) {
    const std::pair<const char*, bool> cases[] = {
        {"On", true},  {"YES", true},      {"True", true}, {"1", true},  {"y", false},
        {"enabled", false}, {"2", false}, {" true", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        put("b", text);
        EXPECT_EQ(store.get_bool("b", true), expected);
        EXPECT_EQ(store.get_bool_value("b", Value(true)), expected);
    }
    EXPECT_TRUE(store.get_bool("absent", true));
    EXPECT_FALSE(store.get_bool("absent"));
    EXPECT_TRUE(store.get_bool_value("absent", Value(int64_t(1))));
    EXPECT_FALSE(store.get_bool_value("absent", Value(int64_t(0))));
    EXPECT_FALSE(store.get_bool_value("absent", Value(1.0)));  // "1.0" is no true word
    EXPECT_FALSE(store.get_bool_value("absent", Value()));
    EXPECT_TRUE(store.get_bool_value("absent", Value(std::string("on"))));
}

TEST_F(AccessorTest, GetListSplitsAndTrims) {
    struct Case {
        const char* text;
        const char* sep;
        bool autodetect;
        List expected;
    };
    const Case cases[] = {
        {"great ape, king beetle", "|", true, {"great ape", "king beetle"}},
        {"great ape, king beetle", "|", false, {"great ape, king beetle"}},
        {"a,b|c", "|", true, {"a,b", "c"}},
        {" a | | b |", "|", true, {"a", "b"}},
        {" | | ", "|", true, {}},
        {"a;b, c", ";", true, {"a", "b, c"}},
        {"x,,y", "|", true, {"x", "y"}},
        {"solo", "|", true, {"solo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put("l", c.text);
        EXPECT_EQ(store.get_list("l", c.sep, {"fb"}, c.autodetect), c.expected);
    }
}

TEST_F(AccessorTest, GetListFallsBackOnlyForAnEmptyValue) {
    put("empty", "");
    EXPECT_EQ(store.get_list("empty", "|", {"fb"}), List{"fb"});
    EXPECT_EQ(store.get_list("absent", "|", {"fb"}), List{"fb"});
    EXPECT_EQ(store.get_list("absent"), List{});
    // A falsy fallback gives a new empty list, a truthy one comes back as passed.
    EXPECT_EQ(store.get_list_value("absent", "|", Value(int64_t(0)), nullptr, true), std::vector<Value>{});
    EXPECT_EQ(store.get_list_value("absent", "|", Value(std::string("x")), nullptr, true), std::nullopt);
    put("l", "a");
    EXPECT_THROW(store.get_list_value("l", "", Value(), nullptr, true), ValueError);
}

// Captures console text for one test.
class ConsoleCapture {
public:
    ConsoleCapture() {
        console::set_inline_check([] { return true; });
        console::set_sink([this](const std::string& s) { text += s; });
    }
    ~ConsoleCapture() {
        console::set_sink(nullptr);
        console::set_inline_check(nullptr);
    }
    std::string text;
};

TEST_F(AccessorTest, GetListCastFailurePrintsOneLineAndFallsBack) {
    put("nums", "1|2|x");
    auto to_int = [](const std::string& s) -> Value {
        if (s == "x") throw ValueError("invalid literal for int() with base 10: 'x'");
        return Value(int64_t(std::stoi(s)));
    };
    {
        ConsoleCapture cap;
        auto got = store.get_list_value("Nums", "|", Value(List{"fb"}), to_int, true);
        console::flush(1.0);
        EXPECT_EQ(got, std::nullopt);  // the fallback
        EXPECT_EQ(cap.text, "[config] get_list cast error for key 'Nums': invalid literal for int() with base 10: 'x'\n");
    }
    {
        ConsoleCapture cap;
        auto foreign = [](const std::string&) -> Value { throw ForeignError("TypeError", "bad item", "tb"); };
        EXPECT_EQ(store.get_list_value("nums", "|", Value(), foreign, true), std::vector<Value>{});
        console::flush(1.0);
        EXPECT_EQ(cap.text, "[config] get_list cast error for key 'nums': bad item\n");
    }
    put("nums", "1|2");
    EXPECT_EQ(store.get_list_value("nums", "|", Value(), to_int, true),
              (std::vector<Value>{Value(int64_t(1)), Value(int64_t(2))}));
    // Any other error reaches the caller.
    auto key_error = [](const std::string&) -> Value { throw KeyError("'x'"); };
    EXPECT_THROW(store.get_list_value("nums", "|", Value(), key_error, true), KeyError);
}

TEST_F(AccessorTest, SetStoresPythonTextForms) {
    const std::pair<Value, const char*> cases[] = {
        {Value(true), "True"},        {Value(false), "False"},        {Value(), "None"},
        {Value(int64_t(12)), "12"},   {Value(2.0), "2.0"},            {Value(0.1), "0.1"},
        {Value(1e16), "1e+16"},       {Value(std::string("C:\\x")), "C:\\x"},
        {Value(List{"a", "b'c"}), "['a', \"b'c\"]"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(expected);
        store.set("Abort_Script", value);
        EXPECT_EQ(store.get("abort_script"), expected);
    }
    store.set("Abort_Script", true);
    EXPECT_TRUE(store.get_bool("ABORT_SCRIPT"));
}

TEST_F(AccessorTest, GetHoursReadsTheStoredText) {
    put("session_hours", "6h30");
    EXPECT_DOUBLE_EQ(store.get_hours("session_hours"), 6.5);
    EXPECT_DOUBLE_EQ(store.get_hours("absent", 2.0), 2.0);
    put("session_hours", "soon");
    EXPECT_EQ(store.get_hours_value("session_hours"), std::nullopt);
}

TEST(SplitList, CutsAtCommasBarsAndWhiteSpace) {
    EXPECT_EQ(re_split_list("a, b|c  d,,|e\u3000f"), (List{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(re_split_list(" ,|"), List{});
    EXPECT_EQ(re_split_list(""), List{});
    EXPECT_EQ(re_split_list("B|a|B"), (List{"B", "a", "B"}));
}

TEST(ValueForms, TruthMatchesPython) {
    EXPECT_FALSE(truthy(Value()));
    EXPECT_FALSE(truthy(Value(int64_t(0))));
    EXPECT_FALSE(truthy(Value(0.0)));
    EXPECT_FALSE(truthy(Value(std::string())));
    EXPECT_FALSE(truthy(Value(List{})));
    EXPECT_TRUE(truthy(Value(std::nan(""))));
    EXPECT_TRUE(truthy(Value(List{""})));
    EXPECT_EQ(MAX_ATTACK_SKILLS, 10);
}

}  // namespace
}  // namespace corvel::config
