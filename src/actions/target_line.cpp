#include "actions/target_line.h"

#include <limits>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/interrupt.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "speech/dispatch.h"

namespace corvel::actions {

namespace {

const Regex& hp_field() {
    static const Regex& r = *new Regex(R"(^\s*(\d+)\s*(?:Health\s+Percentage|HP)\s*$)", Regex::IGNORECASE);
    return r;
}
const Regex& yard_field() {
    static const Regex& r = *new Regex(R"(^\s*(\d+)\s*Yard\s*$)", Regex::IGNORECASE);
    return r;
}
const Regex& num_field() {
    static const Regex& r = *new Regex(R"(^\s*\d+\s*$)");
    return r;
}

std::vector<std::string> fields_of(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t semi = text.find(';', start);
        out.push_back(text::strip(text.substr(start, semi == std::string_view::npos ? text.npos : semi - start)));
        if (semi == std::string_view::npos) return out;
        start = semi + 1;
    }
}

}  // namespace

std::optional<long long> spoken_number(std::string_view digits) {
    const std::string t = text::strip(digits);
    if (!text::isdecimal(t)) return std::nullopt;  // no sign, no "_", nothing but digits
    if (auto v = text::parse_int(t)) return *v;
    return std::numeric_limits<long long>::max();  // digits that do not fit: as many as can be
}

std::optional<TargetLine> parse_target_line(std::string_view text) {
    if (text.empty() || text.find(';') == std::string_view::npos) return std::nullopt;
    const std::vector<std::string> fields = fields_of(text);
    std::optional<long long> hp;
    int hp_index = -1;
    long long yards = 0;
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        if (!hp) {
            if (auto m = hp_field().search(fields[i])) {
                hp = spoken_number(m->group(1));
                if (!hp) return std::nullopt;  // a health field that cannot be read: no reading at all
                hp_index = i;
                continue;
            }
        }
        if (auto m = yard_field().search(fields[i])) yards = spoken_number(m->group(1)).value_or(0);
    }
    if (!hp) return std::nullopt;

    std::optional<std::string> name;
    if (hp_index >= 1) {
        const std::string& before = fields[hp_index - 1];
        if (!before.empty() && !num_field().search(before) && !yard_field().search(before)) name = before;
    }
    if (!name) {
        for (const std::string& f : fields) {
            if (num_field().search(f) || yard_field().search(f) || hp_field().search(f)) continue;
            name = f;  // the search stops at the first such field, even an empty one
            break;
        }
    }
    if (!name || name->empty()) return std::nullopt;
    return TargetLine{*name, *hp, yards};
}

std::optional<TargetLine> get_current_target() { return parse_target_line(speech::last_spoken()); }

std::optional<TargetLine> acquire_target(std::string_view key, std::optional<double> window) {
    if (auto heard = acquire_heard_target(key, window)) return std::move(heard->target);
    return std::nullopt;
}

std::optional<HeardTarget> acquire_heard_target(std::string_view key, std::optional<double> window) {
    const double listen = window ? *window : config::get_float("target_window", 0.3);
    const double checkpoint = clock::monotonic();
    keyboard::keypress(key);
    const double deadline = clock::monotonic() + listen;
    while (clock::monotonic() < deadline) {
        interrupt::sleep(0.03);
        for (const speech::Utterance& u : speech::utterances_since(checkpoint))
            if (auto t = parse_target_line(u.text)) return HeardTarget{std::move(*t), u.text};
    }
    return std::nullopt;
}

}  // namespace corvel::actions
