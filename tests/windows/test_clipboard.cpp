// The clipboard through the Windows platform.
#include <gtest/gtest.h>

#include <cstring>

#include "desktop_fixture.h"
#include "platform/windows_platform.h"

namespace corvel::wintest {
namespace {

class Clipboard : public ::testing::Test {
protected:
    // The engine's own sequence: a moveable block filled with the UTF-16 text, handed to the clipboard.
    bool put(const std::string& text) {
        std::u16string units = platform::to_utf16(text);
        units.push_back(u'\0');
        const std::uintptr_t block = os.global_alloc(GMEM_MOVEABLE, units.size() * 2);
        if (block == 0) return false;
        void* at = os.global_lock(block);
        if (at == nullptr) return false;
        std::memcpy(at, units.data(), units.size() * 2);
        EXPECT_TRUE(os.global_unlock(block));
        if (!os.open_clipboard(0)) {
            os.global_free(block);
            return false;
        }
        EXPECT_TRUE(os.empty_clipboard());
        const bool taken = os.set_clipboard_data(CF_UNICODETEXT, block);
        EXPECT_TRUE(os.close_clipboard());
        if (!taken) os.global_free(block);
        return taken;
    }

    platform::WindowsPlatform os;
};

TEST_F(Clipboard, NonAsciiTextRoundTrips) {
    for (const std::string& text : {std::string("plain"), std::string(GAME_TITLE), std::string("l\xC3\xADnea\r\ndos")}) {
        ASSERT_TRUE(put(text));
        EXPECT_EQ(os.clipboard_text(), std::optional<std::string>(text));
    }
}

TEST_F(Clipboard, AnotherProgramHoldingTheClipboardMeansNoText) {
    ASSERT_TRUE(put("before"));
    ScratchFolder dir;
    {
        ChildProcess holder({L"clipboard", (dir.path() / "held").wstring()});
        ASSERT_TRUE(wait_for_record(dir.path() / "held"));
        EXPECT_EQ(os.clipboard_text(), std::nullopt);
        EXPECT_FALSE(os.open_clipboard(0));
    }
    // The holder ended: the clipboard is free again, its text unchanged.
    EXPECT_TRUE(eventually([&] { return os.clipboard_text() == std::optional<std::string>("before"); }));
}

// The engine's paste frees a block the clipboard refused: the refusal must say so, and the block
// must still be the caller's.
TEST_F(Clipboard, AClipboardNotOpenedRefusesTheBlockWhichStaysTheCallers) {
    ASSERT_TRUE(put("before"));
    const std::uintptr_t block = os.global_alloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(block, 0u);
    void* at = os.global_lock(block);
    ASSERT_NE(at, nullptr);
    std::memset(at, 0, 16);
    EXPECT_TRUE(os.global_unlock(block));
    EXPECT_FALSE(os.set_clipboard_data(CF_UNICODETEXT, block));
    EXPECT_NE(os.global_lock(block), nullptr) << "the refused block is gone";
    EXPECT_TRUE(os.global_unlock(block));
    os.global_free(block);
    EXPECT_EQ(os.clipboard_text(), std::optional<std::string>("before"));
}

TEST_F(Clipboard, GlobalMemoryOfNothingAnswersFailure) {
    EXPECT_EQ(os.global_lock(0), nullptr);
    EXPECT_FALSE(os.global_unlock(0));
    os.global_free(0);  // nothing to free, and no crash
    const std::uintptr_t block = os.global_alloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(block, 0u);
    ASSERT_NE(os.global_lock(block), nullptr);
    EXPECT_TRUE(os.global_unlock(block));
    os.global_free(block);
}

}  // namespace
}  // namespace corvel::wintest
