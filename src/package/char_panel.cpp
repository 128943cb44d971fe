#include "package/char_panel.h"

#include "actions/panel_summary.h"
#include "base/regex.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "package/pump.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"

namespace corvel::package {

namespace {

const std::shared_ptr<const Regex>& panel_pattern() {
    static const auto& p = *new std::shared_ptr<const Regex>(speech::compile(CHAR_PANEL_PATTERN, Regex::IGNORECASE));
    return p;
}
const std::shared_ptr<const Regex>& name_pattern() {
    static const auto& p = *new std::shared_ptr<const Regex>(speech::compile(CHAR_NAME_PATTERN, Regex::IGNORECASE));
    return p;
}
const Regex& load_pattern() {
    static const Regex& p = *new Regex(LOAD_ROW_PATTERN);  // case-sensitive on purpose
    return p;
}

std::optional<CharInfo> panel_from(const RegexMatch& m) {
    const auto id = text::parse_int(m.group(2));
    const auto level = text::parse_int(m.group(5));
    const auto xp = text::parse_int(m.group(6));
    const auto merit = text::parse_int(m.group(7));
    if (!id || !level || !xp || !merit) return std::nullopt;  // beyond 64 bits: not a usable line
    CharInfo info;
    info.name = m.group(1);
    info.id = id;
    info.cls = text::strip(m.group(3));
    info.gender = text::strip(m.group(4));
    info.level = level;
    info.xp_needed = xp;
    info.merit = merit;
    return info;
}

}  // namespace

std::optional<CharInfo> parse_char_panel_line(std::string_view line) {
    auto m = panel_pattern()->search(line);
    if (!m) return std::nullopt;
    return panel_from(*m);
}

std::optional<std::pair<int64_t, int64_t>> parse_load_row(std::string_view line) {
    auto m = load_pattern().match(line);
    if (!m) return std::nullopt;
    return actions::load_units(m->group(1), m->group(2));
}

std::string get_char_name() {
    // Escape only after the panel spoke: with nothing open it would open the game menu.
    const std::optional<std::string> line = actions::query_panel_summary(CHAR_PANEL_KEY, CHAR_PANEL_TIMEOUT);
    if (!line) return {};
    keyboard::keypress("esc");
    auto m = name_pattern()->search(*line);
    return m ? m->group(1) : std::string();
}

namespace {
CharInfo read_char_info() {
    CharInfo info;
    // "s" and Escape only inside the panel: outside it "s" walks the character and Escape opens the
    // game menu. Its opening line proves it open even when the figures do not read.
    const std::optional<std::string> line = actions::query_panel_summary(CHAR_PANEL_KEY, CHAR_PANEL_TIMEOUT);
    if (!line) return info;
    if (auto m = panel_pattern()->search(*line))
        if (auto panel = panel_from(*m)) info = *panel;
    // The load row sits a few rows down; only the latest line counts, so a background reply landing
    // in the pause hides that row.
    for (int step = 0; step < LOAD_ROW_STEPS; ++step) {
        keyboard::keypress("s");
        pump::sleep(LOAD_ROW_PAUSE);
        if (auto load = parse_load_row(speech::last_spoken())) {
            info.load_current = load->first;
            info.load_max = load->second;
            break;
        }
    }
    keyboard::keypress("esc");
    return info;
}
}  // namespace

CORVEL_HOOK(get_char_info_hook, CharInfo(), &read_char_info)

}  // namespace corvel::package
