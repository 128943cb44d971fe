#include "base/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/text.h"

namespace corvel {
namespace {

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    if (n < 0) return fmt::format("PCRE2 error {}", code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A Python `re` pattern rewritten into PCRE2 syntax, with the source offset of every output byte
// (so PCRE2's error offsets can be reported against what the caller wrote).
struct Translation {
    std::string text;
    std::vector<size_t> origin;
    bool ascii = false;  // (?a): ASCII-only \w \d \s \b
};

Translation translate(std::string_view p, bool verbose) {
    Translation t;
    t.text.reserve(p.size() + 8);
    t.origin.reserve(p.size() + 9);
    auto emit = [&t](std::string_view s, size_t from) {
        t.text.append(s);
        t.origin.insert(t.origin.end(), s.size(), from);
    };
    const size_t n = p.size();
    size_t i = 0;

    // Global inline flags at the very start: (?aiLmsux). PCRE2 knows i, m, s, x; a/u/L are ours.
    while (i + 2 < n && p[i] == '(' && p[i + 1] == '?') {
        size_t j = i + 2;
        std::string keep;
        bool any = false;
        while (j < n && std::strchr("aiLmsux", p[j]) && p[j] != '\0') {
            const char f = p[j];
            any = true;
            if (f == 'L') throw ValueError(fmt::format("cannot use LOCALE flag with a str pattern in pattern {}",
                                                       text::repr(p)));
            if (f == 'a') t.ascii = true;
            if (f == 'x') verbose = true;
            if (f != 'a' && f != 'u') keep.push_back(f);
            ++j;
        }
        if (!any || j >= n || p[j] != ')') break;
        if (!keep.empty()) emit("(?" + keep + ")", i);
        i = j + 1;
    }

    bool in_class = false;
    while (i < n) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= n) {
                emit("\\", i);
                ++i;
                continue;
            }
            const char d = p[i + 1];
            if (d == 'Z' && !in_class) {
                emit("\\z", i);  // Python's \Z is the very end of the text
                i += 2;
            } else if (d == 'u' && i + 6 <= n && std::all_of(p.begin() + i + 2, p.begin() + i + 6, is_hex)) {
                emit("\\x{", i);
                emit(p.substr(i + 2, 4), i + 2);
                emit("}", i + 5);
                i += 6;
            } else if (d == 'U' && i + 10 <= n && std::all_of(p.begin() + i + 2, p.begin() + i + 10, is_hex)) {
                emit("\\x{", i);
                emit(p.substr(i + 2, 8), i + 2);
                emit("}", i + 9);
                i += 10;
            } else if (d == 's') {
                // Python's \s also takes the information separators U+001C..U+001F.
                emit(in_class ? "\\s\\x1c-\\x1f" : "[\\s\\x1c-\\x1f]", i);
                i += 2;
            } else if (d == 'S' && !in_class) {
                emit("[^\\s\\x1c-\\x1f]", i);
                i += 2;
            } else {
                emit(p.substr(i, 2), i);
                i += 2;
            }
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            emit(p.substr(i, 1), i);
            ++i;
            continue;
        }
        if (c == '[') {
            in_class = true;
            emit("[", i++);
            if (i < n && p[i] == '^') emit("^", i++);
            if (i < n && p[i] == ']') emit("]", i++);  // a leading ']' is a member
            continue;
        }
        if (c == '(' && p.substr(i, 3) == "(?#") {
            size_t j = p.find(')', i);
            j = j == std::string_view::npos ? n : j + 1;
            emit(p.substr(i, j - i), i);
            i = j;
            continue;
        }
        if (c == '#' && verbose) {
            size_t j = p.find('\n', i);
            j = j == std::string_view::npos ? n : j + 1;
            emit(p.substr(i, j - i), i);
            i = j;
            continue;
        }
        if (c == '{' && i + 1 < n && p[i + 1] == ',') {
            // Python reads "{,n}" as "{0,n}"; PCRE2 10.42 would take it literally.
            size_t j = i + 2;
            while (j < n && is_ascii_digit(p[j])) ++j;
            if (j < n && p[j] == '}') {
                emit("{0,", i);
                emit(p.substr(i + 2, j + 1 - (i + 2)), i + 2);
                i = j + 1;
                continue;
            }
        }
        emit(p.substr(i, 1), i);
        ++i;
    }
    t.origin.push_back(n);
    return t;
}

