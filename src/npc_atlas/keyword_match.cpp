#include "npc_atlas/keyword_match.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace corvel::npc_atlas::detail {

namespace {

constexpr unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = fold(static_cast<unsigned char>(c));
    return t;
}();

bool all_ascii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// White space as str.strip() sees it, for the ASCII range.
constexpr bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f); }

bool plain_word(std::string_view w) {
    for (unsigned char c : w)
        if (c >= 0x80 || c < 0x20 || std::strchr("\\.^$*+?()[]{}|", c)) return false;
    return !w.empty();
}

}  // namespace

KeywordMatch::KeywordMatch(const std::string& pattern) : re_(pattern, Regex::IGNORECASE) {
    std::size_t start = 0;
    plain_ = !pattern.empty();
    while (plain_ && start <= pattern.size()) {
        std::size_t bar = pattern.find('|', start);
        if (bar == std::string::npos) bar = pattern.size();
        std::string word(pattern.substr(start, bar - start));
        plain_ = plain_word(word);
        for (char& c : word) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
        words_.push_back(std::move(word));
        start = bar + 1;
    }
    if (!plain_) return;
    shortest_ = std::min_element(words_.begin(), words_.end(), [](auto& a, auto& b) { return a.size() < b.size(); })->size();
    if (shortest_ < 2) {
        plain_ = false;
        return;
    }
    // Wu-Manber over blocks of two bytes: how far the window may move when its last two bytes are these.
    shift_ = std::make_unique<std::array<std::uint8_t, 65536>>();
    const auto most = static_cast<std::uint8_t>(std::min<std::size_t>(shortest_ - 1, 255));
    shift_->fill(most);
    for (const std::string& w : words_)
        for (std::size_t j = 1; j < shortest_; ++j) {
            const unsigned key = static_cast<unsigned char>(w[j - 1]) << 8 | static_cast<unsigned char>(w[j]);
            const auto s = static_cast<std::uint8_t>(std::min<std::size_t>(shortest_ - 1 - j, 255));
            (*shift_)[key] = std::min((*shift_)[key], s);
        }
    bucket_ = std::make_unique<std::array<std::uint16_t, 65536>>();
    bucket_->fill(0);
    for (std::size_t k = 0; k < words_.size(); ++k) {
        const std::string& w = words_[k];
        const unsigned key = static_cast<unsigned char>(w[shortest_ - 2]) << 8 | static_cast<unsigned char>(w[shortest_ - 1]);
        if (!(*bucket_)[key]) {
            candidates_.emplace_back();
            (*bucket_)[key] = static_cast<std::uint16_t>(candidates_.size());
        }
        candidates_[(*bucket_)[key] - 1].push_back(static_cast<std::uint16_t>(k));
    }
    // Index both tables by the name's own bytes, so the scan folds nothing until it verifies.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned folded = kFold[a] << 8 | kFold[b];
            if (folded == (a << 8 | b)) continue;
            (*shift_)[a << 8 | b] = (*shift_)[folded];
            (*bucket_)[a << 8 | b] = (*bucket_)[folded];
        }
}

bool KeywordMatch::scan(std::string_view name) const {
    const std::size_t n = name.size(), m = shortest_;
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    auto at = [&](std::size_t i) { return kFold[text[i]]; };
    const auto& shift = *shift_;
    for (std::size_t i = m - 1; i < n;) {
        const unsigned key = text[i - 1] << 8 | text[i];
        if (const std::uint8_t s = shift[key]) {
            i += s;
            continue;
        }
        const std::size_t from = i + 1 - m;
        for (std::uint16_t index : candidates_[(*bucket_)[key] - 1]) {
            const std::string& w = words_[index];
            if (from + w.size() > n) continue;
            std::size_t k = 0;
            while (k < w.size() && at(from + k) == static_cast<unsigned char>(w[k])) ++k;
            if (k == w.size()) return true;
        }
        ++i;
    }
    return false;
}

bool KeywordMatch::found(std::string_view name) const {
    if (plain_) {
        // An ASCII match is a match whatever else the name holds; only a miss on a name beyond ASCII
        // asks the expression, which also folds the few letters outside ASCII that fold into it.
        if (scan(name)) return true;
        if (all_ascii(name)) return false;
    }
    return re_.search(name).has_value();
}

std::string_view strip_name(std::string_view s, std::string& storage) {
    std::size_t b = 0, e = s.size();
    while (b < e && ascii_space(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
    const bool edge_non_ascii = b < e && (static_cast<unsigned char>(s[b]) >= 0x80 ||
                                          static_cast<unsigned char>(s[e - 1]) >= 0x80);
    if (!edge_non_ascii) return s.substr(b, e - b);
    storage = text::strip(s);  // the end may be Unicode white space (a no-break space, say)
    return storage;
}

}  // namespace corvel::npc_atlas::detail
