#pragma once
// Text helpers with the meaning Python's str gives them. All text is UTF-8; "code point" positions
// and lengths are counted the way Python counts str characters. A byte that is not part of valid
// UTF-8 counts as one character of its own and passes through unchanged (Python's
// "surrogateescape" view of such bytes), so damaged game text never throws except in decode_utf8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::text {

// --- UTF-8 -----------------------------------------------------------------------------------
bool is_valid_utf8(std::string_view bytes);
// The offset of the first byte that begins no valid UTF-8 sequence; npos when all of it is UTF-8.
size_t first_invalid_utf8(std::string_view bytes);
// Decode to code points; invalid sequences throw UnicodeDecodeError (Python's message shape).
std::u32string decode_utf8(std::string_view bytes);
// bytes.decode("utf-8", "replace"): each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8_replace(std::string_view bytes);
std::string encode_utf8(std::u32string_view cps);
std::string encode_utf8(char32_t cp);
size_t cp_length(std::string_view s);
// Python slicing s[start:end] in code points; negative indexes count from the end; nullopt = open end.
std::string cp_slice(std::string_view s, std::optional<long> start, std::optional<long> end = std::nullopt);
// Byte offset of code-point index `cp_index` (clamped to the text) and the reverse.
size_t byte_offset_of(std::string_view s, size_t cp_index);
size_t cp_index_of(std::string_view s, size_t byte_offset);

// --- Character classes (str.isspace / str.isdigit / unicodedata.decimal) -------------------
bool is_space(char32_t cp);
// Unicode decimal digit (general category Nd): its value 0-9, or -1.
int decimal_value(char32_t cp);
bool is_digit(char32_t cp);           // str.isdigit for one character (Nd plus superscripts etc.)
bool isdigit(std::string_view s);     // str.isdigit(): non-empty and every character a digit
bool isdecimal(std::string_view s);

// --- Case and trimming ------------------------------------------------------------------------
// Full Unicode case mapping (one character may become several) with the final-sigma rule.
std::string lower(std::string_view s);  // str.lower
std::string upper(std::string_view s);  // str.upper
// str.casefold: full Unicode case folding, stronger than lower ("Straße" and "STRASSE" both give
// "strasse"; every sigma folds to "σ"). For comparing names, never for showing them.
std::string casefold(std::string_view s);
std::string strip(std::string_view s);  // str.strip() -- Unicode white space
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// str.strip(chars): remove any of the given characters from both ends.
std::string strip_chars(std::string_view s, std::string_view chars);

// --- Splitting and joining --------------------------------------------------------------------
// str.split(sep); an empty sep throws ValueError("empty separator").
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::vector<std::string> split_ws(std::string_view s);                     // str.split()
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);  // str.replace
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

// --- Numbers from text (Python int() / float() of a str) ---------------------------------------
// Optional surrounding white space, optional sign, decimal digits of any script, single "_" between
// digits. nullopt when the text is not such a number (or does not fit in 64 bits).
std::optional<int64_t> parse_int(std::string_view s);
// float(): digits with optional fraction (".5", "5."), optional exponent, "_" between digits,
// "inf" / "infinity" / "nan" in any case, optional sign, surrounding white space.
std::optional<double> parse_float(std::string_view s);

// --- Python text forms --------------------------------------------------------------------------
std::string repr(std::string_view s);   // repr(str): quotes and escapes as Python chooses them
// repr's escapes of line breaks, control and other unprintable characters, without the quotes (and
// so without escaping a quote or the backslash): a name shown bare that cannot break a log line.
std::string escape_unprintable(std::string_view s);
// A name shown bare in a log line (a monster's, as the game sent it): escape_unprintable of it, with
// damaged UTF-8 replaced first, so CR, ESC, BEL or NUL can never break or colour the line.
std::string bare_name(std::string_view name);
std::string repr_float(double v);       // repr(float): shortest round-trip, "2.0", "1e+16", "inf", "nan"
std::string bool_text(bool v);          // "True" / "False"
inline const char* none_text() { return "None"; }
double round_half_even(double v);             // round(v) as a float
// round(v, n), correctly rounded from the exact binary value (round(2.675, 2) == 2.67).
// A result too large for a double throws Error of kind "OverflowError".
double round_half_even(double v, int ndigits);
// int(round(v)); NaN throws ValueError, infinities and values beyond 64 bits "OverflowError".
int64_t round_to_int(double v);
std::string format_g(double v, int precision = 6);  // "%.<precision>g" % v, locale-independent

}  // namespace corvel::text
