#pragma once
// MIDI key numbers (0 to 127) and note names. The library's own scheme has
// key 0 = "C-2", key 60 = "C3" and key 127 = "G8", with sharps written "#"
// and no flats. Source files that name key 60 "C4" (SFZ) are read with
// NoteNameToKey.
//
// Threads: any thread (the name table is built once, thread-safely).

#include <cstdint>
#include <string>

namespace morvex {

// The name of a key 0 .. 127 ("C-2", "C#-2", ... "G8"); any other key is
// reported and gives an empty text.
std::u16string KeyRange(int32_t key);

// The key of a note name in the scheme with C4 = 60: the text is upper-cased
// and its last three units are read when the second-to-last is "#", else its
// last two ("Bass C#4" gives 61). Meant for a letter A .. G, an optional "#"
// and one octave digit.
int32_t NoteNameToKey(const std::u16string& name);
inline int32_t NoteNameToNumber(const std::u16string& name) { return NoteNameToKey(name); }
// 12 × octave + 12 + semitone + sharp of a letter, an optional "#" and one
// digit (C4 = 60, A0 = 21, G9 = 127). A letter outside A .. G counts as C
// and a last unit that is no digit as octave 0.
int32_t ParseNoteName(const std::u16string& text);

// The next white key above `key` (a black key steps to the white key above
// it); `start` when the key lies below it, or when the result lies above
// `end` and `end` is above 0.
int32_t NextWhiteKey(int32_t key, int32_t start, int32_t end);
// The next black key above `key`, with the same limits.
int32_t NextBlackKey(int32_t key, int32_t start, int32_t end);

// Length (2 to 4) of the note name with octave -2 .. 9 that ends `name`
// ("PianoC#3" gives 3), trying "A", "A#", "B", "C", ... "G#" in that order;
// 0 when none does ("PianoC10").
int32_t NoteSuffixLength(const std::u16string& name);

} // namespace morvex