void free_code(pcre2_code* code) {
    if (code) pcre2_code_free(code);
}

// Per-thread match data, grown to the largest group count seen; a Regex itself holds no
// mutable match state, so one compiled pattern serves every thread. The data and its size are plain
// thread-locals, reached without a call on every match; the owner that frees them when the thread
// ends is touched only when the data is made.
thread_local pcre2_match_data* t_match_data = nullptr;
thread_local uint32_t t_match_pairs = 0;

struct MatchDataOwner {
    ~MatchDataOwner() {
        if (t_match_data) pcre2_match_data_free(t_match_data);
        t_match_data = nullptr;
        t_match_pairs = 0;
    }
};

pcre2_match_data* thread_match_data(uint32_t need) {
    if (need <= t_match_pairs) return t_match_data;
    thread_local MatchDataOwner owner;
    (void)owner;
    if (t_match_data) pcre2_match_data_free(t_match_data);
    t_match_pairs = 0;
    const uint32_t pairs = std::max<uint32_t>(need, 16);
    t_match_data = pcre2_match_data_create(pairs, nullptr);
    if (!t_match_data) throw std::bad_alloc();
    t_match_pairs = pairs;
    return t_match_data;
}

using Spans = regex_detail::Spans;

// A parsed replacement template: literal pieces and group references.
struct TemplatePart {
    std::string literal;
    int group = -1;  // >= 0: a group reference instead of the literal
};

}  // namespace

struct Regex::Impl {
    enum Variant { SEARCH = 0, ANCHORED = 1, FULL = 2 };

    std::string pattern;
    unsigned flags = 0;
    std::string translated;
    uint32_t options = 0;
    uint32_t capture_count = 0;
    std::vector<std::pair<std::string, int>> names;  // by group index

    // The anchored and whole-text variants are compiled on first use, so match()/fullmatch()
    // keep the JIT (PCRE2's JIT ignores anchoring options given at match time).
    mutable pcre2_code* code[3] = {nullptr, nullptr, nullptr};
    mutable bool jitted[3] = {false, false, false};  // the JIT compiled it: match through it directly
    mutable std::once_flag once[2];

    ~Impl() {
        for (pcre2_code* c : code) free_code(c);
    }

