/*
 * Converts between MIDI key numbers and note names and steps along the white or black keys of the
 * keyboard. Two octave scales meet here: the table behind KeyRange names key 60 C3, while
 * NoteNameToKey and ParseNoteName read C4 as 60. A name taken from KeyRange therefore does not
 * lead back to its key: 60 gives C3, which is read as 48. The two stepping functions pick a step
 * from the pitch class and leave the limits to limitStep.
 */
#include "sampleimport/support/note_names.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/text_helpers.h"

#include <array>

namespace morvex {

namespace {

constexpr std::array<const char16_t*, 12> kNoteLetters = {
    u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B",
};

// Up to "C10", of which only the first 128 entries are ever handed out.
constexpr int32_t kTableSize = 145;

const std::array<std::u16string, kTableSize>& noteNameTable()
{
    static const std::array<std::u16string, kTableSize> table = [] {
        std::array<std::u16string, kTableSize> names;
        for (int32_t k = 0; k < kTableSize; ++k)
            names[static_cast<std::size_t>(k)] = kNoteLetters[static_cast<std::size_t>(k % 12)] + IntToStr(k / 12 - 2);
        return names;
    }();
    return table;
}

// Pitch class 0 .. 11 of any key.
int32_t pitchClass(int32_t key) { return ((key % 12) + 12) % 12; }

// An end of 0 or less switches the upper limit off. The sum is formed in 64 bits so that a key
// near the integer limit is compared without overflow. Key 127 with step 1, start 36 and end 127
// makes 128 and so returns to 36.
int32_t limitStep(int32_t key, int32_t step, int32_t start, int32_t end)
{
    if (key < start)
        return start;
    const int64_t next = int64_t { key } + step;
    if (next > end && end > 0)
        return start;
    return static_cast<int32_t>(next);
}

} // namespace

std::u16string KeyRange(int32_t key)
{
    if (key < 0 || key > 127) {
        AssertFailed("sampleimport/BasicHeaders", "KeyRange", __LINE__);
        return {};
    }
    return noteNameTable()[static_cast<std::size_t>(key)];
}

int32_t NoteNameToKey(const std::u16string& name)
{
    const std::u16string upper = UCaseStr(name);
    const bool sharp = upper.size() >= 2 && upper[upper.size() - 2] == u'#';
    return ParseNoteName(RightStr(upper, sharp ? 3 : 2));
}

int32_t ParseNoteName(const std::u16string& text)
{
    const int32_t sharp = text.size() >= 2 && text[1] == u'#' ? 1 : 0;
    int32_t semitone = 0;
    switch (AscLow7(UCaseStr(LeftStr(text, 1)))) {
    case 'D': semitone = 2; break;
    case 'E': semitone = 4; break;
    case 'F': semitone = 5; break;
    case 'G': semitone = 7; break;
    case 'A': semitone = 9; break;
    case 'B': semitone = 11; break;
    default: break;
    }
    // Only the last unit is read as the octave, so C#4 gives 12 × 4 + 12 + 0 + 1 = 61.
    const int32_t octave = ValInt(RightStr(text, 1));
    return 12 * octave + 12 + semitone + sharp;
}

int32_t NextWhiteKey(int32_t key, int32_t start, int32_t end)
{
    switch (pitchClass(key)) {
    case 0: case 2: case 5: case 7: case 9: return limitStep(key, 2, start, end);
    default: return limitStep(key, 1, start, end);
    }
}

int32_t NextBlackKey(int32_t key, int32_t start, int32_t end)
{
    // Black keys lie 2 apart inside a group, but D# to F# and A# to C# span two white keys and
    // need 3. E and B also need 2, because the key right after them is white.
    switch (pitchClass(key)) {
    case 1: case 4: case 6: case 8: case 11: return limitStep(key, 2, start, end);
    case 3: case 10: return limitStep(key, 3, start, end);
    default: return limitStep(key, 1, start, end);
    }
}

int32_t NoteSuffixLength(const std::u16string& name)
{
    static constexpr std::array<const char16_t*, 12> kOrder = {
        u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#",
    };
    // At most one candidate can end a given name, since the digit, a minus and a sharp each have
    // to match, so the order does not change the result. The comparison is case-sensitive: a name
    // ending in c3 gives 0.
    for (const char16_t* letter : kOrder) {
        for (int32_t octave = -2; octave <= 9; ++octave) {
            const std::u16string candidate = letter + IntToStr(octave);
            if (name.size() >= candidate.size() && name.ends_with(candidate))
                return static_cast<int32_t>(candidate.size());
        }
    }
    return 0;
}

} // namespace morvex
