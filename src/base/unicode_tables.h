#pragma once
// Unicode property tables behind corvel::text, generated from Python's own str / unicodedata
// (see gen_unicode_tables.py). All arrays are sorted by code point.
#include <cstddef>

namespace corvel::text::detail {

struct CpRange {
    char32_t first, last;  // inclusive
};
struct CaseMap {
    char32_t cp, to;
};
struct CaseMapMulti {
    char32_t cp;
    char32_t to[3];  // zero-padded
};

extern const char32_t kDecimalZeros[];
extern const size_t kDecimalZerosCount;
extern const CpRange kDigitNotDecimal[];
extern const size_t kDigitNotDecimalCount;
extern const CpRange kNonPrintable[];
extern const size_t kNonPrintableCount;
extern const CpRange kCased[];
extern const size_t kCasedCount;
extern const CpRange kCaseIgnorable[];
extern const size_t kCaseIgnorableCount;
extern const CaseMap kLowerSingle[];
extern const size_t kLowerSingleCount;
extern const CaseMapMulti kLowerMulti[];
extern const size_t kLowerMultiCount;
extern const CaseMap kUpperSingle[];
extern const size_t kUpperSingleCount;
extern const CaseMapMulti kUpperMulti[];
extern const size_t kUpperMultiCount;
extern const CaseMap kFoldSingle[];
extern const size_t kFoldSingleCount;
extern const CaseMapMulti kFoldMulti[];
extern const size_t kFoldMultiCount;

}  // namespace corvel::text::detail
