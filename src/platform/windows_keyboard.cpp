// Windows platform: keyboard input (user32).
#include <windows.h>

#include <vector>

#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

unsigned WindowsPlatform::send_input(const std::vector<KeyInput>& events) {
    if (events.empty()) return 0;
    std::vector<INPUT> records(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        INPUT& in = records[i];
        in = INPUT{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = events[i].vk;
        in.ki.wScan = events[i].scan;
        in.ki.dwFlags = events[i].flags;
        in.ki.time = 0;
        in.ki.dwExtraInfo = 0;
    }
    return SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
}

unsigned WindowsPlatform::map_virtual_key(unsigned code, unsigned map_type) { return MapVirtualKeyW(code, map_type); }

std::int16_t WindowsPlatform::vk_key_scan(char16_t ch) { return VkKeyScanW(static_cast<wchar_t>(ch)); }

std::int16_t WindowsPlatform::async_key_state(int vk) { return GetAsyncKeyState(vk); }

}  // namespace corvel::platform
