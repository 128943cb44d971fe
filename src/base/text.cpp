#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/unicode_tables.h"

namespace corvel::text {
namespace {

using detail::CaseMap;
using detail::CaseMapMulti;
using detail::CpRange;

// Bytes that do not form valid UTF-8 are carried as the code points U+DC80..U+DCFF (Python's
// "surrogateescape"), one per byte, so every helper below agrees on positions and lengths for
// damaged text and can write the original bytes back unchanged.
constexpr char32_t kEscapeBase = 0xDC00;

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at s[i] (0 when it is not valid); its code point in cp.
size_t valid_seq(std::string_view s, size_t i, char32_t& cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
        if (i + 1 >= n || !is_cont(p[i + 1])) return 0;
        cp = (char32_t(b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
        return 2;
    }
    if (b0 < 0xF0) {
        if (i + 2 >= n) return 0;
        const unsigned char b1 = p[i + 1], b2 = p[i + 2];
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 < lo || b1 > hi || !is_cont(b2)) return 0;
        cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
        return 3;
    }
    if (b0 < 0xF5) {
        if (i + 3 >= n) return 0;
        const unsigned char b1 = p[i + 1], b2 = p[i + 2], b3 = p[i + 3];
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < lo || b1 > hi || !is_cont(b2) || !is_cont(b3)) return 0;
        cp = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b2 & 0x3F) << 6) |
             (b3 & 0x3F);
        return 4;
    }
    return 0;
}

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` = bytes of the maximal invalid subpart.
size_t utf8_seq(std::string_view s, size_t i, size_t& bad) {
    auto at = [&](size_t k) -> int { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1; };
    int c = at(0);
    if (c < 0x80) return 1;
    int need;
    int lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (int k = 1; k <= need; ++k) {
        int b = at(static_cast<size_t>(k));
        int l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            bad = static_cast<size_t>(k);
            return 0;
        }
    }
    return static_cast<size_t>(need) + 1;
}

// One lenient decoding step: the code point at s[i] and its byte length (>= 1).
inline size_t step(std::string_view s, size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t len = valid_seq(s, i, cp);
    if (len == 0) {
        cp = kEscapeBase + b;
        len = 1;
    }
    return len;
}

std::u32string decode_lenient(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        i += step(s, i, cp);
        out.push_back(cp);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x110000) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        append_utf8(out, 0xFFFD);
    }
}

// Inverse of decode_lenient: escaped bytes go back out as the raw bytes they came from.
void append_lenient(std::string& out, char32_t cp) {
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF)
        out.push_back(static_cast<char>(cp - kEscapeBase));
    else
        append_utf8(out, cp);
}

bool in_ranges(const CpRange* table, size_t count, char32_t cp) {
    const CpRange* end = table + count;
    const CpRange* it = std::upper_bound(table, end, cp, [](char32_t v, const CpRange& r) { return v < r.first; });
    return it != table && cp <= (it - 1)->last;
}

template <class T>
const T* find_cp(const T* table, size_t count, char32_t cp) {
    const T* end = table + count;
    const T* it = std::lower_bound(table, end, cp, [](const T& e, char32_t v) { return e.cp < v; });
    return it != end && it->cp == cp ? it : nullptr;
}

bool is_cased(char32_t cp) { return in_ranges(detail::kCased, detail::kCasedCount, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(detail::kCaseIgnorable, detail::kCaseIgnorableCount, cp); }

// str.lower's final-sigma rule: capital sigma at the end of a word becomes U+03C2.
bool final_sigma(const std::u32string& cps, size_t i) {
    size_t j = i;
    while (j > 0 && is_case_ignorable(cps[j - 1])) --j;
    if (j == 0 || !is_cased(cps[j - 1])) return false;
    j = i + 1;
    while (j < cps.size() && is_case_ignorable(cps[j])) ++j;
    return j == cps.size() || !is_cased(cps[j]);
}

bool all_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string map_case(std::string_view s, bool to_lower) {
    if (all_ascii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (to_lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (!to_lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        return out;
    }
    const std::u32string cps = decode_lenient(s);
    const CaseMap* singles = to_lower ? detail::kLowerSingle : detail::kUpperSingle;
    const size_t single_count = to_lower ? detail::kLowerSingleCount : detail::kUpperSingleCount;
    const CaseMapMulti* multis = to_lower ? detail::kLowerMulti : detail::kUpperMulti;
    const size_t multi_count = to_lower ? detail::kLowerMultiCount : detail::kUpperMultiCount;
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        if (to_lower && cp == 0x3A3) {
            append_utf8(out, final_sigma(cps, i) ? 0x3C2 : 0x3C3);
        } else if (const CaseMap* m = find_cp(singles, single_count, cp)) {
            append_utf8(out, m->to);
        } else if (const CaseMapMulti* mm = find_cp(multis, multi_count, cp)) {
            for (char32_t t : mm->to)
                if (t) append_utf8(out, t);
        } else {
            append_lenient(out, cp);
        }
    }
    return out;
}

// Byte range [begin, end) of s left after dropping leading/trailing code points matching pred.
template <class Pred>
std::string strip_if(std::string_view s, bool left, bool right, Pred pred) {
    size_t begin = 0, i = 0, end = 0;
    bool seen = false;
    while (i < s.size()) {
        char32_t cp;
        const size_t len = step(s, i, cp);
        if (!pred(cp)) {
            if (!seen) {
                begin = i;
                seen = true;
            }
            end = i + len;
        }
        i += len;
    }
    if (!seen) return {};
    if (!left) begin = 0;
    if (!right) end = s.size();
    return std::string(s.substr(begin, end - begin));
}

// Python's int()/float() first rewrite non-ASCII white space to ' ' and non-ASCII decimal digits
// to ASCII digits; anything else outside ASCII makes the text invalid. Only ASCII white space
// (" \t\n\v\f\r") is trimmed afterwards, so U+001C..U+001F are rejected as they are in Python.
std::optional<std::string> numeric_ascii(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        i += step(s, i, cp);
        if (cp < 0x7F) {
            out.push_back(static_cast<char>(cp));
        } else if (is_space(cp)) {
            out.push_back(' ');
        } else if (int d = decimal_value(cp); d >= 0) {
            out.push_back(static_cast<char>('0' + d));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != b[i]) return false;
    }
    return true;
}

// Out-of-range decimal text: +-inf when its magnitude is huge, +-0 when it is tiny.
double out_of_range_value(std::string_view body, bool negative) {
    // body: digits [. digits] [e [sign] digits], no sign, no underscores.
    long point = -1, first_nonzero = -1, count = 0;
    size_t i = 0;
    for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
        if (body[i] == '.') {
            point = count;
            continue;
        }
        if (first_nonzero < 0 && body[i] != '0') first_nonzero = count;
        ++count;
    }
    if (point < 0) point = count;
    long exp = 0;
    if (i < body.size()) {
        std::string_view e = body.substr(i + 1);
        bool eneg = false;
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
            eneg = e[0] == '-';
            e.remove_prefix(1);
        }
        for (char c : e) exp = std::min(exp * 10 + (c - '0'), 100000L);
        if (eneg) exp = -exp;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const bool huge = first_nonzero >= 0 && (point - first_nonzero) + exp > 0;
    const double v = huge ? inf : 0.0;
    return negative ? -v : v;
}

std::string_view hexdigits = "0123456789abcdef";

void append_hex(std::string& out, char32_t v, int width) {
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out.push_back(hexdigits[(v >> shift) & 0xF]);
}

}  // namespace

// --- UTF-8 -----------------------------------------------------------------------------------

size_t first_invalid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const size_t len = valid_seq(bytes, i, cp);
        if (len == 0) return i;
        i += len;
    }
    return std::string_view::npos;
}

bool is_valid_utf8(std::string_view bytes) { return first_invalid_utf8(bytes) == std::string_view::npos; }

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        char32_t cp;
        if (p[i] < 0x80) {
            out.push_back(p[i++]);
            continue;
        }
        if (const size_t len = valid_seq(bytes, i, cp)) {
            out.push_back(cp);
            i += len;
            continue;
        }
        // Same error span and reason as CPython's decoder.
        const unsigned char b0 = p[i];
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 < 0xE0) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 < 0xF0) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 < 0xF5) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        size_t end = i + 1;
        const char* reason = "invalid start byte";
        if (need > 0) {
            reason = "invalid continuation byte";
            for (size_t k = 1; k <= need; ++k) {
                if (i + k >= n) {
                    reason = "unexpected end of data";
                    end = n;
                    break;
                }
                const unsigned char b = p[i + k];
                const bool ok = k == 1 ? (b >= lo && b <= hi) : is_cont(b);
                if (!ok) {
                    end = i + k;
                    break;
                }
            }
        }
        if (end - i == 1)
            throw UnicodeDecodeError(
                fmt::format("'utf-8' codec can't decode byte 0x{:02x} in position {}: {}", b0, i, reason));
        throw UnicodeDecodeError(
            fmt::format("'utf-8' codec can't decode bytes in position {}-{}: {}", i, end - 1, reason));
    }
    return out;
}

std::string decode_utf8_replace(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad = 0;
        size_t n = utf8_seq(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

std::string encode_utf8(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

std::string encode_utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

size_t cp_length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) {
        char32_t cp;
        i += step(s, i, cp);
    }
    return n;
}

size_t byte_offset_of(std::string_view s, size_t cp_index) {
    size_t i = 0;
    for (size_t k = 0; k < cp_index && i < s.size(); ++k) {
        char32_t cp;
        i += step(s, i, cp);
    }
    return i;
}

size_t cp_index_of(std::string_view s, size_t byte_offset) {
    byte_offset = std::min(byte_offset, s.size());
    size_t n = 0;
    for (size_t i = 0; i < byte_offset; ++n) {
        char32_t cp;
        i += step(s, i, cp);
    }
    return n;
}

std::string cp_slice(std::string_view s, std::optional<long> start, std::optional<long> end) {
    const long n = static_cast<long>(cp_length(s));
    auto norm = [n](std::optional<long> v, long dflt) {
        if (!v) return dflt;
        long x = *v;
        if (x < 0) x = std::max(0L, x + n);
        return std::min(x, n);
    };
    const long a = norm(start, 0), b = norm(end, n);
    if (b <= a) return {};
    const size_t ba = byte_offset_of(s, static_cast<size_t>(a));
    const size_t bb = ba + byte_offset_of(s.substr(ba), static_cast<size_t>(b - a));
    return std::string(s.substr(ba, bb - ba));
}

// --- Character classes -------------------------------------------------------------------------

bool is_space(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

int decimal_value(char32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9' ? static_cast<int>(cp - '0') : -1;
    const char32_t* begin = detail::kDecimalZeros;
    const char32_t* end = begin + detail::kDecimalZerosCount;
    const char32_t* it = std::upper_bound(begin, end, cp);
    if (it == begin) return -1;
    const char32_t zero = *(it - 1);
    return cp - zero < 10 ? static_cast<int>(cp - zero) : -1;
}

bool is_digit(char32_t cp) {
    return decimal_value(cp) >= 0 || in_ranges(detail::kDigitNotDecimal, detail::kDigitNotDecimalCount, cp);
}

bool isdigit(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        i += step(s, i, cp);
        if (!is_digit(cp)) return false;
    }
    return true;
}

bool isdecimal(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        i += step(s, i, cp);
        if (decimal_value(cp) < 0) return false;
    }
    return true;
}

// --- Case and trimming ---------------------------------------------------------------------------

std::string lower(std::string_view s) { return map_case(s, true); }
std::string upper(std::string_view s) { return map_case(s, false); }

std::string casefold(std::string_view s) {
    if (all_ascii(s)) return map_case(s, true);
    const std::u32string cps = decode_lenient(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (const char32_t cp : cps) {
        if (const CaseMap* m = find_cp(detail::kFoldSingle, detail::kFoldSingleCount, cp)) {
            append_utf8(out, m->to);
        } else if (const CaseMapMulti* mm = find_cp(detail::kFoldMulti, detail::kFoldMultiCount, cp)) {
            for (char32_t t : mm->to)
                if (t) append_utf8(out, t);
        } else {
            append_lenient(out, cp);
        }
    }
    return out;
}

namespace {
// White space off the chosen ends: ASCII edges byte by byte, without decoding the text between them;
// only an edge above ASCII takes the decoding way.
std::string strip_space(std::string_view s, bool left, bool right) {
    size_t b = 0, e = s.size();
    auto ascii_at = [&s](size_t i) { return static_cast<unsigned char>(s[i]) < 0x80; };
    if (left)
        while (b < e && ascii_at(b) && is_space(static_cast<unsigned char>(s[b]))) ++b;
    if (right)
        while (e > b && ascii_at(e - 1) && is_space(static_cast<unsigned char>(s[e - 1]))) --e;
    if ((left && b < e && !ascii_at(b)) || (right && e > b && !ascii_at(e - 1))) return strip_if(s, left, right, is_space);
    return std::string(s.substr(b, e - b));
}
}  // namespace

std::string strip(std::string_view s) { return strip_space(s, true, true); }
std::string lstrip(std::string_view s) { return strip_space(s, true, false); }
std::string rstrip(std::string_view s) { return strip_space(s, false, true); }

std::string strip_chars(std::string_view s, std::string_view chars) {
    const std::u32string set = decode_lenient(chars);
    return strip_if(s, true, true, [&set](char32_t cp) { return set.find(cp) != std::u32string::npos; });
}

// --- Splitting and joining -----------------------------------------------------------------------

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    if (sep.empty()) throw ValueError("empty separator");
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::vector<std::string> split_ws(std::string_view s) {
    std::vector<std::string> out;
    size_t word = std::string_view::npos;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        const size_t len = step(s, i, cp);
        if (is_space(cp)) {
            if (word != std::string_view::npos) out.emplace_back(s.substr(word, i - word));
            word = std::string_view::npos;
        } else if (word == std::string_view::npos) {
            word = i;
        }
        i += len;
    }
    if (word != std::string_view::npos) out.emplace_back(s.substr(word));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    if (from.empty()) {
        // Python inserts the replacement before every character and at the end.
        out.append(to);
        for (size_t i = 0; i < s.size();) {
            char32_t cp;
            const size_t len = step(s, i, cp);
            out.append(s.substr(i, len));
            out.append(to);
            i += len;
        }
        return out;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(from, start);
        if (at == std::string_view::npos) break;
        out.append(s.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(s.substr(start));
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// --- Numbers from text ---------------------------------------------------------------------------

std::optional<int64_t> parse_int(std::string_view s) {
    const auto ascii = numeric_ascii(s);
    if (!ascii) return std::nullopt;
    std::string_view t = trim_ascii(*ascii);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || !ascii_digit(t.front()) || !ascii_digit(t.back())) return std::nullopt;
    // Accumulate as a negative number so INT64_MIN fits.
    int64_t acc = 0;
    char prev = 0;
    for (char c : t) {
        if (c == '_') {
            if (prev == '_') return std::nullopt;
        } else if (ascii_digit(c)) {
            const int d = c - '0';
            if (acc < (std::numeric_limits<int64_t>::min() + d) / 10) return std::nullopt;
            acc = acc * 10 - d;
        } else {
            return std::nullopt;
        }
        prev = c;
    }
    if (!negative) {
        if (acc == std::numeric_limits<int64_t>::min()) return std::nullopt;
        return -acc;
    }
    return acc;
}

std::optional<double> parse_float(std::string_view s) {
    const auto ascii = numeric_ascii(s);
    if (!ascii) return std::nullopt;
    // Underscores: each one between two digits (checked over the whole text, as Python does).
    std::string text;
    text.reserve(ascii->size());
    char prev = 0;
    for (char c : *ascii) {
        if (c == '_') {
            if (!ascii_digit(prev)) return std::nullopt;
        } else {
            if (prev == '_' && !ascii_digit(c)) return std::nullopt;
            text.push_back(c);
        }
        prev = c;
    }
    if (prev == '_') return std::nullopt;

    std::string_view t = trim_ascii(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (iequals(t, "inf") || iequals(t, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (iequals(t, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();

    // digits [. digits] | . digits, then [e [sign] digits]
    size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < t.size() && ascii_digit(t[i])) ++i, ++int_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && ascii_digit(t[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && ascii_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;

    double v = 0.0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) return out_of_range_value(t, negative);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return negative ? -v : v;
}

// --- Python text forms ---------------------------------------------------------------------------

namespace {

// repr's escapes of s appended to out; with quote 0 neither a quote nor the backslash is escaped.
void append_escaped(std::string& out, std::string_view s, char quote) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        const size_t len = step(s, i, cp);
        if (quote != 0 && (cp == static_cast<char32_t>(quote) || cp == '\\')) {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            append_hex(out, cp, 2);
        } else if (cp < 0x7F) {
            out.push_back(static_cast<char>(cp));
        } else if (!in_ranges(detail::kNonPrintable, detail::kNonPrintableCount, cp)) {
            out.append(s.substr(i, len));
        } else if (cp <= 0xFF) {
            out += "\\x";
            append_hex(out, cp, 2);
        } else if (cp <= 0xFFFF) {
            out += "\\u";
            append_hex(out, cp, 4);
        } else {
            out += "\\U";
            append_hex(out, cp, 8);
        }
        i += len;
    }
}

}  // namespace

std::string repr(std::string_view s) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back(quote);
    append_escaped(out, s, quote);
    out.push_back(quote);
    return out;
}

std::string escape_unprintable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_escaped(out, s, 0);
    return out;
}

std::string bare_name(std::string_view name) {
    bool plain = true;
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F) plain = false;
    if (plain) return std::string(name);
    if (is_valid_utf8(name)) return escape_unprintable(name);
    return escape_unprintable(decode_utf8_replace(name));
}

std::string repr_float(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // "-d.ddde+XX", shortest digits
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    std::string_view es = sci.substr(epos + 1);
    const bool eneg = es.front() == '-';
    std::from_chars(es.data() + 1, es.data() + es.size(), exp);
    if (eneg) exp = -exp;

    const int ndigits = static_cast<int>(digits.size());
    if (exp < -4 || exp >= 16) {
        out.push_back(digits[0]);
        if (ndigits > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        fmt::format_to(std::back_inserter(out), "e{}{:02d}", exp < 0 ? '-' : '+', std::abs(exp));
        return out;
    }
    const int decpt = exp + 1;  // digits are 0.DDDD * 10^decpt
    if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
    } else if (decpt >= ndigits) {
        out += digits;
        out.append(static_cast<size_t>(decpt - ndigits), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(decpt));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(decpt));
    }
    return out;
}

std::string bool_text(bool v) { return v ? "True" : "False"; }

double round_half_even(double v) { return std::nearbyint(v); }

double round_half_even(double v, int ndigits) {
    // Python's limits: beyond these every double is already exact, or rounds to zero.
    constexpr int kMaxDigits = 323, kMinDigits = -308;
    if (!std::isfinite(v) || v == 0.0) return v;
    if (ndigits > kMaxDigits) return v;
    if (ndigits < kMinDigits) return 0.0 * v;

    // The exact decimal value of v, rounded half-even at the requested digit: to_chars prints
    // the exact binary value, so a tie is only ever a true tie.
    std::string text;
    if (ndigits >= 0) {
        char buf[400 + kMaxDigits];
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, ndigits);
        text.assign(buf, res.ptr);
    } else {
        // Rounding to tens, hundreds, ...: work on the integer digits; a non-zero fraction only
        // breaks ties (upwards in magnitude).
        const double ip = std::trunc(v);
        const bool has_fraction = ip != v;
        char buf[400];
        const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(ip), std::chars_format::fixed, 0);
        std::string digits(buf, res.ptr);
        const size_t k = static_cast<size_t>(-ndigits);
        std::string kept;
        bool round_up = false;
        if (digits.size() < k) {
            kept = "0";  // |v| < 10^(k-1): the rounding digit is 0
        } else {
            kept = digits.substr(0, digits.size() - k);
            if (kept.empty()) kept = "0";
            const std::string_view rest = std::string_view(digits).substr(digits.size() - k);
            const char first = rest[0];
            const bool rest_zero = rest.find_first_not_of('0', 1) == std::string_view::npos && !has_fraction;
            if (first > '5' || (first == '5' && !rest_zero)) {
                round_up = true;
            } else if (first == '5') {
                round_up = (kept.back() - '0') % 2 == 1;
            }
        }
        if (round_up) {
            size_t j = kept.size();
            while (j > 0 && kept[j - 1] == '9') kept[--j] = '0';
            if (j == 0)
                kept.insert(kept.begin(), '1');
            else
                ++kept[j - 1];
        }
        text = (v < 0 ? "-" : "") + kept + "e" + std::to_string(k);
    }
    double out = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    if (res.ec == std::errc::result_out_of_range) throw Error("OverflowError", "rounded value too large to represent");
    if (out == 0.0 && std::signbit(v)) out = -0.0;
    return out;
}

int64_t round_to_int(double v) {
    if (std::isnan(v)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(v)) throw Error("OverflowError", "cannot convert float infinity to integer");
    const double r = std::nearbyint(v);
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        throw Error("OverflowError", "Python int too large to convert to C int64_t");
    return static_cast<int64_t>(r);
}

std::string format_g(double v, int precision) {
    if (std::isnan(v)) return "nan";  // printf would print "-nan" for a negative NaN
    if (precision < 0) precision = 6;
    return fmt::format("{:.{}g}", v, precision);
}

}  // namespace corvel::text
