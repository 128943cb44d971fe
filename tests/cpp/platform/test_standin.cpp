// The stand-in platform with no practice world to ask: a plain desktop without a game window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "../agentlink/fake_agent.h"
#include "fake_platform.h"
#include "platform/standin.h"
#include "window/window.h"
#include "wire/wire.h"

namespace pf = corvel::platform;

namespace {

// A loopback port that nothing listens on.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class PlainDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        const int port = closed_port();
        os_ = std::make_shared<pf::StandInPlatform>([port] { return std::make_pair(std::string("127.0.0.1"), port); });
        pf::install(os_);
        corvel::window::detail::reset_lock_state();  // an earlier test's locked sample must not stick
    }
    void TearDown() override { pf::install(nullptr); }
    std::shared_ptr<pf::StandInPlatform> os_;
};

}  // namespace

TEST_F(PlainDesktop, HasOneExplorerWindowInFrontAndNoGame) {
    EXPECT_EQ(pf::top_level_windows(*os_), (std::vector<pf::Hwnd>{pf::PLAIN_DESKTOP_WINDOW}));
    EXPECT_EQ(os_->foreground_window(), pf::PLAIN_DESKTOP_WINDOW);
    EXPECT_EQ(os_->class_name(pf::PLAIN_DESKTOP_WINDOW, 256), "Progman");
    EXPECT_EQ(os_->window_text(pf::PLAIN_DESKTOP_WINDOW, 8), "Program");  // a buffer of 8 holds 7
    EXPECT_FALSE(os_->world_reachable());
    EXPECT_EQ(corvel::window::find_game_window(), 0u);
    EXPECT_FALSE(corvel::window::is_game_focused());
    EXPECT_EQ(corvel::window::is_game_hung(), std::nullopt);
    EXPECT_EQ(corvel::window::describe_foreground(), "explorer.exe (class=Progman) saying 'Program Manager'");
}

TEST_F(PlainDesktop, IsUnlockedOnMainsAndTakesKeystrokes) {
    EXPECT_EQ(corvel::window::locked_raw(), std::optional<bool>(false));
    EXPECT_FALSE(corvel::window::session_locked());
    EXPECT_EQ(corvel::window::on_battery(), std::optional<bool>(false));
    EXPECT_EQ(corvel::window::battery_percent(), std::nullopt);
    EXPECT_EQ(os_->send_input({{13, 0x1C, 0}, {13, 0x1C, 2}}), 2u);
    EXPECT_EQ(os_->map_virtual_key(13, 0), 0x1Cu);
    EXPECT_EQ(os_->vk_key_scan(u'A'), 0x141);
    EXPECT_EQ(os_->vk_key_scan(u'\u00e9'), -1);
    // No user at this desktop: every key asked is up, one answer per code.
    EXPECT_EQ(os_->async_key_states({17, 123, 17}), (std::vector<std::int16_t>{0, 0, 0}));
    EXPECT_TRUE(os_->async_key_states({}).empty());
}

