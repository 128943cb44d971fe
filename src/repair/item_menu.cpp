// Mode 2: the repair key opens a list of the worn, damaged equipment, one row per item
// ("Heavenly  Honor Pendant;Legendary ;durability 13.9 of 25.0"), "s" and "w" wrapping at both ends.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "repair/methods.h"
#include "repair/names.h"
#include "restock/restock.h"
#include "speech/dispatch.h"

namespace corvel::repair {

namespace {

std::atomic<long long>& item_menu_fail_count() {
    static std::atomic<long long>& n = *new std::atomic<long long>(0);
    return n;
}

const Regex& durability_re() {
    static const Regex& re = *new Regex(R"(durability\s+(\d+(?:\.\d+)?))", Regex::IGNORECASE);
    return re;
}

bool has_word(const std::string& line, std::string_view word) { return text::lower(line).find(word) != std::string::npos; }

std::string first_field(const std::string& row) { return text::strip(row.substr(0, row.find(';'))); }

void menu_log(const std::string& message) { logger::log("repair", message); }

// One call's walk: what it heard and where the cursor seems to be.
class ItemMenuWalk {
public:
    ItemMenuWalk(const std::string& item, std::string target) : item_(item), target_(std::move(target)) {}

    std::string run(std::optional<double> opened_at) {
        if (open_burst(opened_at)) return REPAIRED;
        if (w_probe()) return REPAIRED;
        if (auto done = main_walk()) return *done;
        if (auto done = side_repair()) return *done;
        menu_log("item " + text::repr(item_) + " (norm " + text::repr(target_) + ") not found in repair menu (last line " +
                 text::repr(last_menu_text_) + ", seen-in-lag=" + text::bool_text(item_seen_) + "); ESC");
        close();
        note_repair_result(true);  // the menu did open
        return ABSENT;
    }

private:
    // The equipment rows `key` drew (the list's rows all name a durability); nullopt when the walk
    // stands down and nothing was pressed.
    std::optional<std::vector<std::string>> menu_lines(std::string_view key) {
        walk_.set_sleep(step_sleep());
        actions::KeyRows heard = walk_.press(key);
        if (heard.stood_down) return std::nullopt;
        return std::move(heard.rows);
    }

    bool matches(const std::string& row) const {
        return norm_repair_name(first_field(row)).find(target_) != std::string::npos;
    }

    void note_seen(const std::string& row) {
        auto m = durability_re().search(row);
        if (!m) return;
        const std::optional<double> d = text::parse_float(m->group(1));
        if (!d) return;
        for (auto& [text, dur] : seen_lines_)
            if (text == row) {
                dur = *d;
                return;
            }
        seen_lines_.emplace_back(row, *d);
    }

    static double step_sleep() { return config::get_float("menu_step_sleep", 0.35); }

    static void close() {
        keyboard::keypress("esc");
        clock::sleep(0.2);
    }

    std::string repaired_via(const std::string& how, const std::string& row) {
        menu_log("matched " + text::repr(item_) + " " + how + " " + text::repr(row) + " -> Enter");
        keyboard::keypress("enter");
        clock::sleep(0.5);
        note_repair_result(true);
        return REPAIRED;
    }

    bool open_burst(std::optional<double> opened_at) {
        const double since = opened_at ? *opened_at : clock::monotonic() - OPEN_BURST_FALLBACK;
        std::vector<std::string> burst;
        for (const auto& u : speech::utterances_since(since)) {
            if (has_word(u.text, "please select the equipment")) menu_seen_ = true;
            if (has_word(u.text, "durability")) {
                menu_seen_ = true;
                note_seen(u.text);
                burst.push_back(u.text);
            }
        }
        if (burst.empty() || !matches(burst.back())) return false;
        repaired_via("in open burst", burst.back());
        return true;
    }

    bool w_probe() {
        for (int i = 0; i < 2; ++i) {
            const std::optional<std::vector<std::string>> heard = menu_lines("w");
            if (!heard) return false;
            const std::vector<std::string>& lines = *heard;
            for (const auto& l : lines) {
                menu_seen_ = true;
                note_seen(l);
            }
            if (!lines.empty() && matches(lines.back())) {
                repaired_via("via w-probe", lines.back());
                return true;
            }
        }
        return false;
    }