    static pcre2_code* compile(const std::string& text, uint32_t options, int& err, PCRE2_SIZE& offset) {
        pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
        if (ctx) pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);  // Python: only "\n" ends a line
        pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &err,
                                      &offset, ctx);
        if (ctx) pcre2_compile_context_free(ctx);
        if (c) pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // best effort; the interpreter is the fallback
        return c;
    }

    static bool has_jit(const pcre2_code* c) {
        size_t size = 0;
        return c && pcre2_pattern_info(c, PCRE2_INFO_JITSIZE, &size) == 0 && size > 0;
    }

    const pcre2_code* get(Variant v) const {
        if (v == SEARCH) return code[0];
        std::call_once(once[v - 1], [this, v] {
            int err = 0;
            PCRE2_SIZE off = 0;
            const uint32_t extra = v == ANCHORED ? PCRE2_ANCHORED : (PCRE2_ANCHORED | PCRE2_ENDANCHORED);
            code[v] = compile(translated, options | extra, err, off);
            jitted[v] = has_jit(code[v]);
        });
        if (!code[v]) throw RuntimeError("could not compile the anchored form of pattern " + text::repr(pattern));
        return code[v];
    }

    // One match attempt from byte offset `start`; fills spans (byte offsets, -1 when unset).
    bool exec(Variant v, std::string_view subject, size_t start, uint32_t opts, Spans& spans) const {
        const pcre2_code* c = get(v);
        pcre2_match_data* md = thread_match_data(capture_count + 1);
        const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : "");
        // The JIT's own entry skips pcre2_match's checks of the arguments, which hold here: `start`
        // lies within the subject, the text is never null and the options are ones the JIT takes.
        int rc = jitted[v] ? pcre2_jit_match(c, text, subject.size(), start, opts, md, nullptr)
                           : pcre2_match(c, text, subject.size(), start, opts, md, nullptr);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(c, text, subject.size(), start, opts | PCRE2_NO_JIT, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0)
            throw RuntimeError(fmt::format("regex match failed: {} (pattern {})", pcre2_message(rc),
                                           text::repr(pattern)));
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        spans.assign(capture_count + 1, {-1, -1});
        for (uint32_t g = 0; g <= capture_count; ++g) {
            if (ov[2 * g] == PCRE2_UNSET) continue;
            spans[g] = {static_cast<long>(ov[2 * g]), static_cast<long>(ov[2 * g + 1])};
        }
        return true;
    }

    // Python 3.7+ scanning: the next search starts where the last match ended; after an empty
    // match an empty match at that same place is refused (a longer one is still allowed).
    template <class Fn>
    void scan(std::string_view subject, size_t limit, Fn&& on_match) const {
        size_t pos = 0, found = 0;
        bool after_empty = false;
        Spans spans;
        while (pos <= subject.size() && (limit == 0 || found < limit)) {
            if (!exec(SEARCH, subject, pos, after_empty ? PCRE2_NOTEMPTY_ATSTART : 0, spans)) break;
            ++found;
            const auto [b, e] = spans[0];
            on_match(spans);
            after_empty = b == e;
            pos = static_cast<size_t>(std::max(e, b));
        }
    }

    std::optional<RegexMatch> run_one(const Regex& self, Variant v, std::string_view subject, size_t pos) const {
        const size_t start = pos == 0 ? 0 : text::byte_offset_of(subject, pos);
        Spans spans;
        if (!exec(v, subject, start, 0, spans)) return std::nullopt;
        return RegexMatch(self, std::make_shared<const std::string>(subject), spans);
    }

    bool run_lent(const Regex& self, const std::string& subject,
                  const std::function<void(const RegexMatch&)>& use) const {
        Spans spans;
        if (!exec(SEARCH, subject, 0, 0, spans)) return false;
        const RegexMatch m(self, subject, spans);
        use(m);
        return true;
    }

    std::vector<TemplatePart> parse_template(std::string_view repl) const;
};

