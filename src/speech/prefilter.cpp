#include "speech/prefilter.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/regex.h"

namespace corvel::speech::detail {

namespace {

constexpr std::array<std::uint8_t, 256> make_byte_members() {
    std::array<std::uint8_t, 256> m{};
    constexpr char punct[] = " ;:,.-'()%/!?";
    for (int c = 0; c < 256; ++c) {
        std::uint8_t v = 63;  // every byte above ASCII
        if (c >= 'a' && c <= 'z') v = static_cast<std::uint8_t>(c - 'a');
        else if (c >= 'A' && c <= 'Z') v = static_cast<std::uint8_t>(c - 'A');
        else if (c >= '0' && c <= '9') v = static_cast<std::uint8_t>(26 + c - '0');
        else if (c < 0x80) {
            v = static_cast<std::uint8_t>(49 + c % 14);  // the rest of ASCII shares 49..62
            for (int k = 0; punct[k]; ++k)
                if (punct[k] == c) v = static_cast<std::uint8_t>(36 + k);
        }
        m[static_cast<size_t>(c)] = v;
    }
    return m;
}

}  // namespace

const std::array<std::uint8_t, 256> kByteMember = make_byte_members();

namespace {

// Each byte's member as its bit, so the line's pass is a load and an OR a byte. Member 63 is only
// that of the bytes above ASCII.
constexpr std::array<std::uint64_t, 256> make_member_bits() {
    const std::array<std::uint8_t, 256> members = make_byte_members();
    std::array<std::uint64_t, 256> bits{};
    for (size_t c = 0; c < 256; ++c) bits[c] = std::uint64_t{1} << members[c];
    return bits;
}

constexpr std::array<std::uint64_t, 256> kMemberBit = make_member_bits();
constexpr std::uint64_t kAboveAscii = std::uint64_t{1} << 63;
static_assert(kMemberBit[0x7f] != kAboveAscii && kMemberBit[0x80] == kAboveAscii);

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ascii_lower of eight bytes at once: a byte from 'A' to 'Z' gains 0x20, every other byte (those of
// 0x80 and above included) stays. Each byte's test is done on its low seven bits plus a constant that
// cannot carry into the next byte.
std::uint64_t ascii_lower8(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const std::uint64_t low7 = w & ~high;
    const std::uint64_t from_a = low7 + ones * (0x80 - 'A');  // high bit: at least 'A'
    const std::uint64_t past_z = low7 + ones * (0x7f - 'Z');  // high bit: above 'Z'
    const std::uint64_t upper = (from_a ^ past_z) & ~w & high;
    return w | (upper >> 2);
}


// Escapes that stand for one zero-width assertion or one character class and take no argument.
bool simple_escape(char d) {
    switch (d) {
        case 'd': case 'D': case 's': case 'S': case 'w': case 'W': case 'b': case 'B':
        case 'A': case 'Z': case 'z': case 'n': case 't': case 'r': case 'f': case 'v': case 'a':
            return true;
        default:
            return false;
    }
}

bool inline_flag(char c) {
    return c == 'a' || c == 'i' || c == 'L' || c == 'm' || c == 's' || c == 'u' || c == 'x' || c == '-';
}

// Index just past the character class that opens at i ('['), or nullopt when it never closes.
std::optional<size_t> skip_class(std::string_view p, size_t i) {
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;  // a leading ']' is a member
    while (j < p.size() && p[j] != ']') {
        // "[:alpha:]" and its kin inside a class end where the engine says: no rule for those
        if (p[j] == '[' && j + 1 < p.size() && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) return std::nullopt;
        j += p[j] == '\\' ? 2 : 1;
    }
    if (j >= p.size()) return std::nullopt;
    return j + 1;
}

// Index just past the group that opens at i ('('), or nullopt when it never closes.
std::optional<size_t> skip_group(std::string_view p, size_t i) {
    int depth = 0;
    size_t j = i;
    while (j < p.size()) {
        const char c = p[j];
        if (c == '\\') {
            j += 2;
        } else if (c == '[') {
            auto end = skip_class(p, j);
            if (!end) return std::nullopt;
            j = *end;
        } else if (c == '(') {
            ++depth;
            ++j;
        } else if (c == ')') {
            ++j;
            if (--depth == 0) return j;
        } else {
            ++j;
        }
    }
    return std::nullopt;
}

struct Required {
    std::vector<std::string> runs;
    std::string suffix;  // the run that a final "$" closes: a match ends the line with it
};

// The required runs of plain characters, or nullopt when the pattern holds something that makes no
// literal certain (top-level alternation, global inline flags, escapes with arguments, ...).
std::optional<Required> required_runs(std::string_view p) {
    Required out;
    std::vector<std::string>& runs = out.runs;
    std::string cur;
    auto end_run = [&] {
        if (!cur.empty()) runs.push_back(std::move(cur));
        cur.clear();
    };
    auto drop_last = [&] {  // the last character turned out to be optional
        if (!cur.empty()) cur.pop_back();
        end_run();
    };
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            const char d = p[i + 1];
            if (static_cast<unsigned char>(d) >= 0x80) return std::nullopt;
            if (is_ascii_alnum(d)) {
                if (!simple_escape(d)) return std::nullopt;
                end_run();
            } else {
                cur.push_back(d);  // an escaped punctuation character stands for itself
            }
            i += 2;
        } else if (c == '[') {
            end_run();
            auto end = skip_class(p, i);
            if (!end) return std::nullopt;
            i = *end;
        } else if (c == '(') {
            if (i + 2 < p.size() && p[i + 1] == '?' && inline_flag(p[i + 2])) return std::nullopt;
            end_run();
            auto end = skip_group(p, i);
            if (!end) return std::nullopt;
            i = *end;
        } else if (c == '|' || c == ')') {
            return std::nullopt;
        } else if (c == '.' || c == '^' || c == '$') {
            if (c == '$' && i + 1 == p.size()) out.suffix = cur;  // plain characters right before the end
            end_run();
            ++i;
        } else if (c == '?' || c == '*') {
            drop_last();
            ++i;
        } else if (c == '+') {
            end_run();  // the character before is required once; what follows is a new run
            ++i;
        } else if (c == '{') {
            // Only a well-formed {m}, {m,}, {,n} or {m,n} is a quantifier; any other brace is left to
            // the engine's reading and gives no literal.
            size_t j = i + 1;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
            if (j < p.size() && p[j] == ',') ++j;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
            if (j >= p.size() || p[j] != '}' || j == i + 1) return std::nullopt;
            drop_last();
            i = j + 1;
        } else if (u >= 0x80) {
            end_run();  // literals stay ASCII; skip the whole UTF-8 sequence
            ++i;
            while (i < p.size() && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
        } else {
            cur.push_back(c);
            ++i;
        }
    }
    end_run();
    return out;
}

// For a pattern anchored at the start: the first byte every match begins the (trimmed) line with.
// Looks through opening groups that hold no alternation and are not optional, to a first atom that
// is \d or a plain letter or digit and is not optional either.
void first_byte_rule(std::string_view p, Prefilter& f) {
    if (p.empty() || p[0] != '^') return;
    size_t i = 1;
    // "^\s*": the dispatcher's lines come trimmed, so the first byte is the next atom's; a line that
    // was not trimmed may still begin with white space (or a byte above ASCII), which passes.
    const bool blank_first = p.substr(1, 3) == "\\s*";
    if (blank_first) i = 4;
    while (i < p.size() && p[i] == '(') {
        auto end = skip_group(p, i);
        if (!end) return;
        const std::string_view inside = p.substr(i, *end - i);
        if (inside.find('|') != std::string_view::npos) return;
        if (*end < p.size() && (p[*end] == '?' || p[*end] == '*' || p[*end] == '{')) return;
        if (p.substr(i, 3) == "(?:") {
            i += 3;
        } else if (p.substr(i, 4) == "(?P<") {
            const size_t close = p.find('>', i);
            if (close == std::string_view::npos) return;
            i = close + 1;
        } else if (i + 1 < p.size() && p[i + 1] == '?') {
            return;  // lookarounds, comments, flags: no rule
        } else {
            i += 1;
        }
    }
    if (i >= p.size()) return;
    size_t next = i + 1;
    Prefilter::First kind = Prefilter::First::ANY;
    char c = 0;
    if (p[i] == '\\' && i + 1 < p.size() && p[i + 1] == 'd') {
        kind = Prefilter::First::DIGIT;
        next = i + 2;
    } else if (is_ascii_alnum(p[i])) {
        kind = Prefilter::First::CHAR;
        c = p[i];
    } else {
        return;
    }
    if (next < p.size() && (p[next] == '?' || p[next] == '*' || p[next] == '{')) return;
    if (blank_first) {
        // Only the quick test's members: the exact first-byte test of literal_found stays off.
        if (kind == Prefilter::First::CHAR) f.first_members |= std::uint64_t{1} << kByteMember[static_cast<unsigned char>(c)];
        else
            for (char d = '0'; d <= '9'; ++d) f.first_members |= std::uint64_t{1} << kByteMember[static_cast<unsigned char>(d)];
        for (const char b : {' ', '\t', '\n', '\v', '\f', '\r', '\x1c', '\x1d', '\x1e', '\x1f'})
            f.first_members |= std::uint64_t{1} << kByteMember[static_cast<unsigned char>(b)];
        f.first_members |= std::uint64_t{1} << kByteMember[0x80];
        return;
    }
    f.first = kind;
    f.first_char = f.caseless ? ascii_lower(c) : c;
    if (kind == Prefilter::First::CHAR) {
        f.first_members = std::uint64_t{1} << kByteMember[static_cast<unsigned char>(c)];
    } else {
        for (char d = '0'; d <= '9'; ++d) f.first_members |= std::uint64_t{1} << kByteMember[static_cast<unsigned char>(d)];
        f.first_members |= std::uint64_t{1} << kByteMember[0x80];  // \d takes digits of every script
    }
}

// The alternatives of a top-level alternation ("a|b(c|d)|e" gives "a", "b(c|d)", "e"); nullopt when a
// class or group does not close.
std::optional<std::vector<std::string_view>> top_level_alternatives(std::string_view p) {
    std::vector<std::string_view> parts;
    size_t from = 0, i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            i += 2;
        } else if (c == '[') {
            auto end = skip_class(p, i);
            if (!end) return std::nullopt;
            i = *end;
        } else if (c == '(') {
            auto end = skip_group(p, i);
            if (!end) return std::nullopt;
            i = *end;
        } else if (c == '|') {
            parts.push_back(p.substr(from, i - from));
            from = ++i;
        } else {
            ++i;
        }
    }
    parts.push_back(p.substr(std::min(from, p.size())));
    return parts;
}

