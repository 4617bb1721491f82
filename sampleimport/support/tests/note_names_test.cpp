/*
 * Pins the conversions between key numbers and note names, the step to the next white or black
 * key, and the length of a note suffix. Two octave schemes meet here: KeyRange calls key 60 C3,
 * while the parsers read C4 as 60. A name made by one therefore comes back 12 keys lower through
 * the other.
 */
#include "sampleimport/support/note_names.h"

#include "assert_recorder.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

TEST(NoteNames, KeyNames)
{
    EXPECT_EQ(KeyRange(0), u"C-2");
    EXPECT_EQ(KeyRange(1), u"C#-2");
    EXPECT_EQ(KeyRange(59), u"B2");
    EXPECT_EQ(KeyRange(60), u"C3");
    EXPECT_EQ(KeyRange(61), u"C#3");
    EXPECT_EQ(KeyRange(127), u"G8");
    test::AssertRecorder recorder;
    EXPECT_EQ(KeyRange(-1), u"");
    EXPECT_EQ(KeyRange(128), u"");
    EXPECT_EQ(recorder.count("KeyRange"), 2u);
}

TEST(NoteNames, NamesToKeys)
{
    EXPECT_EQ(NoteNameToKey(u"c4"), 60);
    EXPECT_EQ(NoteNameToKey(u"C4"), 60);
    EXPECT_EQ(NoteNameToKey(u"C#4"), 61);
    EXPECT_EQ(NoteNameToKey(u"G9"), 127);
    EXPECT_EQ(NoteNameToNumber(u"Bass C#4"), 61);
    EXPECT_EQ(ParseNoteName(u"A0"), 21);
    // Parsing does not stop at key 127: (9 + 1) × 12 + 11 is 131.
    EXPECT_EQ(ParseNoteName(u"B9"), 131);
    // Every name of the library's own scheme (C3 = 60), read in the scheme
    // with C4 = 60, is an octave lower, for the one-digit octaves.
    for (int32_t key = 24; key < 128; ++key)
        EXPECT_EQ(NoteNameToKey(KeyRange(key)), key - 12) << key;
}

TEST(NoteNames, KeyStepping)
{
    EXPECT_EQ(NextWhiteKey(60, 0, 0), 62);
    EXPECT_EQ(NextWhiteKey(64, 0, 0), 65);
    EXPECT_EQ(NextWhiteKey(61, 0, 0), 62);
    EXPECT_EQ(NextWhiteKey(71, 0, 0), 72);
    EXPECT_EQ(NextBlackKey(60, 0, 0), 61);
    EXPECT_EQ(NextBlackKey(63, 0, 0), 66);
    EXPECT_EQ(NextBlackKey(70, 0, 0), 73);
    EXPECT_EQ(NextBlackKey(74, 0, 0), 75);
    EXPECT_EQ(NextWhiteKey(48, 36, 48), 36);
    EXPECT_EQ(NextWhiteKey(30, 36, 48), 36);
    // Past the end, the step returns the start of the range as it is, though 36 is a white key.
    EXPECT_EQ(NextBlackKey(47, 36, 48), 36);
    // Key 128 is black (128 mod 12 is 8), so the step goes on to 129.
    EXPECT_EQ(NextWhiteKey(127, 0, 0), 129) << "end 0: no upper limit";
}

TEST(NoteNames, SuffixLength)
{
    EXPECT_EQ(NoteSuffixLength(u"PianoC3"), 2);
    EXPECT_EQ(NoteSuffixLength(u"PianoC#3"), 3);
    EXPECT_EQ(NoteSuffixLength(u"PianoA#-1"), 4);
    EXPECT_EQ(NoteSuffixLength(u"PianoC10"), 0);
    EXPECT_EQ(NoteSuffixLength(u"G9"), 2);
    EXPECT_EQ(NoteSuffixLength(u"Pianoc3"), 0) << "case-sensitive";
}

} // namespace
} // namespace morvex
