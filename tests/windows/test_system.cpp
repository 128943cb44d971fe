// The owner-only file, the session-lock witnesses, power and sounds through the Windows platform.
#include <gtest/gtest.h>

#include "desktop_fixture.h"  // windows.h before aclapi.h and mmsystem.h

#include <aclapi.h>
#include <mmsystem.h>

#include <fstream>

#include "platform/windows_platform.h"

namespace corvel::wintest {
namespace {

// The current user, as the process token names it (a TOKEN_USER record).
std::vector<unsigned char> current_user() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<unsigned char> user(512);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
    CloseHandle(token);
    return user;
}

// The file's DACL as Windows reads it back.
struct ReadDacl {
    bool read = false;
    bool is_protected = false;
    std::vector<std::pair<BYTE, ACCESS_MASK>> aces;  // type and mask of each entry
    std::vector<bool> for_me;                        // whether each entry names the current user
};

ReadDacl read_dacl(const fs::path& file) {
    ReadDacl out;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring path = file.wstring();
    if (GetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return out;
    out.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    out.is_protected = (control & SE_DACL_PROTECTED) != 0;
    const std::vector<unsigned char> user = current_user();
    PSID me = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        out.aces.emplace_back(allowed->Header.AceType, allowed->Mask);
        out.for_me.push_back(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), me) != FALSE);
    }
    LocalFree(sd);
    return out;
}

// A WAV file of a tenth of a second of silence: 8 kHz, 8 bits, one channel.
void write_wav(const fs::path& file) {
    const std::uint32_t samples = 800;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    out.write("data", 4);
    u32(samples);
    out.write(std::string(samples, '\x80').data(), samples);
}

// Whether this system keeps the DACL a file is given: a protected one of a single entry is set with
// the plain call and read back. Wine keeps none (it answers a DACL made from the Unix mode bits).
bool keeps_file_dacls(const fs::path& probe) {
    std::ofstream(probe) << "probe";
    const std::vector<unsigned char> user = current_user();
    PSID me = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(me);
    std::vector<unsigned char> bytes(acl_size);
    auto* acl = reinterpret_cast<PACL>(bytes.data());
    InitializeAcl(acl, acl_size, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, me);
    std::wstring path = probe.wstring();
    SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, acl, nullptr);
    const ReadDacl back = read_dacl(probe);
    return back.is_protected && back.aces.size() == 1;
}

class System : public ::testing::Test {
protected:
    platform::WindowsPlatform os;
    ScratchFolder dir;
};

TEST_F(System, AnOwnerOnlyFileReadsBackAsTheOwnerAlone) {
    const fs::path file = dir.path() / "account \xC3\x86.json";  // a non-ASCII name too
    std::ofstream(file) << "{}";
    ASSERT_TRUE(os.restrict_to_owner(file));
    if (!keeps_file_dacls(dir.path() / "probe"))
        GTEST_SKIP() << "this system keeps no DACL on files (Wine derives one from the Unix mode bits)";
    const ReadDacl dacl = read_dacl(file);
    ASSERT_TRUE(dacl.read);
    EXPECT_TRUE(dacl.is_protected) << "nothing inherited from the folder";
    ASSERT_EQ(dacl.aces.size(), 1u);
    EXPECT_EQ(dacl.aces[0].first, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(dacl.aces[0].second & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    EXPECT_TRUE(dacl.for_me[0]);
    // The owner still reads and writes it.
    std::ofstream(file, std::ios::app) << "\n";
    EXPECT_TRUE(std::ifstream(file).good());
}

TEST_F(System, NoFileCannotBeRestricted) { EXPECT_FALSE(os.restrict_to_owner(dir.path() / "missing.json")); }

TEST_F(System, PowerStatusIsWhatWindowsReports) {
    SYSTEM_POWER_STATUS direct{};
    ASSERT_TRUE(GetSystemPowerStatus(&direct));
    const auto p = os.power_status();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ac_line_status, direct.ACLineStatus);
    EXPECT_EQ(p->battery_flag, direct.BatteryFlag);
    EXPECT_EQ(p->battery_life_percent, direct.BatteryLifePercent);
    EXPECT_EQ(p->battery_life_time, direct.BatteryLifeTime);
    EXPECT_EQ(p->battery_full_life_time, direct.BatteryFullLifeTime);
}

TEST_F(System, TheExecutionStateAnswersThePreviousOne) {
    constexpr std::uint32_t continuous = ES_CONTINUOUS, awake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
    const std::uint32_t first = os.set_thread_execution_state(awake);
    ASSERT_NE(first, 0u) << "refused";
    EXPECT_EQ(os.set_thread_execution_state(continuous), awake);
    EXPECT_EQ(os.set_thread_execution_state(continuous), continuous);
}

TEST_F(System, ASoundFilePlaysAndAMissingOneDoesNot) {
    if (waveOutGetNumDevs() == 0) GTEST_SKIP() << "no audio output device to play on";
    const fs::path wav = dir.path() / "ping.wav";
    write_wav(wav);
    EXPECT_TRUE(os.play_sound(wav, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
    EXPECT_TRUE(os.play_sound(wav, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
    EXPECT_FALSE(os.play_sound(dir.path() / "missing.wav", SND_FILENAME | SND_SYNC | SND_NODEFAULT));
    PlaySoundW(nullptr, nullptr, 0);  // the asynchronous one stops before its file goes
}

TEST_F(System, TheInputDesktopOfAnUnlockedSessionIsTheDefaultOne) {
    const auto desk = os.input_desktop();
    ASSERT_TRUE(desk.opened);
    ASSERT_TRUE(desk.name);
    EXPECT_EQ(*desk.name, "Default");
}

TEST_F(System, TheSessionQueryIsBoundAndAnswers) {
    const auto s = os.session_info();
    ASSERT_TRUE(s.bound) << "wtsapi32 has both functions";
    if (s.ok) {
        EXPECT_TRUE(s.has_buffer);
        EXPECT_EQ(s.data.size(), std::min<std::size_t>(s.bytes, 32));
    }
}

}  // namespace
}  // namespace corvel::wintest
