#include "wire/wire.h"

#include <array>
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
inline void add_entity(EntitySnapshot& snap, long long id, long long kind, long long hp, long long x, long long y,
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

// The usual shape of a record -- "E", five plain decimal integers each followed by U+0002, then the
// name -- read in one pass. Returns false, having added nothing, for any other shape; the general
// rule then decides. On success `p` is left at the record's end. The text ends in a record separator
// (the parser's copy carries one past the reply's last byte), so no scan needs a bounds test.
bool add_record_fast(EntitySnapshot& snap, const char*& p) {
    const char* q = p;
    if (q[0] != 'E' || q[1] != kFieldSep) return false;
    q += 2;
    long long v[5];
    for (long long& out : v) {
        const bool neg = *q == '-';
        q += neg || *q == '+';
        const char* digits = q;
        unsigned long long acc = 0;  // unsigned: a long run wraps harmlessly before it is refused
        // Two digits a step: half the loop's turns (a digit is never the closing separator, so the
        // byte after it can be read).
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
        // A 19th digit could overflow: the general rule reads such a field.
        if (q == digits || q - digits > 18 || *q != kFieldSep) return false;
        out = neg ? -static_cast<long long>(acc) : static_cast<long long>(acc);
        ++q;
    }
    const char* name = q;
    unsigned char seen = 0;  // OR of the name's bytes, for the ASCII test
    bool has_c = false;      // most names hold no 'c' and so skip the chest test
    for (unsigned char b; static_cast<unsigned char>((b = static_cast<unsigned char>(*q)) - 1) > 1; ++q) {
        seen |= b;
        has_c |= (b | 0x20) == 'c';
    }
    std::string_view name_view(name, static_cast<size_t>(q - name));
    while (*q != kRecordSep) ++q;  // fields after the name are ignored
    add_entity(snap, v[0], v[1], v[2], v[3], v[4], name_view, seen < 0x80, has_c);
    p = q;
    return true;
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
    std::shared_ptr<char[]> text = std::make_shared_for_overwrite<char[]>(body + 1);
    std::memcpy(text.get(), payload.data() + rec_end, body);
    text[body] = kRecordSep;
    // A record takes 40 bytes or so; most entities of a busy map are monsters.
    const size_t guess = body / 40 + 1;
    snap.mobs.reserve(guess);
    snap.others.reserve(guess / 4 + 1);
    snap.chests.reserve(guess / 16 + 1);
    const char* p = text.get();  // at a record separator
    const char* end = p + body;
    snap.text = std::move(text);
    while (p < end) {
        ++p;  // past the separator
        const char* rec = p;
        if (!add_record_fast(snap, p)) {
            const void* hit = std::memchr(rec, kRecordSep, static_cast<size_t>(end - rec));
            p = hit ? static_cast<const char*>(hit) : end;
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