// For a pattern ending in "$" (the caller rules out MULTILINE and top-level alternation): the members
// the line's last byte may have, from the last atom, looking into a last group that holds no
// alternation and into one that repeats with "+". \d and plain letters and digits give a rule;
// anything else (a class, an escape with an argument, an optional atom, a lookaround) gives none.
std::uint64_t last_byte_members(std::string_view p) {
    if (p.size() < 2 || p.back() != '$') return 0;
    size_t slashes = 0;
    for (size_t j = p.size() - 1; j > 0 && p[j - 1] == '\\'; --j) ++slashes;
    if (slashes % 2 != 0) return 0;  // "\$" is a plain dollar
    std::string_view body = p.substr(0, p.size() - 1);
    for (;;) {
        enum class Atom { OTHER, DIGIT, CHAR, GROUP } kind = Atom::OTHER;
        char c = 0;
        size_t open = 0, close = 0;
        bool repeated = false, optional = false;  // by "+"; by any other quantifier
        size_t i = 0;
        while (i < body.size()) {
            const char ch = body[i];
            const auto u = static_cast<unsigned char>(ch);
            if (ch == '\\') {
                if (i + 1 >= body.size()) return 0;
                const char d = body[i + 1];
                if (is_ascii_alnum(d) && !simple_escape(d)) return 0;
                kind = d == 'd' ? Atom::DIGIT : Atom::OTHER;
                i += 2;
            } else if (ch == '[') {
                auto end = skip_class(body, i);
                if (!end) return 0;
                kind = Atom::OTHER;
                i = *end;
            } else if (ch == '(') {
                auto end = skip_group(body, i);
                if (!end) return 0;
                kind = Atom::GROUP;
                open = i;
                close = *end;
                i = *end;
            } else if (ch == '+' || ch == '?' || ch == '*' || ch == '{') {
                if (ch == '+' && !repeated && !optional) {
                    repeated = true;
                } else {
                    optional = true;
                }
                ++i;
                continue;  // the quantifier belongs to the atom before it
            } else if (ch == '|' || ch == ')') {
                return 0;
            } else if (u >= 0x80) {
                kind = Atom::OTHER;
                ++i;
                while (i < body.size() && (static_cast<unsigned char>(body[i]) & 0xC0) == 0x80) ++i;
            } else {
                kind = is_ascii_alnum(ch) ? Atom::CHAR : Atom::OTHER;
                c = ch;
                ++i;
            }
            repeated = optional = false;
        }
        if (optional) return 0;
        switch (kind) {
            case Atom::DIGIT: {
                std::uint64_t m = std::uint64_t{1} << kByteMember[0x80];  // \d takes digits of every script
                for (char d = '0'; d <= '9'; ++d) m |= std::uint64_t{1} << kByteMember[static_cast<unsigned char>(d)];
                return m;
            }
            case Atom::CHAR:
                return std::uint64_t{1} << kByteMember[static_cast<unsigned char>(c)];
            case Atom::GROUP: {
                std::string_view inside = body.substr(open + 1, close - open - 2);
                if (inside.starts_with("?:")) {
                    inside.remove_prefix(2);
                } else if (inside.starts_with("?P<")) {
                    const size_t name_end = inside.find('>');
                    if (name_end == std::string_view::npos) return 0;
                    inside.remove_prefix(name_end + 1);
                } else if (inside.starts_with("?")) {
                    return 0;  // lookarounds, comments, flags, conditionals
                }
                const auto parts = top_level_alternatives(inside);
                if (!parts || parts->size() != 1) return 0;
                body = inside;
                continue;
            }
            case Atom::OTHER:
                return 0;
        }
    }
}