namespace {

int lookup_name(const Regex::Impl& im, std::string_view name) {
    for (const auto& [n, idx] : im.names)
        if (n == name) return idx;
    return -1;
}

bool is_identifier(std::string_view s) {
    if (s.empty() || is_ascii_digit(s[0])) return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u >= 0x80 || c == '_' || is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

std::string template_error(const std::string& msg, size_t pos) {
    return fmt::format("{} at position {}", msg, pos);
}

bool is_oct(char c) { return c >= '0' && c <= '7'; }

std::string expand_parts(const std::vector<TemplatePart>& parts, const std::string& subject, const Spans& spans) {
    std::string out;
    for (const auto& part : parts) {
        if (part.group < 0) {
            out += part.literal;
            continue;
        }
        const auto [b, e] = spans[static_cast<size_t>(part.group)];
        if (b >= 0) out.append(subject, static_cast<size_t>(b), static_cast<size_t>(e - b));
    }
    return out;
}

}  // namespace

// Python's re replacement-template rules (re._parser.parse_template).
std::vector<TemplatePart> Regex::Impl::parse_template(std::string_view repl) const {
    std::vector<TemplatePart> parts;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) parts.push_back({std::move(literal), -1});
        literal.clear();
    };
    auto add_group = [&](long index, size_t pos) {
        if (index > static_cast<long>(capture_count))
            throw ValueError(template_error(fmt::format("invalid group reference {}", index), pos));
        flush();
        parts.push_back({{}, static_cast<int>(index)});
    };
    const size_t n = repl.size();
    size_t i = 0;
    while (i < n) {
        const char c = repl[i];
        if (c != '\\') {
            literal.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) throw ValueError(template_error("bad escape (end of pattern)", i));
        const char d = repl[i + 1];
        const size_t at = i;
        i += 2;
        if (d == 'g') {
            if (i >= n || repl[i] != '<') throw ValueError(template_error("missing <", i));
            const size_t name_start = i + 1;
            const size_t close = repl.find('>', name_start);
            if (close == std::string_view::npos) {
                if (name_start >= n) throw ValueError(template_error("missing group name", name_start));
                throw ValueError(template_error("missing >, unterminated name", name_start));
            }
            const std::string_view name = repl.substr(name_start, close - name_start);
            if (name.empty()) throw ValueError(template_error("missing group name", name_start));
            i = close + 1;
            if (is_identifier(name)) {
                const int idx = lookup_name(*this, name);
                if (idx < 0) throw Error("IndexError", fmt::format("unknown group name {}", text::repr(name)));
                add_group(idx, name_start);
            } else {
                if (!std::all_of(name.begin(), name.end(), is_ascii_digit))
                    throw ValueError(template_error(fmt::format("bad character in group name {}", text::repr(name)),
                                                    name_start));
                long idx = 0;
                for (char ch : name) idx = std::min(idx * 10 + (ch - '0'), 1L << 30);
                add_group(idx, name_start);
            }
        } else if (d == '0') {
            int v = 0;
            size_t k = 0;
            while (k < 2 && i < n && is_oct(repl[i])) v = v * 8 + (repl[i++] - '0'), ++k;
            literal += text::encode_utf8(static_cast<char32_t>(v & 0xFF));
        } else if (is_ascii_digit(d)) {
            // One or two digits name a group; three octal digits make a character.
            if (i < n && is_ascii_digit(repl[i])) {
                const char d2 = repl[i];
                if (is_oct(d) && is_oct(d2) && i + 1 < n && is_oct(repl[i + 1])) {
                    const int v = (d - '0') * 64 + (d2 - '0') * 8 + (repl[i + 1] - '0');
                    if (v > 0377)
                        throw ValueError(template_error(
                            fmt::format("octal escape value \\{}{}{} outside of range 0-0o377", d, d2, repl[i + 1]),
                            at));
                    literal += text::encode_utf8(static_cast<char32_t>(v));
                    i += 2;
                    continue;
                }
                ++i;
                add_group((d - '0') * 10 + (d2 - '0'), at + 1);
            } else {
                add_group(d - '0', at + 1);
            }
        } else {
            switch (d) {
                case 'a': literal.push_back('\a'); break;
                case 'b': literal.push_back('\b'); break;
                case 'f': literal.push_back('\f'); break;
                case 'n': literal.push_back('\n'); break;
                case 'r': literal.push_back('\r'); break;
                case 't': literal.push_back('\t'); break;
                case 'v': literal.push_back('\v'); break;
                case '\\': literal.push_back('\\'); break;
                default:
                    if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))
                        throw ValueError(template_error(fmt::format("bad escape \\{}", d), at));
                    literal.push_back('\\');  // unknown non-letter escapes stay as written
                    literal.push_back(d);
            }
        }
    }
    flush();
    return parts;
}

