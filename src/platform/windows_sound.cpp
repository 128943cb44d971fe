// Windows platform: sounds (winmm, kernel32).
#include <windows.h>

#include <mmsystem.h>

#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

bool WindowsPlatform::play_sound(const std::filesystem::path& wav, unsigned flags) {
    return PlaySoundW(wav.wstring().c_str(), nullptr, flags) != FALSE;
}

bool WindowsPlatform::beep(unsigned frequency, unsigned duration_ms) { return Beep(frequency, duration_ms) != FALSE; }

}  // namespace corvel::platform
