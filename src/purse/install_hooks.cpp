// At load: the two speech handlers (balance first), then the remembered prices.
#include <atomic>
#include <exception>

#include "purse/purse.h"
#include "speech/speech.h"

namespace corvel::purse {

namespace {

constexpr const char* BALANCE_PATTERN = R"(^\s*arnebia\s*[:;]\s*([\d,]+)\s*$)";
constexpr const char* PRICE_PATTERN = R"(^\s*(.+?)\s*;\s*unit\s+price\s+([\d,]+)\s+arnebia\b)";

void on_balance(const RegexMatch& m) {
    try {
        note_balance(m.group(1));
    } catch (const std::exception&) {  // a handler on the push thread never disturbs the others
    }
}

void on_price(const RegexMatch& m) {
    try {
        note_price(m.group(1), m.group(2));
    } catch (const std::exception&) {  // as above
    }
}

// state kept: the handlers are installed once per process
std::atomic<bool> g_installed{false};

}  // namespace

namespace detail {
std::vector<std::string> register_handlers() {
    speech::on_speech(BALANCE_PATTERN)(on_balance);
    speech::on_speech(PRICE_PATTERN)(on_price);
    return {BALANCE_PATTERN, PRICE_PATTERN};
}
}  // namespace detail

void install_hooks() {
    if (g_installed.exchange(true)) return;
    try {
        (void)detail::register_handlers();
    } catch (const std::exception&) {  // a deaf purse still answers from the price file
    }
}

void load_prices_at_import() {
    try {
        (void)load_prices();
    } catch (const std::exception&) {  // as the package's load: a failure here is ignored
    }
}

}  // namespace corvel::purse
