#include "wire/wire.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/regex.h"
#include "base/text.h"

namespace corvel::wire {

namespace {

constexpr char kRecordSep = '\x01';
constexpr char kFieldSep = '\x02';

// Bytes that pass the token encoding unchanged.
constexpr std::array<bool, 256> make_unreserved() {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    t['_'] = t['.'] = t['-'] = t['~'] = true;
    return t;
}
constexpr auto kUnreserved = make_unreserved();

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Python's str.strip() for the ASCII range (blank, \t \n \v \f \r and the separators \x1c-\x1f).
bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f); }

// Decoded text of a received line, trimmed as str.strip() trims.
std::string line_text(std::string_view raw) {
    if (is_ascii(raw)) {
        size_t b = 0, e = raw.size();
        while (b < e && ascii_space(static_cast<unsigned char>(raw[b]))) ++b;
        while (e > b && ascii_space(static_cast<unsigned char>(raw[e - 1]))) --e;
        return std::string(raw.substr(b, e - b));
    }
    return text::strip(utf8_replace(raw));
}


// Python int() of a snapshot or reply field; plain ASCII digits take the short road.
std::optional<long long> to_int(std::string_view f) {
    size_t n = f.size();
    if (n > 0 && n <= 18) {
        size_t i = (f[0] == '-' || f[0] == '+') ? 1 : 0;
        if (i < n) {
            long long v = 0;
            size_t k = i;
            for (; k < n; ++k) {
                unsigned d = static_cast<unsigned char>(f[k]) - '0';
                if (d > 9) break;
                v = v * 10 + d;
            }
            if (k == n) return f[0] == '-' ? -v : v;
        }
    }
    auto v = text::parse_int(f);
    if (!v) return std::nullopt;
    return static_cast<long long>(*v);
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in every byte of w that is zero (exact for the lowest such byte).
inline std::uint64_t zero_bytes(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// "chest" anywhere in an ASCII name, any letter case. (b | 0x20) == 'c' holds for 'c' and 'C' only,
// and likewise for the other letters, so the name is compared eight bytes at a time in lower case.
bool names_a_chest_ascii(std::string_view name) {
    const size_t n = name.size();
    if (n < 5) return false;
    const char* s = name.data();
    auto match_at = [&](size_t i) {
        return (s[i + 1] | 0x20) == 'h' && (s[i + 2] | 0x20) == 'e' && (s[i + 3] | 0x20) == 's' &&
               (s[i + 4] | 0x20) == 't';
    };
    size_t i = 0;
    for (; i + 8 <= n - 4; i += 8) {  // eight candidate positions at a time
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (!zero_bytes((w | 0x2020202020202020ULL) ^ (kOnes * 'c'))) continue;  // no 'c' among them
        for (size_t k = i; k < i + 8; ++k)
            if ((s[k] | 0x20) == 'c' && match_at(k)) return true;
    }
    for (; i + 5 <= n; ++i)
        if ((s[i] | 0x20) == 'c' && match_at(i)) return true;
    return false;
}

// "chest" anywhere in the lower-cased name.
bool names_a_chest(std::string_view name) {
    if (!is_ascii(name)) return text::contains(text::lower(name), "chest");
    return names_a_chest_ascii(name);
}

// Splits at one separator byte, storing the first `cap` fields; returns the number of all fields.
size_t split_fields(std::string_view s, char sep, std::string_view* out, size_t cap) {
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        const void* hit = start < s.size() ? std::memchr(s.data() + start, sep, s.size() - start) : nullptr;
        size_t end = hit ? static_cast<const char*>(hit) - s.data() : s.size();
        if (count < cap) out[count] = s.substr(start, end - start);
        ++count;
        if (!hit) return count;
        start = end + 1;
    }
}

bool is_refusal(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (s == w) return true;
    return false;
}

}  // namespace

std::string utf8_replace(std::string_view bytes) { return text::decode_utf8_replace(bytes); }

std::vector<std::string_view> split_blanks(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t sp = text.find(' ', start);
        if (sp == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, sp - start));
        start = sp + 1;
    }
}