// The longest run of each alternative, or null when one alternative has none.
std::shared_ptr<const AnyRun> alternation_runs(std::string_view pattern, bool caseless) {
    const auto parts = top_level_alternatives(pattern);
    if (!parts || parts->size() < 2) return nullptr;
    auto any = std::make_shared<AnyRun>();
    for (std::string_view part : *parts) {
        const auto required = required_runs(part);
        if (!required || required->runs.empty()) return nullptr;
        std::string longest;
        for (const std::string& r : required->runs)
            if (r.size() > longest.size()) longest = r;
        if (caseless)
            for (char& c : longest) c = ascii_lower(c);
        any->add(std::move(longest));
    }
    return any;
}

}  // namespace

namespace {
std::uint32_t load4(const unsigned char* b) {
    std::uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}
unsigned quad_hash(std::uint32_t v) { return (v * 2654435761u) >> 16; }
}  // namespace

void AnyRun::add(std::string run) {
    const auto* b = reinterpret_cast<const unsigned char*>(run.data());
    const auto index = static_cast<std::uint32_t>(runs.size());
    if (run.size() == 1) {
        singles[b[0] >> 6] |= std::uint64_t{1} << (b[0] & 63);
    } else if (run.size() < 4) {
        const auto pair = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
        pairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
        by_pair[pair].push_back(index);
        has_short = true;
    } else {
        const std::uint32_t quad = load4(b);
        const unsigned h = quad_hash(quad);
        quads[h >> 6] |= std::uint64_t{1} << (h & 63);
        by_quad[quad].push_back(index);
    }
    runs.push_back(std::move(run));
}

