#pragma once
// Game-text patterns with Python `re` semantics, compiled once through PCRE2 (UTF + UCP).
//
//   static const corvel::Regex kPos(R"((?P<x>\d+);(?P<y>\d+)$)");
//   if (auto m = kPos.search(line)) use(m->group("x"));
//
// Python spellings are accepted: (?P<name>...), (?P=name), \Z (end of text), \uXXXX, \UXXXXXXXX,
// {,n}, leading global flags (?aimsux). \d, \w, \s and \b are Unicode-aware as for a Python str
// (\s includes U+001C..U+001F); `$` without MULTILINE matches at the end and before a final line
// feed; only "\n" ends a line. Known gap: IGNORECASE does not equate i with dotless/dotted I.
// Subjects that are not valid UTF-8 do not throw: damaged bytes simply never match.
// A Regex is immutable after construction and safe to share between threads (copies share the
// compiled pattern); a moved-from Regex may only be assigned to or destroyed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel {

class RegexMatch;

namespace regex_detail {
// The byte spans of a match's groups (-1 when unset): up to six in place, more on the heap, so a
// match of a pattern with a few groups allocates nothing.
class Spans {
public:
    struct Span {
        long first, second;
    };
    Spans() {}  // the inline slots stay unwritten until assign: a search that fails costs no stores
    Spans(const Spans& o) { *this = o; }
    Spans& operator=(const Spans& o) {
        if (this == &o) return *this;
        size_ = o.size_;
        if (size_ <= kInline) {
            for (size_t i = 0; i < size_; ++i) inline_[i] = o.inline_[i];
        } else {
            heap_ = o.heap_;
        }
        return *this;
    }
    void assign(size_t n, Span value) {
        size_ = n;
        if (n <= kInline) {
            for (size_t i = 0; i < n; ++i) inline_[i] = value;
        } else {
            heap_.assign(n, value);
        }
    }
    size_t size() const { return size_; }
    Span& operator[](size_t i) { return size_ <= kInline ? inline_[i] : heap_[i]; }
    const Span& operator[](size_t i) const { return size_ <= kInline ? inline_[i] : heap_[i]; }

private:
    static constexpr size_t kInline = 6;
    Span inline_[kInline];
    std::vector<Span> heap_;
    size_t size_ = 0;
};
}  // namespace regex_detail

class Regex {
public:
    enum Flags : unsigned {
        NONE = 0,
        IGNORECASE = 1u << 0,
        MULTILINE = 1u << 1,
        DOTALL = 1u << 2,
        VERBOSE = 1u << 3,
    };

    // Throws corvel::ValueError ("re.error" text) for a pattern that does not compile.
    explicit Regex(std::string_view pattern, unsigned flags = NONE);
    ~Regex();
    Regex(const Regex&);
    Regex& operator=(const Regex&);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    const std::string& pattern() const;
    unsigned flags() const;
    int group_count() const;
    // Index of a named group, or -1.
    int group_index(std::string_view name) const;
    std::vector<std::pair<std::string, int>> group_names() const;

    // Positions are code-point indexes, as in Python.
    std::optional<RegexMatch> search(std::string_view subject, size_t pos = 0) const;
    // search() whose match is lent to `use` for the one call (the speech dispatcher's callbacks): it
    // refers to `subject` and this pattern without counting a reference to either, and a copy of it
    // holds its own, as a match of search() does. False, and no call, when nothing matches.
    bool search_lent(const std::string& subject, const std::function<void(const RegexMatch&)>& use) const;
    std::optional<RegexMatch> match(std::string_view subject, size_t pos = 0) const;
    std::optional<RegexMatch> fullmatch(std::string_view subject, size_t pos = 0) const;
    std::vector<RegexMatch> finditer(std::string_view subject) const;
    // re.findall: whole matches when there is no group, group 1 when there is one, else the first group.
    std::vector<std::string> findall(std::string_view subject) const;
    // re.sub with a template ("\1", "\g<1>", "\g<name>", "\n" escapes); count 0 = all.
    // A bad template throws ValueError (IndexError kind for an unknown group name).
    std::string sub(std::string_view repl, std::string_view subject, size_t count = 0) const;
    // re.sub with a function computing each replacement.
    std::string sub(const std::function<std::string(const RegexMatch&)>& repl, std::string_view subject,
                    size_t count = 0) const;
    // re.split (captured groups included, unmatched groups as empty text); maxsplit 0 = all.
    std::vector<std::string> split(std::string_view subject, size_t maxsplit = 0) const;

    struct Impl;

private:
    friend class RegexMatch;
    std::shared_ptr<const Impl> impl_;
};

// re.escape: the same characters Python escapes.
std::string regex_escape(std::string_view text);

class RegexMatch {
public:
    RegexMatch(const RegexMatch& other);
    RegexMatch& operator=(const RegexMatch& other);
    RegexMatch(RegexMatch&& other);
    RegexMatch& operator=(RegexMatch&& other);
    ~RegexMatch();

    // Text of group n (0 = whole match); empty when the group did not take part. A group that
    // does not exist throws Error of kind "IndexError" ("no such group").
    std::string group(int n = 0) const;
    std::string group(std::string_view name) const;
    // Whether group n (or the named group) took part in the match.
    bool matched(int n) const;
    bool matched(std::string_view name) const;
    std::optional<std::string> group_opt(int n) const;
    std::optional<std::string> group_opt(std::string_view name) const;
    // groups(): every group from 1; nullopt for one that did not take part.
    std::vector<std::optional<std::string>> groups() const;
    std::vector<std::pair<std::string, std::optional<std::string>>> groupdict() const;
    // Code-point positions (Python's m.start/m.end); -1 for a group that did not take part.
    long start(int n = 0) const;
    long end(int n = 0) const;
    std::pair<long, long> span(int n = 0) const { return {start(n), end(n)}; }
    long start(std::string_view name) const;
    long end(std::string_view name) const;
    // Byte offsets into the subject, for C++ callers.
    std::pair<long, long> byte_span(int n = 0) const;
    // m.expand(template): the template rules of Regex::sub applied to this match.
    std::string expand(std::string_view templ) const;
    const std::string& string() const { return *subject_; }
    int group_count() const { return static_cast<int>(spans_.size()) - 1; }
    const Regex& re() const { return *re_; }

private:
    friend class Regex;
    RegexMatch(const Regex& re, std::shared_ptr<const std::string> subject, const regex_detail::Spans& byte_spans);
    // A lent match (Regex::search_lent): its maker keeps `re` and `subject` alive while it lives.
    RegexMatch(const Regex& re, const std::string& subject, const regex_detail::Spans& byte_spans);
    int index_of(std::string_view name) const;
    void check_index(int n) const;
    // Holds other's pattern and subject as its own (a copy of a lent match copies its subject).
    void own_from(const RegexMatch& other);
    bool lent() const { return !own_re_; }

    // What the match reads: its own pattern and subject, or those its maker lent it.
    const Regex* re_ = nullptr;
    const std::string* subject_ = nullptr;
    std::optional<Regex> own_re_;
    std::shared_ptr<const std::string> own_subject_;  // shared by all matches of one finditer
    regex_detail::Spans spans_;  // byte offsets, -1 when unset
};

}  // namespace corvel
