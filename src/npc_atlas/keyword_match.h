#pragma once
// The service-word test of a sweep, cheap enough for the snapshot-fetching path: the pattern's own
// regular expression, with a multi-word scan in front of it for the common case of plain words.
//
//   KeywordMatch kw("grocer|pharmacist|potion merchant");
//   if (kw.found("Old Grocer Hanne")) ...
//
// When every alternative is a plain ASCII word (no regular-expression syntax) and the name is ASCII,
// the answer comes from a Wu-Manber scan over the name folded to lower case, which agrees with the
// case-insensitive expression there; anything else asks the expression.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"

namespace corvel::npc_atlas::detail {

class KeywordMatch {
public:
    explicit KeywordMatch(const std::string& pattern);
    const Regex& regex() const { return re_; }
    bool found(std::string_view name) const;
    // Whether found() of a name equals found() of it stripped of white space at both ends, so a
    // caller may test the name as it came and strip only the few that match.
    bool strip_blind() const { return plain_; }

private:
    bool scan(std::string_view name) const;  // the plain-word path; the name is ASCII

    Regex re_;
    bool plain_ = false;
    std::vector<std::string> words_;       // lower case
    std::size_t shortest_ = 0;
    // By the window's last two bytes: how far the window may move (0: a word may end its prefix
    // here), and which words to try then.
    std::unique_ptr<std::array<std::uint8_t, 65536>> shift_;
    std::vector<std::vector<std::uint16_t>> candidates_;  // index into words_, by bucket
    std::unique_ptr<std::array<std::uint16_t, 65536>> bucket_;  // 0: none, else bucket + 1
};

// Python's str.strip() of a name, without a copy when only ASCII white space is involved.
std::string_view strip_name(std::string_view s, std::string& storage);

}  // namespace corvel::npc_atlas::detail