    // A result when the walk itself ended the call; none when the side repair comes next.
    std::optional<std::string> main_walk() {
        const long long stall_limit = config::get_int("repair_menu_stall_limit", 6);
        const long long passes = std::max<long long>(1, config::get_int("repair_menu_passes", 2));
        std::optional<std::string> first_menu_text;
        long long same_count = 0;
        long long wrap_count = 0;
        for (int step = 0; step < MENU_WALK_STEPS; ++step) {
            const std::optional<std::vector<std::string>> heard = menu_lines("s");
            if (!heard) return std::nullopt;
            const std::vector<std::string>& lines = *heard;
            for (const auto& l : lines) note_seen(l);
            if (!lines.empty()) menu_seen_ = true;
            const std::string row = lines.empty() ? std::string() : lines.back();
            if (!menu_seen_ && step >= NO_MENU_STEP) {
                menu_log("no repair menu opened for " + text::repr(item_) + " (out of pliers or plier hotkey unbound); ESC");
                close();
                note_repair_result(false);
                return std::string(NO_MENU);
            }
            if (!item_seen_ && lines.size() > 1 &&
                std::any_of(lines.begin(), lines.end() - 1, [this](const std::string& l) { return matches(l); })) {
                item_seen_ = true;  // the cursor is already past it: the next lap meets it again
                menu_log(text::repr(item_) + " seen in lagged speech window; continuing walk");
            }
            if (!row.empty() && row != last_menu_text_) {
                if (matches(row)) return repaired_via("in menu line", row);
                if (!first_menu_text) {
                    first_menu_text = row;
                } else if (row == *first_menu_text && ++wrap_count >= passes) {
                    menu_log(fmt::format("menu wrapped x{} without finding item", wrap_count));
                    return std::nullopt;
                }
                last_menu_text_ = row;
                same_count = 0;
            } else if (!row.empty() && ++same_count >= stall_limit) {
                menu_log("menu stopped advancing");
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> side_repair() {
        const std::shared_ptr<const IgnoreList> ignore = repair_ignore_items();
        const std::pair<std::string, double>* side = nullptr;
        for (const auto& entry : seen_lines_) {
            const std::string low = text::lower(entry.first);
            const bool ignored = std::any_of(ignore->begin(), ignore->end(),
                                             [&low](const std::string& f) { return low.find(f) != std::string::npos; });
            if (!ignored && (!side || entry.second < side->second)) side = &entry;  // ties: the first heard
        }
        if (!side) return std::nullopt;
        const std::string side_text = side->first;
        menu_log(text::repr(item_) + " never matched in the walk; fallback \u2014 repairing lowest-durability line " +
                 text::repr(side_text) + " (" + text::repr_float(side->second) + ") before a clean retry");
        const std::string side_first = first_field(side_text);
        for (int i = 0; i < SIDE_WALK_STEPS; ++i) {
            const std::optional<std::vector<std::string>> heard = menu_lines("s");
            if (!heard) return std::nullopt;
            const std::vector<std::string>& lines = *heard;
            if (lines.empty()) continue;
            const std::string& cur = lines.back();
            if (matches(cur)) return repaired_via("in menu line", cur);
            if (first_field(cur) == side_first) {
                keyboard::keypress("enter");
                clock::sleep(0.5);
                note_repair_result(true);
                return std::string(SIDE);
            }
        }
        menu_log("could not land on " + text::repr(side_first) + " for the side repair");
        return std::nullopt;
    }

    const std::string& item_;
    const std::string target_;
    std::vector<std::pair<std::string, double>> seen_lines_;  // in the order first heard
    bool menu_seen_ = false;
    bool item_seen_ = false;
    std::string last_menu_text_;
    actions::RowWalk walk_{{.is_row = [](const speech::Utterance& u) { return has_word(u.text, "durability"); }}};
};

}  // namespace

std::string repair_method_2(const std::string& item_name, std::optional<double> opened_at) {
    std::string target = item_name.empty() ? std::string() : norm_repair_name(item_name);
    if (target.empty()) {
        keyboard::keypress("esc");
        clock::sleep(0.2);
        return ABSENT;
    }
    return ItemMenuWalk(item_name, std::move(target)).run(opened_at);
}

void note_repair_result(bool ok) {
    std::atomic<long long>& count = item_menu_fail_count();
    if (ok) {
        count.store(0);
        return;
    }
    const long long n = count.fetch_add(1) + 1;
    if (n < config::get_int("repair_fail_restock_after", 3)) return;
    menu_log(fmt::format("repair found no menu {}x \u2014 likely out of pliers; requesting grocer restock", n));
    restock::request_grocer_restock({"pliers", "rolls"});
    count.store(0);
}

long long repair_fail_count() { return item_menu_fail_count().load(); }

CORVEL_HOOK(repair_method_1_hook, bool(), [] { return repair_method_1(); })
CORVEL_HOOK(repair_method_2_hook, std::string(const std::string&, std::optional<double>),
            [](const std::string& item, std::optional<double> opened_at) { return repair_method_2(item, opened_at); })

namespace detail {
void reset_repair_fail_count() { item_menu_fail_count().store(0); }
}  // namespace detail

CORVEL_STATE_RESETS("repair", nullptr, detail::reset_repair_fail_count)

}  // namespace corvel::repair
