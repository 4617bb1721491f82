/*
 * Turns foreign modulation source and destination codes into the integers a CMod routing uses, by
 * table lookup and without shared state. Both public maps switch on the selector to pick a literal
 * table, and lookup scans it. Sources go through mapSource, which returns the result and the
 * second code together as a Found; MapSourceCode then splits the pair into its return value and
 * `mode`. Selector 225 departs from plain lookup, since it computes the results of codes above 1.
 */
#include "sampleimport/writer/mod_codes.h"

#include <initializer_list>

namespace morvex {
namespace {

// One map entry: codes from..to (inclusive) give `result`, and `mode` as
// the second source code.
struct Entry {
    // Both bounds belong to the range; an entry with `from` above `to` would match no code.
    int32_t from;
    int32_t to;
    int32_t result;
    int32_t mode = 0;
};

// Builds a range of length one: one(4, 3, 1) becomes { 4, 4, 3, 1 }.
constexpr Entry one(int32_t code, int32_t result, int32_t mode = 0)
{
    return { code, code, result, mode };
}

// The zero defaults are themselves the answer for an unknown code, which is why lookup and
// mapSource can return {} on a miss.
struct Found {
    int32_t result = 0;
    int32_t mode = 0;
};

// Scans in table order and stops at the first hit, so if ranges are ever made to overlap, the
// earlier entry wins. The result is a copy because the literal table lives only until the end of
// the calling expression.
Found lookup(std::initializer_list<Entry> table, int32_t code)
{
    for (const Entry& e : table)
        if (code >= e.from && code <= e.to)
            return { e.result, e.mode };
    // A miss looks the same as an entry that maps to 0, such as -17 under selector 225, so callers
    // cannot tell the two apart.
    return {};
}

} // namespace

int32_t MapDestCode(int32_t code, int32_t selector)
{
    switch (selector) {
    // Code 0 is a real destination here and gives 4 (pitch); the table covers 0..27 without gaps,
    // and 28 gives 0.
    case 227:
        return lookup({ one(0, 4),   one(1, 3),   one(2, 2),   one(3, 26),  one(4, 23),  one(5, 26),  one(6, 12),
                        one(7, 12),  one(8, 13),  one(9, 22),  one(10, 1),  one(11, 24), one(12, 8),  one(13, 9),
                        one(14, 9),  one(15, 10), one(16, 21), one(17, 5),  one(18, 6),  one(19, 6),  one(20, 7),
                        one(21, 20), one(22, 14), one(23, 15), one(24, 17), one(25, 18), one(26, 1),  one(27, 24) },
                      code)
            .result;
    // The codes are sparse: 54 gives 32, 55 has no entry and gives 0, 56 gives 1.
    case 210:
        return lookup({ one(47, 4),  one(48, 4),  one(49, 27), one(50, 28), one(52, 23),  one(53, 29),
                        one(54, 32), one(56, 1),  one(57, 24), one(64, 2),  one(65, 3),   one(73, 5),
                        one(74, 6),  one(75, 7),  one(81, 8),  one(82, 9),  one(83, 10),  one(89, 11),
                        one(90, 12), one(91, 13), one(96, 14), one(104, 17), one(106, 33), one(108, 33) },
                      code)
            .result;
    case 251:
        return lookup({ one(1, 1), one(2, 24), one(3, 2), one(4, 3), one(5, 4), one(18, 2), one(19, 5), one(20, 7) },
                      code)
            .result;
    case 225:
        return lookup({ one(2, 26), one(4, 23), one(5, 27), one(6, 4), one(8, 1), one(9, 24), one(10, 2),
                        one(11, 3), one(12, 2), one(13, 2), one(16, 14), one(17, 17), one(20, 8), one(21, 9),
                        one(22, 10), one(24, 5), one(25, 6), one(26, 7) },
                      code)
            .result;
    default:
        return 0;
    }
}

namespace {

Found mapSource(int32_t code, int32_t selector)
{
    switch (selector) {
    // Code 4 gives source 3 with second code 1, and code 14 gives 2 with 3. Selector 220 has the
    // same two pairs under codes 9 and 15; the other tables leave the second code 0.
    case 1:
        return lookup({ one(0, 7), one(1, 20), one(2, 11), one(3, 10), one(4, 3, 1), one(5, 1), one(6, 1),
                        one(7, 1), one(8, 6), one(10, 2), one(11, 320), one(12, 5), one(13, 3), one(14, 2, 3) },
                      code);
    // Code 1 gives kSourceModWheel (2) while code 12 gives 257, which is 256 + controller 1, so
    // the two stay distinct codes.
    case 2:
    case 207:
    case 232:
    case 240:
        return lookup({ one(1, 2), one(2, 4), one(3, 3), one(4, 5), one(5, 1), one(6, 6), one(7, 7), one(8, 8),
                        one(9, 9), one(10, 10), one(11, 11), one(12, 257), one(13, 323), one(14, 336) },
                      code);
    // The listed codes are odd, so an even code gives 0. Results from 256 up carry a controller
    // number: 320 is 256 + 64.
    case 202:
        return lookup({ one(1, 320),  one(3, 2),    one(5, 15),   one(7, 260),  one(9, 323),  one(11, 261),
                        one(13, 268), one(15, 269), one(17, 272), one(19, 273), one(21, 274), one(23, 275),
                        one(25, 321), one(27, 322), one(29, 336), one(31, 337), one(33, 338), one(35, 339),
                        one(37, 347), one(39, 348), one(41, 349), one(43, 350), one(45, 351), one(47, 3),
                        one(255, 1) },
                      code);
    // Braced entries are ranges: 72, 73 and 74 all give 9, while 75 falls between ranges and gives
    // 0.
    case 210:
        return lookup({ one(8, 6),     one(9, 6),      one(10, 1),     one(11, 1),      one(12, 1),
                        one(13, 17),   one(16, 4),     one(17, 2),     one(18, 3),      one(19, 320),
                        one(22, 18),   one(23, 19),    one(26, 263),   one(27, 266),    { 72, 74, 9 },
                        { 80, 82, 10 }, { 88, 90, 11 }, one(96, 7),     one(97, 7),      { 98, 101, 20 },
                        one(104, 8),   one(105, 8),    { 106, 109, 21 } },
                      code);
    case 220:
        return lookup({ one(2, 7),    one(5, 11),   one(6, 10),   one(7, 9),    one(8, 1),    one(9, 3, 1),
                        one(10, 6),   one(11, 6),   one(12, 3),   one(13, 4),   one(14, 2),   one(15, 2, 3),
                        one(16, 260), one(17, 320), one(18, 322), one(19, 376), one(20, 377), one(21, 378),
                        one(22, 379) },
                      code);
    // Code 1 is taken out first so that it becomes kSourceModWheel and not 257; code 11 then gives
    // 256 + 11 = 267.
    case 225:
        if (code == 1)
            return { 2 };
        // Any other positive code is a MIDI controller number; one whose
        // controller code would not fit 32 bits is not.
        if (code > 1)
            return { code <= INT32_MAX - kSourceControllerBase ? kSourceControllerBase + code : 0 };
        // Reached only with 0 or a negative code. 0 has no entry and gives 0, as do gaps such as
        // -15.
        return lookup({ one(-17, 0), one(-16, 0), one(-14, 10), one(-13, 9), one(-12, 7), one(-11, 8),
                        one(-10, 26), one(-8, 17), one(-7, 3), one(-5, 4), one(-4, 6), one(-3, 1) },
                      code);
    case 227:
        return lookup({ one(0, 6), one(1, 1), one(2, 17), one(3, 3), one(4, 2), one(5, 4), one(6, 320), one(7, 9),
                        one(8, 10), one(9, 11), one(10, 7), one(11, 8) },
                      code);
    case 251:
        return lookup({ one(0, 7), one(1, 8), one(2, 1), one(3, 4), one(4, 2), one(5, 3), one(11, 10), one(12, 9),
                        one(13, 6), one(14, 17), one(16, 20), one(17, 6), one(18, 1), one(19, 4), one(20, 2) },
                      code);
    default:
        return {};
    }
}

} // namespace

int32_t MapSourceCode(int32_t code, int32_t selector, int32_t& mode)
{
    mode = 0;
    const Found found = mapSource(code, selector);
    mode = found.mode;
    return found.result;
}

// Drops the second code: code 4 under selector 1 returns 3, and its 1 is lost.
int32_t MapSourceCodeSimple(int32_t code, int32_t selector)
{
    int32_t mode = 0;
    return MapSourceCode(code, selector, mode);
}

} // namespace morvex
