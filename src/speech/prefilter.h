#pragma once
// A cheap first test for the dispatcher: literals that a pattern cannot match without. Most speech
// handlers look for words ("about to damage$", "^You were killed by (.*?)$"), so a substring test rules
// out most lines before the regex engine runs. The literal is taken only from what the pattern
// certainly requires (top-level plain characters, not optional, outside groups and classes); any
// construct it does not understand yields no literal, and then the regex always runs.
//
// The test itself is two-staged: the runs' bytes must all be among the line's (a 64-member set built
// once per line), and only then are the runs searched for, in order.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel::speech::detail {

// The member of a byte in a ByteSet: each letter (either case) and each digit has its own, so do the
// blank and the common punctuation; the other bytes share the rest.
extern const std::array<std::uint8_t, 256> kByteMember;

// A set of bytes in one word (64 members, see kByteMember). It is only a necessary condition, and
// one word keeps the per-byte work at a load and two instructions.
struct ByteSet {
    std::uint64_t bits = 0;
    void add(unsigned char c) { bits |= std::uint64_t{1} << kByteMember[c]; }
    bool covers(const ByteSet& o) const { return (bits & o.bits) == o.bits; }
};

// The runs of a top-level alternation, one per alternative: a line the pattern matches holds one of
// them. Found by the first bytes each run begins with (four, or fewer for a short run), looked up in a
// bit table at every place of the line, then compared in place.
struct AnyRun {
    std::vector<std::string> runs;                // lower-cased when the filter is caseless
    std::array<std::uint64_t, 4> singles{};       // bit a: a run of the one byte a
    std::array<std::uint64_t, 1024> pairs{};      // bit (a << 8 | b): a run of two or three bytes begins a, b
    std::array<std::uint64_t, 1024> quads{};      // bit quad_hash(first four bytes) of a longer run
    std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> by_pair;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_quad;
    bool has_short = false;
    void add(std::string run);
    bool found_in(std::string_view text) const;
};

struct Prefilter {
    // Every certainly required run of plain characters, in pattern order (a match holds them in this
    // order, without overlap), lower-cased when caseless; and the longest of them.
    std::vector<std::string> runs;
    std::string literal;
    // The run a final "$" closes ("about to damage$", "^Dodge$"): a match ends the line with it (or
    // with it and one "\n", which a trimmed line never has). Lower-cased like the runs.
    std::string suffix;
    bool caseless = false;
    bool folds = false;   // caseless and a run holds a letter: search the lower-cased line
    // The runs' bytes: a line lacking any of them cannot match.
    ByteSet bytes;
    // What a pattern anchored at the start ("^(\d+)...", "^You ...") needs of the line's first byte,
    // and the same as the members of a ByteSet the first byte may have (0: no rule).
    enum class First : std::uint8_t { ANY, DIGIT, CHAR } first = First::ANY;
    char first_char = 0;  // lower-cased when caseless
    std::uint64_t first_members = 0;
    // The same for the last byte of a pattern ending in "$" whose last atom is \d or a plain letter
    // or digit, alone or with "+" ("(\d+);(\d+)$", "HP$"): the members the line's last byte (before a
    // final "\n") may have (0: no rule).
    std::uint64_t last_members = 0;
    // A top-level alternation whose every alternative has a run (the fields above then stay empty).
    std::shared_ptr<const AnyRun> any;
    bool active() const { return !runs.empty() || first_members != 0 || last_members != 0 || any; }
};

// flags: corvel::Regex flags.
Prefilter make_prefilter(std::string_view pattern, unsigned flags);

// One dispatched line as the prefilters see it: its byte set and the members of its first and last
// bytes (one pass over the line) and, on first need, its lower-cased copy (on the stack for game-sized lines, so
// no allocation per line; a handler may dispatch again inside).
class LineView {
public:
    explicit LineView(std::string_view text);
    std::string_view text() const { return text_; }
    bool ascii() const { return ascii_; }
    std::string_view lowered() const;
    // Indexed by the filter's caseless flag: caseless matching of non-ASCII text follows Unicode
    // folding ("K" and the Kelvin sign) and is left to the engine, so then every bit is set.
    std::uint64_t bytes(bool caseless) const { return bytes_[caseless]; }
    std::uint64_t first_member(bool caseless) const { return first_[caseless]; }
    std::uint64_t last_member(bool caseless) const { return last_[caseless]; }

private:
    std::string_view text_;
    bool ascii_ = true;
    std::uint64_t bytes_[2] = {0, 0};
    std::uint64_t first_[2] = {0, 0};
    std::uint64_t last_[2] = {0, 0};
    mutable std::string_view lowered_;
    mutable bool lowered_ready_ = false;
    mutable std::array<char, 256> small_;
    mutable std::string large_;
};

// What quick_pass needs of a line, copied out of the LineView so that it can sit in registers.
struct LineBits {
    std::uint64_t bytes = 0, bytes_caseless = 0, first = 0, first_caseless = 0, last = 0, last_caseless = 0;
    explicit LineBits(const LineView& v)
        : bytes(v.bytes(false)), bytes_caseless(v.bytes(true)), first(v.first_member(false)),
          first_caseless(v.first_member(true)), last(v.last_member(false)), last_caseless(v.last_member(true)) {}
};

// The cheap half of may_match, a few instructions without branches: false when the line lacks one
// of the runs' bytes or its first or last byte breaks its rule. The dispatcher runs it over every
// handler before it looks closer at any.
inline bool quick_pass(const Prefilter& f, const LineBits& b) {
    const std::uint64_t have = f.caseless ? b.bytes_caseless : b.bytes;
    const std::uint64_t first = f.caseless ? b.first_caseless : b.first;
    const std::uint64_t last = f.caseless ? b.last_caseless : b.last;
    return ((have & f.bytes.bits) == f.bytes.bits) & (((first & f.first_members) != 0) | (f.first_members == 0)) &
           (((last & f.last_members) != 0) | (f.last_members == 0));
}

// The rest, for a line that passed quick_pass: the exact first byte and the runs, in order.
inline bool literal_found(const Prefilter& f, const LineView& line) {
    if (f.caseless && !line.ascii()) return true;
    if (f.any) return f.any->found_in(f.caseless ? line.lowered() : line.text());
    if (f.first == Prefilter::First::CHAR && !f.caseless && line.text().front() != f.first_char) return false;
    if (f.runs.empty()) return true;
    const std::string_view t = f.folds ? line.lowered() : line.text();
    if (!f.suffix.empty() && !t.ends_with(f.suffix) &&
        !(t.ends_with('\n') && t.substr(0, t.size() - 1).ends_with(f.suffix)))
        return false;
    std::size_t at = 0;
    for (const std::string& run : f.runs) {
        at = t.find(run, at);
        if (at == std::string_view::npos) return false;
        at += run.size();
    }
    return true;
}

// False only when the pattern certainly does not match the line (a trimmed, non-empty line).
inline bool may_match(const Prefilter& f, const LineView& line) {
    return quick_pass(f, LineBits(line)) && literal_found(f, line);
}

}  // namespace corvel::speech::detail