bool AnyRun::found_in(std::string_view text) const {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const auto here = [&](size_t i, const std::vector<std::uint32_t>& bucket) {
        for (std::uint32_t k : bucket)
            if (text.substr(i).starts_with(runs[k])) return true;
        return false;
    };
    for (size_t i = 0; i < n; ++i) {
        if ((singles[b[i] >> 6] >> (b[i] & 63)) & 1) return true;
        if (has_short && i + 1 < n) {
            const unsigned pair = static_cast<unsigned>(b[i]) << 8 | b[i + 1];
            if (((pairs[pair >> 6] >> (pair & 63)) & 1) && here(i, by_pair.at(static_cast<std::uint16_t>(pair))))
                return true;
        }
        if (i + 4 <= n) {
            const std::uint32_t quad = load4(b + i);
            const unsigned h = quad_hash(quad);
            if ((quads[h >> 6] >> (h & 63)) & 1) {
                auto it = by_quad.find(quad);
                if (it != by_quad.end() && here(i, it->second)) return true;
            }
        }
    }
    return false;
}

Prefilter make_prefilter(std::string_view pattern, unsigned flags) {
    Prefilter f;
    if (flags & Regex::VERBOSE) return f;
    auto required = required_runs(pattern);
    if (!required) {
        f.any = alternation_runs(pattern, (flags & Regex::IGNORECASE) != 0);
        if (f.any) f.caseless = (flags & Regex::IGNORECASE) != 0;
        return f;
    }
    auto* runs = &required->runs;
    f.caseless = (flags & Regex::IGNORECASE) != 0;
    for (std::string& r : *runs) {
        if (f.caseless)
            for (char& c : r) {
                c = ascii_lower(c);
                f.folds = f.folds || (c >= 'a' && c <= 'z');
            }
        for (char c : r) f.bytes.add(static_cast<unsigned char>(c));
        if (r.size() > f.literal.size()) f.literal = r;
    }
    f.runs = std::move(*runs);
    if (!(flags & Regex::MULTILINE)) {
        first_byte_rule(pattern, f);
        f.last_members = last_byte_members(pattern);
        f.suffix = std::move(required->suffix);
        if (f.caseless)
            for (char& c : f.suffix) c = ascii_lower(c);
    }
    return f;
}

