// The Windows platform's two hot paths, measured against the system's own floor (under Wine on this
// machine: tools/windows.sh --bench):
//   - a key press: send_input until WM_KEYDOWN reaches the window's procedure, median and worst of
//     1,000, beside a WM_KEYDOWN posted straight to the same window (the message queue alone);
//   - foreground_info, which the focus check calls ten times a second, per call against one
//     GetForegroundWindow, and against the four calls in a row it replaces (GetForegroundWindow,
//     GetWindowTextLengthW, GetWindowTextW, GetClassNameW), with another program's window in front.
// Prints one table; ratios are what to compare from one machine to another.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/windows_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvel::wintest::GameWindow;
using corvel::wintest::Message;
using corvel::wintest::only;

constexpr int kPresses = 1000;
constexpr int kCalls = 5000;

struct Spread {
    double median_us = 0;
    double worst_us = 0;
};

Spread spread(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.back()};
}

// Microseconds from `send` until the window's procedure saw the WM_KEYDOWN it caused, `kPresses` times;
// each press is released before the next (the release is not timed).
template <class Send>
Spread key_latency(GameWindow& game, Send send) {
    std::vector<double> us;
    us.reserve(kPresses);
    for (int i = 0; i < kPresses; ++i) {
        game.forget_messages();
        const auto sent = Clock::now();
        send(true);
        const bool arrived = game.wait_for([](const std::vector<Message>& all) { return !only(all, {WM_KEYDOWN}).empty(); });
        if (!arrived) {
            std::fprintf(stderr, "press %d never arrived\n", i);
            std::exit(1);
        }
        const Message down = only(game.messages(), {WM_KEYDOWN}).front();
        us.push_back(std::chrono::duration<double, std::micro>(down.arrived - sent).count());
        send(false);
        game.wait_for([](const std::vector<Message>& all) { return !only(all, {WM_KEYUP}).empty(); });
    }
    return spread(us);
}

// Nanoseconds per call: the median of kRounds rounds of kCalls calls (the rounds of the paths compared
// interleave, so a busy moment of the machine weighs on all of them alike).
constexpr int kRounds = 7;

template <class Call>
double per_call_ns(Call call) {
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    corvel::platform::WindowsPlatform os;
    GameWindow game;
    if (!game.bring_to_front()) {
        std::fprintf(stderr, "the bench's window did not come to the front\n");
        return 1;
    }
    const unsigned scan = os.map_virtual_key('W', MAPVK_VK_TO_VSC);
    const Spread input = key_latency(game, [&](bool down) {
        os.send_input({{static_cast<std::uint16_t>('W'), static_cast<std::uint16_t>(scan),
                        down ? 0u : corvel::platform::KEY_INPUT_UP}});
    });
    const Spread posted = key_latency(game, [&](bool down) {
        const LPARAM lparam = 1 | (static_cast<LPARAM>(scan) << 16) | (down ? 0 : (LPARAM{3} << 30));
        PostMessageW(game.hwnd(), down ? WM_KEYDOWN : WM_KEYUP, 'W', lparam);
    });

    // Another program's window in front, as the game's is.
    corvel::wintest::ScratchFolder dir;
    corvel::wintest::ChildProcess other({L"window", L"Vellmark \u2014 \u00C6rindal", (dir.path() / "hwnd").wstring()});
    const auto record = corvel::wintest::wait_for_record(dir.path() / "hwnd");
    if (!record) {
        std::fprintf(stderr, "the child's window did not open\n");
        return 1;
    }
    const auto hwnd = corvel::wintest::record_handle(*record);
    os.set_foreground_window(hwnd);
    if (!corvel::wintest::eventually([&] { return os.foreground_window() == hwnd; })) {
        std::fprintf(stderr, "the child's window did not come to the front\n");
        return 1;
    }
    volatile std::size_t sink = 0;
    std::vector<double> one_rounds, info_rounds, four_rounds;
    for (int round = 0; round < kRounds; ++round) {
        one_rounds.push_back(
            per_call_ns([&] { sink = sink + reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }));
        info_rounds.push_back(per_call_ns([&] { sink = sink + os.foreground_info().title.size(); }));
        four_rounds.push_back(per_call_ns([&] {
            HWND front = GetForegroundWindow();
            std::vector<wchar_t> title(static_cast<std::size_t>(GetWindowTextLengthW(front)) + 1);
            GetWindowTextW(front, title.data(), static_cast<int>(title.size()));
            wchar_t class_name[257];
            sink = sink + title.size() + static_cast<std::size_t>(GetClassNameW(front, class_name, 257));
        }));
    }
    const double one_call = median(one_rounds), info = median(info_rounds), four_calls = median(four_rounds);

    std::printf("key press to WM_KEYDOWN, %d presses     median us  worst us\n", kPresses);
    std::printf("  send_input                              %8.1f  %8.1f\n", input.median_us, input.worst_us);
    std::printf("  PostMessageW (the queue alone)          %8.1f  %8.1f\n", posted.median_us, posted.worst_us);
    std::printf("  ratio                                   %8.2f  %8.2f\n", input.median_us / posted.median_us,
                input.worst_us / posted.worst_us);
    std::printf("foreground window, per call              ns    ratio\n");
    std::printf("  GetForegroundWindow                    %7.0f  %6.2f\n", one_call, 1.0);
    std::printf("  foreground_info                        %7.0f  %6.2f\n", info, info / one_call);
    std::printf("  the four calls in a row                %7.0f  %6.2f\n", four_calls, four_calls / one_call);
    return 0;
}
