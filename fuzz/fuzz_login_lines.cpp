// The login screen's lines as the game speaks them: whatever bytes a line holds (a garbled row, a
// character's name in another script, a cut UTF-8 sequence), the login walk's key guard answers
// whether the key may go and presses it exactly when it says so, and every pattern of the screen
// reads the line without failing.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agentlink/agentlink.h"
#include "base/regex.h"
#include "fuzz_input.h"
#include "keyboard/keyboard.h"
#include "session/login_walk.h"
#include "speech/dispatch.h"

namespace {

std::vector<std::string> g_lines;  // the screen's recent lines, oldest first
std::vector<std::string> g_pressed;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace corvel;
    const auto& root = fuzz::scratch();
    fuzz::scratch_file("config.ini", "[bot]\n");
    std::filesystem::create_directories(root / "scripts");
    ::setenv("CORVEL_ROOT", root.c_str(), 1);
    // Keys go through the agent, so the desktop's front window is never asked.
    agentlink::is_attached_hook().set([] { return true; });
    speech::recent_speech_hook().set([](double) { return g_lines; });
    keyboard::keypress_hook().set([](std::string_view key, const std::optional<std::string>&, std::optional<double>,
                                     std::optional<double>) { g_pressed.emplace_back(key); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    g_lines.clear();
    for (std::size_t at = 0; at <= bytes.size() && g_lines.size() < 8;) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        g_lines.emplace_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    static const std::vector<Regex>& patterns = *new std::vector<Regex>{
        Regex(session::CHAR_ROW, Regex::IGNORECASE),     Regex(session::IN_TEXTBOX, Regex::IGNORECASE),
        Regex(session::DANGEROUS_ROW, Regex::IGNORECASE), Regex(session::CONN_DIALOG, Regex::IGNORECASE),
        Regex(session::RETURN_ROW, Regex::IGNORECASE),   Regex(session::LOGIN_ROW, Regex::IGNORECASE),
        Regex(session::CREATE_ROW, Regex::IGNORECASE),   Regex(session::WORLD_LINE, Regex::IGNORECASE),
        Regex(session::DEAD_LOGIN_MENU, Regex::IGNORECASE)};
    for (const std::string& line : g_lines)
        for (const Regex& p : patterns) (void)p.search(line);
    for (const char* key : {"enter", "w", "s", "down", "tab"}) {
        g_pressed.clear();
        const bool went = session::detail::login_key_guard(key);
        if (went != (g_pressed == std::vector<std::string>{key})) std::abort();
    }
    return 0;
}