LineView::LineView(std::string_view text) : text_(text) {
    // Four accumulators, so each byte's OR waits for the one four bytes back, not the one before.
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 |= kMemberBit[b[i]];
        s1 |= kMemberBit[b[i + 1]];
        s2 |= kMemberBit[b[i + 2]];
        s3 |= kMemberBit[b[i + 3]];
    }
    for (; i < n; ++i) s0 |= kMemberBit[b[i]];
    const std::uint64_t bytes = s0 | s1 | s2 | s3;
    ascii_ = (bytes & kAboveAscii) == 0;
    bytes_[0] = bytes;
    first_[0] = n == 0 ? 0 : kMemberBit[b[0]];
    // "$" also matches before a final "\n": the byte before that one is the last a match can end with.
    const size_t end = n != 0 && b[n - 1] == '\n' ? n - 1 : n;
    last_[0] = end == 0 ? 0 : kMemberBit[b[end - 1]];
    bytes_[1] = ascii_ ? bytes_[0] : ~std::uint64_t{0};
    first_[1] = ascii_ ? first_[0] : ~std::uint64_t{0};
    last_[1] = ascii_ ? last_[0] : ~std::uint64_t{0};
}

std::string_view LineView::lowered() const {
    if (!lowered_ready_) {
        char* out = small_.data();
        if (text_.size() > small_.size()) {
            large_.resize(text_.size());
            out = large_.data();
        }
        // Eight bytes a step: the dispatcher lower-cases most lines for its caseless filters.
        size_t i = 0;
        for (; i + 8 <= text_.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, text_.data() + i, 8);
            w = ascii_lower8(w);
            std::memcpy(out + i, &w, 8);
        }
        for (; i < text_.size(); ++i) out[i] = ascii_lower(text_[i]);
        lowered_ = std::string_view(out, text_.size());
        lowered_ready_ = true;
    }
    return lowered_;
}

}  // namespace corvel::speech::detail