std::string enc(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 8);
    for (unsigned char c : text) {
        if (kUnreserved[c]) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string enc(long long value) { return std::to_string(value); }

std::string dec(std::string_view token) {
    std::string bytes;
    bytes.reserve(token.size());
    for (size_t i = 0; i < token.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(token[i]);
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < token.size()) {
            int hi = hex_value(static_cast<unsigned char>(token[i + 1]));
            int lo = hex_value(static_cast<unsigned char>(token[i + 2]));
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else {
                bytes.push_back('%');
            }
        } else {
            bytes.push_back(static_cast<char>(c));
        }
    }
    return utf8_replace(bytes);
}


std::string request_line(std::uint64_t id, std::string_view method, const std::vector<Arg>& args) {
    std::string line = std::to_string(id);
    line.push_back(' ');
    line += enc(method);
    for (const Arg& a : args) {
        line.push_back(' ');
        line += enc(a.text);
    }
    line.push_back('\n');
    return line;
}

ReplyVerdict classify_reply(std::string_view raw_line, std::string_view id_text) {
    std::string text = line_text(raw_line);
    std::string_view f[3];
    size_t n = split_fields(text, ' ', f, 3);
    if (n < 2 || f[0] == "EVENT" || f[0] != id_text) return {};
    if (f[1] != "OK") return {ReplyVerdict::failure, n > 2 ? dec(f[2]) : std::string("?")};
    return {ReplyVerdict::ok, n > 2 ? dec(f[2]) : std::string()};
}

std::optional<EventLine> parse_event(std::string_view raw_line) {
    std::string text = line_text(raw_line);
    std::string_view f[3];
    size_t n = split_fields(text, ' ', f, 3);
    if (n < 3 || f[0] != "EVENT") return std::nullopt;
    return EventLine{dec(f[1]), dec(f[2])};
}

std::optional<std::string> ready_version(std::string_view raw_line) {
    if (raw_line.substr(0, 5) != "READY") return std::nullopt;
    std::string text = line_text(raw_line);
    std::string_view f[3];
    size_t n = split_fields(text, ' ', f, 3);
    return n >= 3 ? dec(f[2]) : std::string();
}

std::optional<long long> parse_int_field(std::string_view field) { return to_int(field); }