TEST_F(PlainDesktop, KeepsItsOwnClipboard) {
    const std::u16string units = u"h\u00e9\U0001F600";
    auto block = os_->global_alloc(2, (units.size() + 1) * 2);
    auto* p = static_cast<unsigned char*>(os_->global_lock(block));
    ASSERT_NE(p, nullptr);
    for (std::size_t i = 0; i <= units.size(); ++i) {
        char16_t u = i < units.size() ? units[i] : 0;
        p[2 * i] = static_cast<unsigned char>(u & 0xFF);
        p[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    os_->global_unlock(block);
    ASSERT_TRUE(os_->open_clipboard(0));
    os_->empty_clipboard();
    ASSERT_TRUE(os_->set_clipboard_data(13, block));
    os_->close_clipboard();
    EXPECT_EQ(os_->clipboard_text(), std::optional<std::string>("h\u00e9\U0001F600"));
}

TEST_F(PlainDesktop, AnswersTheForegroundQuestionWithItsOwnWindow) {
    EXPECT_EQ(os_->foreground_info(), (pf::ForegroundInfo{pf::PLAIN_DESKTOP_WINDOW, "Program Manager", "Progman"}));
}

// The "foregroundinfo" answer as the practice desktop builds it: handle, then title and class each
// token-encoded, so no title can add or move a field.
TEST(ForegroundInfoAnswer, TitlesOfAnyTextComeBackWhole) {
    const std::string titles[] = {
        "Vellmark",
        "Vellmark - a b",        // the field separator itself
        "  lead and trail  ",
        "+ and %20 and %zz %",   // the encoding's own escapes, read literally
        "tab\there\nnewline",
        "Vell\u00e9mark \U0001F600",
        "",
    };
    for (const std::string& title : titles) {
        const std::string payload = "196624 " + corvel::wire::enc(title) + " " + corvel::wire::enc("Sun Awt+Frame");
        EXPECT_EQ(pf::parse_foreground_info(payload), (pf::ForegroundInfo{196624, title, "Sun Awt+Frame"}))
            << "title " << title;
    }
}

TEST(ForegroundInfoAnswer, JunkMeansNothingInFront) {
    const char* junk[] = {
        "",
        "0  ",                    // the desktop's own "none"
        "-5 Vellmark SunAwtFrame",
        "x Vellmark SunAwtFrame",
        "196624",                 // fields missing
        "196624 Vellmark",
        "196624 Vell mark SunAwtFrame",  // an unencoded blank: one field too many
    };
    for (const char* payload : junk) EXPECT_EQ(pf::parse_foreground_info(payload), pf::ForegroundInfo{}) << payload;
}

TEST(ForegroundInfoAnswer, ClassIsCutAsA256CharacterBufferHoldsIt) {
    const std::string cls(300, 'c');
    const auto got = pf::parse_foreground_info("7 t " + corvel::wire::enc(cls));
    EXPECT_EQ(got.class_name, std::string(255, 'c'));
    EXPECT_EQ(got.hwnd, 7u);
}

// A platform without its own answer combines the per-call functions, as Windows does.
TEST(ForegroundInfoDefault, CombinesForegroundTitleAndClass) {
    corvel::testing::FakePlatform os;
    const pf::Hwnd game = os.add("Vellmark \U0001F600", "SunAwtFrame", 5120);
    const pf::Hwnd untitled = os.add("", "SunAwtDialog", 5120);
    EXPECT_EQ(os.foreground_info(), pf::ForegroundInfo{});
    os.fg = game;
    EXPECT_EQ(os.foreground_info(), (pf::ForegroundInfo{game, "Vellmark \U0001F600", "SunAwtFrame"}));
    os.fg = untitled;
    EXPECT_EQ(os.foreground_info(), (pf::ForegroundInfo{untitled, "", "SunAwtDialog"}));
}

namespace {
struct ClasslessPlatform : corvel::testing::FakePlatform {
    std::string class_name(pf::Hwnd, int) override { throw corvel::OSError("GetClassNameW failed"); }
};
}  // namespace

TEST(ForegroundInfoDefault, AnUnreadableClassIsTheEmptyNameAndTheGameStillCountsAsFocused) {
    auto os = std::make_shared<ClasslessPlatform>();
    os->fg = os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_EQ(os->foreground_info(), (pf::ForegroundInfo{os->fg, "Vellmark", ""}));
    pf::install(os);
    EXPECT_TRUE(corvel::window::is_game_focused());
    pf::install(nullptr);
}

TEST(Utf16, LengthsAndCutsCountUnitsAndNeverSplitAPair) {
    EXPECT_EQ(pf::utf16_length("a\u00e9\U0001F600"), 4u);
    EXPECT_EQ(pf::cut_utf16("a\U0001F600b", 2), "a");
    EXPECT_EQ(pf::cut_utf16("a\U0001F600b", 3), "a\U0001F600");
    EXPECT_EQ(pf::from_utf16(pf::to_utf16("x\u0644\U0001F600")), "x\u0644\U0001F600");
}

// ---- the key wait on a desktop that holds its answer --------------------------------------------

namespace {

class KeyWaitDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        agent_.set_rpc_ready("READY desktop fake-1");
        agent_.respond([this](const corvel::testing::FakeAgent::Request& r)
                           -> std::optional<std::vector<std::string>> {
            if (r.method == "keywait" && hold_.load()) return std::nullopt;  // no key changes
            return corvel::testing::FakeAgent::lines({r.id + " OK 32768,0"});
        });
    }
    std::vector<std::vector<std::string>> keywaits() {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : agent_.requests())
            if (r.method == "keywait") out.push_back(r.args);
        return out;
    }
    bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    corvel::testing::FakeAgent agent_;  // outlives the platform, whose connections it serves
    std::atomic<bool> hold_{true};
    pf::StandInPlatform os_{[this] { return std::pair<std::string, int>("127.0.0.1", agent_.port()); }};
};

TEST_F(KeyWaitDesktop, AsksWithTheTimeOutAndTheStatesSeenAndReadsTheAnswer) {
    hold_ = false;
    const auto got = os_.wait_key_states({17, 120}, {static_cast<std::int16_t>(0x8001), 0}, 2.5);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<std::int16_t>{static_cast<std::int16_t>(0x8000), 0}));
    ASSERT_EQ(keywaits().size(), 1u);
    EXPECT_EQ(keywaits()[0], (std::vector<std::string>{"2500", "17", "1", "120", "0"}));  // only bit 0x8000 counts
    // Longer than the stand-in's longest wait is asked as the longest.
    EXPECT_TRUE(os_.wait_key_states({17}, {0}, 1e9));
    ASSERT_FALSE(keywaits().empty());
    EXPECT_EQ(keywaits().back()[0], std::to_string(static_cast<long long>(pf::StandInPlatform::KEY_WAIT_LONGEST * 1000)));
    EXPECT_FALSE(os_.wait_key_states({17}, {}, 1.0));  // states that do not match the codes: no wait
}

TEST_F(KeyWaitDesktop, AWakeEndsTheWaitUnderWayAtOnce) {
    std::optional<std::vector<std::int16_t>> got{std::vector<std::int16_t>{}};
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] { got = os_.wait_key_states({17}, {0}, 20.0); });
    ASSERT_TRUE(eventually([&] { return keywaits().size() == 1; }));
    os_.wake_key_waits();
    waiter.join();
    EXPECT_FALSE(got);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Other questions still go on the desktop's own connection.
    EXPECT_EQ(os_.async_key_states({17}), (std::vector<std::int16_t>{static_cast<std::int16_t>(0x8000)}));
}

TEST_F(KeyWaitDesktop, AWakeWithNoWaitUnderWayEndsTheNextOneBeforeItIsAsked) {
    os_.wake_key_waits();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(os_.wait_key_states({17}, {0}, 20.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(keywaits().empty());
    hold_ = false;  // taken in once: the wait after it is asked and answered
    EXPECT_TRUE(os_.wait_key_states({17}, {0}, 20.0));
    EXPECT_EQ(keywaits().size(), 1u);
}

}  // namespace