// "\bA\b|\bB\b|..." as "\b(?:A|B|...)\b": the same matches (at each start the first alternative that
// fits wins either way), but the engine tests the word boundary once per start instead of once per
// alternative, which makes a long list of whole words (the obstacle words) many times faster. Only
// alternatives of plain text are taken: no group, class or quoting, so no option or numbering moves.
static std::optional<std::string> factor_word_alternation(std::string_view p) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size() || p[i + 1] == 'Q') return std::nullopt;
            ++i;
        } else if (c == '(' || c == '[' || c == ')') {
            return std::nullopt;
        } else if (c == '|') {
            parts.push_back(p.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(p.substr(from));
    if (parts.size() < 2) return std::nullopt;
    std::string out = "\\b(?:";
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string_view a = parts[k];
        if (a.size() < 4 || !a.starts_with("\\b") || !a.ends_with("\\b")) return std::nullopt;
        // The closing "\b" must be an escape of its own, not the tail of an escaped backslash.
        size_t slashes = 0;
        for (size_t j = a.size() - 2; j > 0 && a[j - 1] == '\\'; --j) ++slashes;
        if (slashes % 2 != 0) return std::nullopt;
        if (k) out += '|';
        out += a.substr(2, a.size() - 4);
    }
    return out + ")\\b";
}

// --- Regex -------------------------------------------------------------------------------------

