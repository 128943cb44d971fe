#include "repair/names.h"

#include <atomic>

#include "base/text.h"

namespace corvel::repair {

namespace {

struct NamesState {
    std::atomic<std::shared_ptr<const AliasTable>> aliases{std::make_shared<const AliasTable>()};
    std::atomic<std::shared_ptr<const IgnoreList>> ignore{std::make_shared<const IgnoreList>()};
    std::atomic<bool> enabled{false};
    std::atomic<long long> mode{-1};
    std::atomic<bool> active{false};
    Event running;
};

NamesState& names_state() {
    // state reset in: reset.cpp
    static NamesState& s = *new NamesState;  // never destroyed: repair threads may still run at exit
    return s;
}

const Regex& white_runs() {
    static const Regex& re = *new Regex(R"(\s+)");
    return re;
}

}  // namespace

Alias make_alias(std::string word, std::string alias) {
    auto pattern = std::make_shared<const Regex>("\\b" + regex_escape(word) + "\\b");
    return Alias{std::move(word), std::move(alias), std::move(pattern)};
}

AliasTable default_aliases() { return {make_alias("pauldrons", "shoulders")}; }

std::string norm_repair_name(std::string_view s) {
    std::string out = text::strip(white_runs().sub(" ", text::lower(s)));
    const std::shared_ptr<const AliasTable> table = repair_aliases();
    for (const Alias& a : *table) {
        // A function replacement: the alias is inserted as it is, never read as a template.
        const std::string& alias = a.alias;
        out = a.pattern->sub([&alias](const RegexMatch&) { return alias; }, out);
    }
    return out;
}

std::shared_ptr<const AliasTable> repair_aliases() { return names_state().aliases.load(); }
void publish_aliases(std::shared_ptr<const AliasTable> table) {
    names_state().aliases.store(table ? std::move(table) : std::make_shared<const AliasTable>());
}
std::shared_ptr<const IgnoreList> repair_ignore_items() { return names_state().ignore.load(); }
void publish_ignore_items(std::shared_ptr<const IgnoreList> list) {
    names_state().ignore.store(list ? std::move(list) : std::make_shared<const IgnoreList>());
}

bool is_ignored(std::string_view lowered, std::string_view normalised) {
    const std::shared_ptr<const IgnoreList> list = repair_ignore_items();
    for (const std::string& frag : *list)
        if (lowered.find(frag) != std::string_view::npos || normalised.find(frag) != std::string_view::npos)
            return true;
    return false;
}

bool repair_enabled() { return names_state().enabled.load(); }
void set_repair_enabled(bool on) { names_state().enabled.store(on); }
long long repair_mode() { return names_state().mode.load(); }
void set_repair_mode(long long mode) { names_state().mode.store(mode); }
Event& repair_running() { return names_state().running; }
bool repair_active() { return names_state().active.load(); }
void set_repair_active(bool on) { names_state().active.store(on); }

}  // namespace corvel::repair
