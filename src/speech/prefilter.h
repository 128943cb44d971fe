#pragma once
// A cheap first test for the dispatcher: a literal that a pattern cannot match without. Most speech
// handlers look for words ("about to damage$", "^You were killed by (.*?)$"), so a substring search
// rules out most lines before the regex engine runs. The literal is taken only from what the pattern
// certainly requires (top-level plain characters, not optional, outside groups and classes); any
// construct it does not understand yields no literal, and then the regex always runs.
#include <string>
#include <string_view>

namespace corvel::speech::detail {

struct Prefilter {
    std::string literal;  // lower-cased when caseless; empty: no prefilter
    bool caseless = false;
    bool active() const { return !literal.empty(); }
};

// flags: corvel::Regex flags.
Prefilter make_prefilter(std::string_view pattern, unsigned flags);

// One dispatched line as the prefilters see it; the lower-cased copy is made on first need.
class LineView {
public:
    explicit LineView(std::string_view text);
    std::string_view text() const { return text_; }
    bool ascii() const { return ascii_; }
    std::string_view lowered();

private:
    std::string_view text_;
    bool ascii_ = true;
    bool lowered_ready_ = false;
    std::string lowered_;
};

// False only when the pattern certainly does not match the line.
bool may_match(const Prefilter& f, LineView& line);

}  // namespace corvel::speech::detail
