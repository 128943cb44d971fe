// The shop price file: its exact text, the loader's rules, the atomic save and the writer thread
// that gathers a burst of prices into one save.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "base/files.h"
#include "base/sync.h"
#include "purse/purse.h"

namespace corvel::testing {

namespace pu = corvel::purse;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const std::string NL = "\r\n";
#else
const std::string NL = "\n";
#endif

class PriceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A change an earlier test left (a shop test hears prices) is saved to that test's file
        // before the file is this test's: saved later, its table would land on this test's file.
        writer_idle();
        dir_ = fresh_temp_dir("corvel-prices");
        seams_.install(pu::detail::price_file_hook(), [this] { return dir_ / "scripts" / "wall" / "shop_prices.json"; });
        pu::reset();
    }
    void TearDown() override {
        writer_gate_.set();
        writer_idle();
        pu::reset();
        seams_.restore_all();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write_file(const std::string& text) {
        fs::create_directories(pu::price_file().parent_path());
        files::write_atomic(pu::price_file(), text);
    }
    std::string file_text() { return files::try_read_bytes(pu::price_file()).value_or("<missing>"); }
    // Lets the writer finish a change it has been given.
    static void writer_idle() {
        for (int i = 0; i < 400 && (pu::detail::changed() || pu::detail::writing()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Keeps the writer from saving until the test ends.
    void hold_writer() {
        seams_.install(pu::detail::gather_hook(), [this] { writer_gate_.wait(10.0); });
    }

    fs::path dir_;
    Seams seams_;
    Event writer_gate_;
};

struct TextCase {
    pu::Prices table;
    std::string text;
};

class PriceFileText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PriceFileText, IsWrittenByteForByte) { EXPECT_EQ(pu::price_file_text(GetParam().table), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Tables, PriceFileText,
    ::testing::Values(TextCase{{}, "{}"}, TextCase{{{"pet rice roll", 1000}}, "{" + NL + " \"pet rice roll\": 1000" + NL + "}"},
                      TextCase{{{"b", 2}, {"a", 1}, {"B", 3}},
                               "{" + NL + " \"B\": 3," + NL + " \"a\": 1," + NL + " \"b\": 2" + NL + "}"},
                      TextCase{{{"caf\u00e9", 5}}, "{" + NL + " \"caf\\u00e9\": 5" + NL + "}"},
                      TextCase{{{"\U0001F600 roll", 7}}, "{" + NL + " \"\\ud83d\\ude00 roll\": 7" + NL + "}"},
                      TextCase{{{"a\"b\\c\td", 9}}, "{" + NL + " \"a\\\"b\\\\c\\td\": 9" + NL + "}"},
                      // Code-point order: U+00E9 sorts before U+4E00 and both after ASCII.
                      TextCase{{{"\u4e00", 1}, {"\u00e9", 2}, {"z", 3}},
                               "{" + NL + " \"z\": 3," + NL + " \"\\u00e9\": 2," + NL + " \"\\u4e00\": 1" + NL + "}"}));

struct LoadCase {
    const char* file;
    long long loaded;
    pu::Prices table;
};

class PriceFileLoad : public PriceFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PriceFileLoad, TakesOnlyWholePositivePricesUnderTrimmedKeys) {
    write_file(GetParam().file);
    writer_idle();
    EXPECT_EQ(pu::load_prices(), GetParam().loaded) << GetParam().file;
    EXPECT_EQ(pu::detail::prices(), GetParam().table) << GetParam().file;
    EXPECT_FALSE(pu::detail::changed()) << "loading never marks the table for a save";
}

INSTANTIATE_TEST_SUITE_P(
    Files, PriceFileLoad,
    ::testing::Values(
        LoadCase{"[1, 2]", 0, {}}, LoadCase{"42", 0, {}}, LoadCase{"{\"pet rice roll\": ", 0, {}}, LoadCase{"", 0, {}},
        LoadCase{"{\"pet rice roll\": \"1,000\", \"zero\": 0, \"neg\": -5, \"half\": 2.5, \"flag\": true, "
                 "\"none\": null, \"list\": [1], \"obj\": {}, \"whole float\": 1000.0, \"  \": 3}",
                 1, {{"pet rice roll", 1000}}},
        LoadCase{"{\"  Pet Rice ROLL \": 900}", 1, {{"pet rice roll", 900}}},
        LoadCase{"{\"Elixir\": 5, \"elixir \": 6}", 1, {{"elixir", 5}}},
        LoadCase{"{\"huge\": 99999999999999999999}", 0, {}},
        LoadCase{"{\"caf\\u00e9\": 12}", 1, {{"caf\u00e9", 12}}}));

TEST_F(PriceFileTest, ADamagedFileIsKeptAsBrokenWithOneLineAndTheNextSaveSparesIt) {
    const std::vector<std::string> damaged = {
        "{\"pet rice roll\": ",
        "[1, 2]",
        "\xff{\"elixir\": 5}",
        "{\"a\": " + std::string(20000, '[') + std::string(20000, ']') + "}",  // refused before it is built
    };
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes.substr(0, 30));
        pu::reset();
        fs::remove_all(dir_);
        write_file(bytes);
        ConsoleCapture console;
        EXPECT_EQ(pu::load_prices(), 0);
        const fs::path aside = pu::price_file().string() + ".broken";
        EXPECT_EQ(files::try_read_bytes(aside).value_or("<missing>"), bytes);
        EXPECT_NE(console.text().find("unreadable shop price file ("), std::string::npos) << console.text();
        pu::note_price("Elixir", 50);
        pu::save_prices();
        EXPECT_EQ(files::try_read_bytes(aside).value_or("<missing>"), bytes) << "the save writes beside it";
        writer_idle();
    }
}