Regex::Regex(std::string_view pattern, unsigned flags) {
    auto im = std::make_shared<Impl>();
    im->pattern = std::string(pattern);
    im->flags = flags;
    Translation tr = translate(pattern, (flags & VERBOSE) != 0);
    im->translated = std::move(tr.text);
    // ALT_CIRCUMFLEX: a multiline ^ also matches after a final "\n", as Python's does.
    im->options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_CIRCUMFLEX | (tr.ascii ? 0 : PCRE2_UCP);
    if (flags & IGNORECASE) im->options |= PCRE2_CASELESS;
    if (flags & MULTILINE) im->options |= PCRE2_MULTILINE;
    if (flags & DOTALL) im->options |= PCRE2_DOTALL;
    if (flags & VERBOSE) im->options |= PCRE2_EXTENDED;

    int err = 0;
    PCRE2_SIZE off = 0;
    if (!(flags & VERBOSE)) {
        if (auto factored = factor_word_alternation(im->translated)) {
            im->code[0] = Impl::compile(*factored, im->options, err, off);
            if (im->code[0]) im->translated = std::move(*factored);  // the anchored forms compile it too
        }
    }
    if (!im->code[0]) im->code[0] = Impl::compile(im->translated, im->options, err, off);
    im->jitted[0] = Impl::has_jit(im->code[0]);
    if (!im->code[0]) {
        const size_t src = tr.origin[std::min<size_t>(off, tr.origin.size() - 1)];
        throw ValueError(fmt::format("{} at position {} in pattern {}", pcre2_message(err),
                                     text::cp_index_of(pattern, src), text::repr(pattern)));
    }
    pcre2_pattern_info(im->code[0], PCRE2_INFO_CAPTURECOUNT, &im->capture_count);
    uint32_t name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(im->code[0], PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(im->code[0], PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(im->code[0], PCRE2_INFO_NAMETABLE, &table);
    for (uint32_t k = 0; k < name_count; ++k) {
        const PCRE2_SPTR e = table + k * entry_size;
        const int idx = (e[0] << 8) | e[1];
        im->names.emplace_back(std::string(reinterpret_cast<const char*>(e + 2)), idx);
    }
    std::sort(im->names.begin(), im->names.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    impl_ = std::move(im);
}

Regex::~Regex() = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::pattern() const { return impl_->pattern; }
unsigned Regex::flags() const { return impl_->flags; }
int Regex::group_count() const { return static_cast<int>(impl_->capture_count); }
int Regex::group_index(std::string_view name) const { return lookup_name(*impl_, name); }
std::vector<std::pair<std::string, int>> Regex::group_names() const { return impl_->names; }

std::optional<RegexMatch> Regex::search(std::string_view subject, size_t pos) const {
    return impl_->run_one(*this, Impl::SEARCH, subject, pos);
}

bool Regex::search_lent(const std::string& subject, const std::function<void(const RegexMatch&)>& use) const {
    return impl_->run_lent(*this, subject, use);
}

std::optional<RegexMatch> Regex::match(std::string_view subject, size_t pos) const {
    return impl_->run_one(*this, Impl::ANCHORED, subject, pos);
}

std::optional<RegexMatch> Regex::fullmatch(std::string_view subject, size_t pos) const {
    return impl_->run_one(*this, Impl::FULL, subject, pos);
}

std::vector<RegexMatch> Regex::finditer(std::string_view subject) const {
    std::vector<RegexMatch> out;
    auto shared = std::make_shared<const std::string>(subject);
    impl_->scan(subject, 0, [&](const Spans& spans) { out.push_back(RegexMatch(*this, shared, spans)); });
    return out;
}

std::vector<std::string> Regex::findall(std::string_view subject) const {
    std::vector<std::string> out;
    const size_t g = impl_->capture_count == 0 ? 0 : 1;
    impl_->scan(subject, 0, [&](const Spans& spans) {
        const auto [b, e] = spans[g];
        out.emplace_back(b < 0 ? std::string() : std::string(subject.substr(static_cast<size_t>(b),
                                                                            static_cast<size_t>(e - b))));
    });
    return out;
}

std::string Regex::sub(std::string_view repl, std::string_view subject, size_t count) const {
    const std::vector<TemplatePart> parts = impl_->parse_template(repl);
    std::string out;
    size_t last = 0;
    const std::string subj(subject);
    impl_->scan(subject, count, [&](const Spans& spans) {
        out.append(subject.substr(last, static_cast<size_t>(spans[0].first) - last));
        out += expand_parts(parts, subj, spans);
        last = static_cast<size_t>(spans[0].second);
    });
    out.append(subject.substr(last));
    return out;
}

std::string Regex::sub(const std::function<std::string(const RegexMatch&)>& repl, std::string_view subject,
                       size_t count) const {
    std::string out;
    size_t last = 0;
    auto shared = std::make_shared<const std::string>(subject);
    impl_->scan(subject, count, [&](const Spans& spans) {
        out.append(subject.substr(last, static_cast<size_t>(spans[0].first) - last));
        out += repl(RegexMatch(*this, shared, spans));
        last = static_cast<size_t>(spans[0].second);
    });
    out.append(subject.substr(last));
    return out;
}

std::vector<std::string> Regex::split(std::string_view subject, size_t maxsplit) const {
    std::vector<std::string> out;
    size_t last = 0;
    impl_->scan(subject, maxsplit, [&](const Spans& spans) {
        out.emplace_back(subject.substr(last, static_cast<size_t>(spans[0].first) - last));
        for (size_t g = 1; g < spans.size(); ++g) {
            const auto [b, e] = spans[g];
            out.emplace_back(b < 0 ? std::string_view() : subject.substr(static_cast<size_t>(b),
                                                                          static_cast<size_t>(e - b)));
        }
        last = static_cast<size_t>(spans[0].second);
    });
    out.emplace_back(subject.substr(last));
    return out;
}

std::string regex_escape(std::string_view text) {
    static constexpr std::string_view kSpecial = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// --- RegexMatch --------------------------------------------------------------------------------

RegexMatch::RegexMatch(const Regex& re, std::shared_ptr<const std::string> subject,
                       const regex_detail::Spans& byte_spans)
    : own_re_(re), own_subject_(std::move(subject)), spans_(byte_spans) {
    re_ = &*own_re_;
    subject_ = own_subject_.get();
}

RegexMatch::RegexMatch(const Regex& re, const std::string& subject, const regex_detail::Spans& byte_spans)
    : re_(&re), subject_(&subject), spans_(byte_spans) {}

void RegexMatch::own_from(const RegexMatch& other) {
    // The subject first: it is the step that may fail, and this match must stay whole if it does.
    std::shared_ptr<const std::string> subject =
        other.lent() ? std::make_shared<const std::string>(*other.subject_) : other.own_subject_;
    own_re_.emplace(*other.re_);
    re_ = &*own_re_;
    own_subject_ = std::move(subject);
    subject_ = own_subject_.get();
}

RegexMatch::RegexMatch(const RegexMatch& other) : spans_(other.spans_) { own_from(other); }

RegexMatch& RegexMatch::operator=(const RegexMatch& other) {
    if (this != &other) {
        own_from(other);
        spans_ = other.spans_;
    }
    return *this;
}

RegexMatch::RegexMatch(RegexMatch&& other) : spans_(other.spans_) {
    if (other.lent()) {
        own_from(other);  // a lent match never leaves its maker's call by a move either
        return;
    }
    own_re_.emplace(std::move(*other.own_re_));
    re_ = &*own_re_;
    own_subject_ = std::move(other.own_subject_);
    subject_ = own_subject_.get();
}

RegexMatch& RegexMatch::operator=(RegexMatch&& other) {
    if (this == &other) return *this;
    if (other.lent()) {
        own_from(other);
    } else {
        own_re_.emplace(std::move(*other.own_re_));
        re_ = &*own_re_;
        own_subject_ = std::move(other.own_subject_);
        subject_ = own_subject_.get();
    }
    spans_ = other.spans_;
    return *this;
}

RegexMatch::~RegexMatch() = default;

void RegexMatch::check_index(int n) const {
    if (n < 0 || n >= static_cast<int>(spans_.size())) throw Error("IndexError", "no such group");
}

int RegexMatch::index_of(std::string_view name) const {
    const int idx = re_->group_index(name);
    if (idx < 0) throw Error("IndexError", "no such group");
    return idx;
}

std::string RegexMatch::group(int n) const { return group_opt(n).value_or(std::string()); }
std::string RegexMatch::group(std::string_view name) const { return group(index_of(name)); }

bool RegexMatch::matched(int n) const {
    check_index(n);
    return spans_[static_cast<size_t>(n)].first >= 0;
}
bool RegexMatch::matched(std::string_view name) const { return matched(index_of(name)); }

std::optional<std::string> RegexMatch::group_opt(int n) const {
    check_index(n);
    const auto [b, e] = spans_[static_cast<size_t>(n)];
    if (b < 0) return std::nullopt;
    return subject_->substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
}
std::optional<std::string> RegexMatch::group_opt(std::string_view name) const { return group_opt(index_of(name)); }

std::vector<std::optional<std::string>> RegexMatch::groups() const {
    std::vector<std::optional<std::string>> out;
    for (int g = 1; g < static_cast<int>(spans_.size()); ++g) out.push_back(group_opt(g));
    return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> RegexMatch::groupdict() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& [name, idx] : re_->group_names()) out.emplace_back(name, group_opt(idx));
    return out;
}

long RegexMatch::start(int n) const {
    check_index(n);
    const long b = spans_[static_cast<size_t>(n)].first;
    return b < 0 ? -1 : static_cast<long>(text::cp_index_of(*subject_, static_cast<size_t>(b)));
}

long RegexMatch::end(int n) const {
    check_index(n);
    const long e = spans_[static_cast<size_t>(n)].second;
    return e < 0 ? -1 : static_cast<long>(text::cp_index_of(*subject_, static_cast<size_t>(e)));
}

long RegexMatch::start(std::string_view name) const { return start(index_of(name)); }
long RegexMatch::end(std::string_view name) const { return end(index_of(name)); }

std::pair<long, long> RegexMatch::byte_span(int n) const {
    check_index(n);
    const auto [b, e] = spans_[static_cast<size_t>(n)];
    return {b, e};
}

std::string RegexMatch::expand(std::string_view templ) const {
    return expand_parts(re_->impl_->parse_template(templ), *subject_, spans_);
}

}  // namespace corvel