namespace {

// Adds one entity to its list by the snapshot's rules: HP 0 left out, chests by name first, then
// monsters by kind 8, everything else as others. `ascii` tells that the name holds no byte >= 0x80,
// `has_c` that it holds a 'c' or 'C' (an ASCII name without one names no chest).
// Always inlined: a call per record costs about a twentieth of the parse.
[[gnu::always_inline]] inline void add_entity(EntitySnapshot& snap, long long id, long long kind, long long hp, long long x, long long y,
                       std::string_view name, bool ascii, bool has_c = true) {
    if (hp == 0) return;
    if (ascii ? has_c && names_a_chest_ascii(name) : names_a_chest(name)) {
        snap.chests.push_back({id, x, y, name, kind});
    } else if (kind == 8) {
        snap.mobs.push_back({id, hp, x, y, name});
    } else {
        snap.others.push_back({id, kind, hp, x, y, name});
    }
}

// The general rule for one entity record: split it and read every field as Python's int() would.
void add_record_slow(EntitySnapshot& snap, std::string_view rec) {
    std::string_view f[7];
    size_t n = split_fields(rec, kFieldSep, f, 7);
    if (n < 7 || f[0] != "E") return;
    auto id = to_int(f[1]);
    auto kind = to_int(f[2]);
    auto hp = to_int(f[3]);
    auto x = to_int(f[4]);
    auto y = to_int(f[5]);
    if (!id || !kind || !hp || !x || !y) return;
    add_entity(snap, *id, *kind, *hp, *x, *y, f[6], is_ascii(f[6]));
}

// The copy of the records ends in a record separator and then this many more bytes, so a scan
// reads eight bytes at a time up to its closing separator without a bounds test.
constexpr size_t kTailPad = 8;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// One plain decimal integer -- an optional sign, then 1 to 18 digits -- closed by U+0002. Returns
// the byte after the separator, or nullptr for any other shape (the general rule then reads it: a
// 19th digit could overflow). The pointers stay in registers: a position kept in memory across the
// loop costs a store and a reload per step.
inline const char* read_plain_int(const char* q, long long& out) {
    // Up to seven digits, the usual case, from one eight-byte load: find the first byte that is no
    // digit (exact for the lowest one), then sum the digits in pairs, quads and the whole word.
    const std::uint64_t x = load8(q) ^ (kOnes * '0');  // a digit byte becomes its value
    const std::uint64_t not_digit = ((x + kOnes * (0x80 - 10)) | x) & kHighs;
    if (not_digit) {
        const int n = std::countr_zero(not_digit) / 8;
        if (n > 0) {
            if (q[n] != kFieldSep) return nullptr;
            std::uint64_t v = x << (64 - 8 * n);  // the digits into the top bytes, zeros before them
            v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
            v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
            v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
            out = static_cast<long long>(v);
            return q + n + 1;
        }
    }
    const bool neg = *q == '-';
    q += neg || *q == '+';
    const char* digits = q;
    unsigned long long acc = 0;  // unsigned: a long run wraps harmlessly before it is refused
    // Two digits a step (a digit is never the closing separator, so the byte after it can be read).
    for (;;) {
        const unsigned d1 = static_cast<unsigned char>(q[0]) - unsigned{'0'};
        if (d1 > 9) break;
        const unsigned d2 = static_cast<unsigned char>(q[1]) - unsigned{'0'};
        if (d2 > 9) {
            acc = acc * 10 + d1;
            ++q;
            break;
        }
        acc = acc * 100 + d1 * 10 + d2;
        q += 2;
    }
    if (q == digits || q - digits > 18 || *q != kFieldSep) return nullptr;
    out = neg ? -static_cast<long long>(acc) : static_cast<long long>(acc);
    return q + 1;
}

// What one pass over a name learns: where it ends (the next U+0001 or U+0002), whether every byte
// is ASCII, and whether it holds a 'c' or 'C' (an ASCII name without one names no chest).
struct NameScan {
    const char* end;
    bool ascii;
    bool has_c;
};

// Eight bytes a step. zero_bytes() is exact for the lowest marked byte, so the lowest of the two
// separator tests is the name's end; the bytes before it are then tested under a mask.
inline NameScan scan_name(const char* q) {
    std::uint64_t seen = 0, cs = 0;
    for (;; q += 8) {
        const std::uint64_t w = load8(q);
        const std::uint64_t seps = zero_bytes(w ^ (kOnes * kRecordSep)) | zero_bytes(w ^ (kOnes * kFieldSep));
        const std::uint64_t cees = zero_bytes((w | (kOnes * 0x20)) ^ (kOnes * 'c'));
        if (!seps) {
            seen |= w;
            cs |= cees;
            continue;
        }
        const int at = std::countr_zero(seps) / 8;          // bytes of the name in this word
        const std::uint64_t before = (std::uint64_t{1} << (8 * at)) - 1;  // at < 8: a separator is here
        seen |= w & before;
        cs |= cees & before;  // a false 'c' only ever follows a true one, so the test stays exact
        return {q + at, (seen & kHighs) == 0, cs != 0};
    }
}

// The usual shape of a record -- "E", five plain decimal integers each followed by U+0002, then the
// name -- read in one pass. Returns the record's end (its closing record separator), or nullptr,
// having added nothing, for any other shape; the general rule then decides.
const char* add_record_fast(EntitySnapshot& snap, const char* q) {
    if (q[0] != 'E' || q[1] != kFieldSep) return nullptr;
    q += 2;
    long long id, kind, hp, x, y;
    if (!(q = read_plain_int(q, id)) || !(q = read_plain_int(q, kind)) || !(q = read_plain_int(q, hp)) ||
        !(q = read_plain_int(q, x)) || !(q = read_plain_int(q, y)))
        return nullptr;
    const NameScan name = scan_name(q);
    const char* end = name.end;
    while (*end != kRecordSep) ++end;  // fields after the name are ignored
    add_entity(snap, id, kind, hp, x, y, std::string_view(q, static_cast<size_t>(name.end - q)), name.ascii,
               name.has_c);
    return end;
}

}  // namespace