TEST_F(PriceFileTest, ANumberBeyondADoubleRefusesItsPriceAndKeepsTheRest) {
    write_file("{\"elixir\": 1e400, \"pet rice roll\": 1000, \"tonic\": -1e999}");
    EXPECT_EQ(pu::load_prices(), 1);
    EXPECT_EQ(pu::detail::prices(), (pu::Prices{{"pet rice roll", 1000}}));
    EXPECT_FALSE(files::exists_noexcept(pu::price_file().string() + ".broken"));
}

TEST_F(PriceFileTest, TheLoadRemovesTheTemporaryFilesOfASaveThatWasKilled) {
    write_file("{\"elixir\": 50}");
    const fs::path left = pu::price_file().string() + ".tmp.999999999.0";  // no such process
    files::write_atomic(dir_ / "unrelated", "x");
    { std::FILE* f = files::open_file(left, "wb"); ASSERT_NE(f, nullptr); std::fputs("{", f); std::fclose(f); }
    EXPECT_EQ(pu::load_prices(), 1);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(dir_ / "unrelated"));
}

TEST_F(PriceFileTest, NoFileLoadsNothingAndCreatesNothing) {
    EXPECT_EQ(pu::load_prices(), 0);
    EXPECT_FALSE(files::exists_noexcept(pu::price_file()));
}

TEST_F(PriceFileTest, AHeardPriceWinsOverTheFile) {
    hold_writer();
    pu::note_price("Pet Rice Roll", 1200);
    write_file("{\"pet rice roll\": 1000, \"elixir\": 50}");
    EXPECT_EQ(pu::load_prices(), 2);
    EXPECT_EQ(pu::price_of("pet rice roll"), 1200);
    EXPECT_EQ(pu::price_of("elixir"), 50);
}

TEST_F(PriceFileTest, ASaveCreatesTheFoldersAndLoadsBackTheSamePrices) {
    hold_writer();
    pu::note_price("Pet Rice Roll", 1000);
    pu::note_price("Caf\u00e9 Latte", 35);
    const pu::Prices saved = pu::detail::prices();
    pu::save_prices();
    EXPECT_EQ(file_text(), pu::price_file_text(saved));
    pu::reset();
    EXPECT_EQ(pu::load_prices(), 2);
    EXPECT_EQ(pu::detail::prices(), saved);
}

TEST_F(PriceFileTest, ASaveCutShortLeavesTheOldFileWhole) {
    hold_writer();
    write_file("{\"elixir\": 50}");
    pu::note_price("Pet Rice Roll", 1000);
    // The disk refuses to make the new text durable: the save fails part way.
    seams_.install(files::detail::sync_hook(), [](int) { return -1; });
    pu::save_prices();
    EXPECT_EQ(file_text(), "{\"elixir\": 50}");
}

TEST_F(PriceFileTest, ABurstOfPricesIsOneSaveAndAnUnchangedPriceWakesNobody) {
    writer_idle();
    Event gather_entered, gather_open;
    seams_.install(pu::detail::gather_hook(), [&] {
        gather_entered.set();
        gather_open.wait(10.0);
    });
    pu::note_price("item 0", 100);
    ASSERT_TRUE(pu::detail::writer_started());
    ASSERT_TRUE(gather_entered.wait(5.0)) << "the first change wakes the writer";
    const long long before = pu::detail::saves();
    for (int i = 1; i < 20; ++i) pu::note_price("item " + std::to_string(i), 100 + i);
    gather_open.set();
    for (int i = 0; i < 200 && pu::detail::saves() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pu::detail::saves(), before + 1);
    EXPECT_EQ(file_text(), pu::price_file_text(pu::detail::prices()));
    EXPECT_EQ(pu::detail::prices().size(), 20u);

    gather_entered.clear();
    pu::note_price("ITEM 3 ", 103);  // the price it already has
    EXPECT_FALSE(pu::detail::changed());
    EXPECT_FALSE(gather_entered.wait(0.2));
    pu::note_price("item 3", 104);
    EXPECT_TRUE(gather_entered.wait(5.0)) << "a changed price wakes the writer again";
    for (int i = 0; i < 200 && pu::detail::saves() == before + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pu::price_of("item 3"), 104);
}

}  // namespace

}  // namespace corvel::testing
