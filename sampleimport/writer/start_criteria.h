#pragma once
// The start criteria of a group: the conditions under which it sounds (a
// key-switch key held, a controller in a range, a place in a cycle). The
// group writer calls WriteStartCriterion up to three times per group; each
// call writes at most one criterion, by priority key switch, then the next
// controller entry, then the cycle.
//
// Threads: as the writer (one thread at a time).

#include "sampleimport/writer/text_buffer.h"

#include <cstdint>

namespace morvex {

class CZantrel;
class CZantrelStruct;

// Appends <StartCriteria index="count" version="0.70">.
void OpenStartCriteria(CZantrel& writer, CTextBuffer& buffer, int32_t count);

// The per-group state of WriteStartCriterion: zero it at the start of each
// group. `written[0]` is set once the key switch is written, `written[2]`
// once the cycle is; `position` is the next controller entry (0 to 32).
struct StartCriteriaState {
    uint8_t written[3] = {0, 0, 0};
    int32_t position = 0;
};

// Appends the next criterion of `zone` to `body` as element index `count`
// (the number already written for this group) and answers true; false,
// with nothing changed, when none is left. The three controller lists hold
// 32 entries each (numbers, lower and upper values); a controller number of
// 0 or less ends the controller step of that call. Numbers above 255 are
// written modulo 256.
bool WriteStartCriterion(CZantrel& writer, const CZantrelStruct& zone, CTextBuffer& body, int32_t count,
                         StartCriteriaState& state, const int32_t (&controllers)[32], const int32_t (&lows)[32],
                         const int32_t (&highs)[32]);

} // namespace morvex