std::optional<EntitySnapshot> parse_snapshot(std::string_view payload) {
    if (payload.empty() || payload == "NOWIN" || payload == "BUSY") return std::nullopt;
    size_t rec_end = payload.find(kRecordSep);
    std::string_view head = payload.substr(0, rec_end);
    std::string_view h[3];
    if (split_fields(head, kFieldSep, h, 3) < 3 || h[0] != "SELF") return std::nullopt;
    auto wx = to_int(h[1]);
    auto wy = to_int(h[2]);
    if (!wx || !wy) return std::nullopt;

    EntitySnapshot snap;
    snap.self = {*wx, *wy};
    if (rec_end == std::string_view::npos) return snap;
    // The records, copied once and closed by a record separator: the entries' names are views into
    // this copy.
    const size_t body = payload.size() - rec_end;
    std::shared_ptr<char[]> text = std::make_shared_for_overwrite<char[]>(body + 1 + kTailPad);
    std::memcpy(text.get(), payload.data() + rec_end, body);
    std::memset(text.get() + body, kRecordSep, 1 + kTailPad);
    // A record takes 40 bytes or so; most entities of a busy map are monsters.
    const size_t guess = body / 40 + 1;
    snap.mobs.reserve(guess);
    snap.others.reserve(guess / 4 + 1);
    snap.chests.reserve(guess / 16 + 1);
    const char* p = text.get();  // at a record separator
    const char* end = p + body;
    snap.text = std::move(text);
    while (p < end) {
        const char* rec = p + 1;  // past the separator
        p = add_record_fast(snap, rec);
        if (!p) {
            p = static_cast<const char*>(std::memchr(rec, kRecordSep, static_cast<size_t>(end + 1 - rec)));
            add_record_slow(snap, std::string_view(rec, static_cast<size_t>(p - rec)));
        }
    }
    return snap;
}

std::optional<CharacterId> parse_whoami(std::string_view payload) {
    if (payload.empty() || is_refusal(payload, {"NOWIN", "NOPLAYER", "BUSY"})) return std::nullopt;
    size_t sep = payload.find(kFieldSep);
    std::string id = text::strip(payload.substr(0, sep));
    if (!text::isdecimal(id)) return std::nullopt;
    auto value = text::parse_int(id);
    if (!value || *value == 0) return std::nullopt;
    std::string name;
    if (sep != std::string_view::npos) {
        std::string_view rest = payload.substr(sep + 1);
        name = text::strip(rest.substr(0, rest.find(kFieldSep)));
    }
    return CharacterId{std::move(id), std::move(name)};
}

std::optional<WorldPos> parse_playerpos(std::string_view payload) {
    if (payload.empty() || is_refusal(payload, {"NOWIN", "NOPLAYER", "BUSY"})) return std::nullopt;
    std::string_view f[3];
    if (split_fields(payload, kFieldSep, f, 3) < 2) return std::nullopt;
    auto x = to_int(f[0]);
    auto y = to_int(f[1]);
    if (!x || !y) return std::nullopt;
    return WorldPos{*x, *y};
}

std::optional<long long> parse_playerhp(std::string_view payload) {
    if (payload.empty() || is_refusal(payload, {"NOWIN", "NOPLAYER", "NOHP", "BUSY"})) return std::nullopt;
    return to_int(payload);
}

std::optional<long long> parse_mapid(std::string_view dump) {
    static const Regex& kMapId = *new Regex(R"(^\s+int j = (\d+)\s*$)", Regex::MULTILINE);
    if (dump.empty()) return std::nullopt;
    auto m = kMapId.search(dump);
    if (!m) return std::nullopt;
    return to_int(m->group(1));
}

}  // namespace corvel::wire
