// Durations in hours, from whatever the user typed into a settings file.
#include <optional>

#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"

namespace corvel::config {

namespace {

#define CORVEL_NUM R"((\d+(?:\.\d+)?))"
#define CORVEL_HOUR_WORD "(?:h|hs|hr|hrs|hour|hours|hora|horas|\u0633|\u0633\u0627\u0639\u0629|\u0633\u0627\u0639\u0627\u062a)"
#define CORVEL_MINUTE_WORD \
    "(?:m|min|mins|minute|minutes|minuto|minutos|\u062f|\u062f\u0642\u064a\u0642\u0629|\u062f\u0642\u0627\u0626\u0642)"

struct Forms {
    Regex clock{R"((\d+)\s*:\s*([0-5]?\d))"};
    Regex hours{CORVEL_NUM R"(\s*)" CORVEL_HOUR_WORD R"(\s*(?:)" CORVEL_NUM R"(\s*)" CORVEL_MINUTE_WORD "?)?"};
    Regex minutes{CORVEL_NUM R"(\s*)" CORVEL_MINUTE_WORD};
    Regex bare{CORVEL_NUM};
};

#undef CORVEL_NUM
#undef CORVEL_HOUR_WORD
#undef CORVEL_MINUTE_WORD

const Forms& forms() {
    static const Forms& f = *new Forms;
    return f;
}

// A run of decimal digits of any script, optionally with "." and more digits.
double number(const std::string& digits) { return text::parse_float(digits).value_or(0.0); }

std::optional<double> parse_hours_text(std::string_view value) {
    const std::string s = text::replace_all(text::lower(text::strip(value)), ",", ".");
    if (s.empty()) return std::nullopt;
    const Forms& f = forms();
    if (auto m = f.clock.fullmatch(s)) return number(m->group(1)) + number(m->group(2)) / 60;
    if (auto m = f.hours.fullmatch(s)) {
        double h = number(m->group(1));
        return m->matched(2) ? h + number(m->group(2)) / 60 : h;
    }
    if (auto m = f.minutes.fullmatch(s)) return number(m->group(1)) / 60;
    if (auto m = f.bare.fullmatch(s)) {
        double v = number(m->group(1));
        return v <= 24 ? v : v / 60;  // a bare count above a day's hours is minutes
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_hours_value(const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    if (auto b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
    if (auto i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&value)) return *d;
    return parse_hours_text(text_form(value));
}

double parse_hours(std::string_view value, double fallback) { return parse_hours_text(value).value_or(fallback); }

}  // namespace corvel::config
