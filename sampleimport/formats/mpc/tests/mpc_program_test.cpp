// MPC program kinds, the upgrade of older programs, disk entry names and the
// records of the MPC bundle.

#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/formats/mpc/tests/mpc_builder.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/byte_array_helpers.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

// Both bytes count: 4 is a program with 42 but not with 41, and 4 as the second byte needs a 7
// before it. A single byte is too short to tell and gives -1.
TEST(MpcProgram, TheFirstTwoBytesTellTheKind)
{
    struct Case {
        Bytes head;
        int32_t kind;
    };
    for (const Case& c : { Case { { 7, 4 }, 1 }, Case { { 7, 1 }, 4 }, Case { { 7, 0 }, 2 }, Case { { 7, 2 }, -1 },
             Case { { 4, 42 }, 0 }, Case { { 4, 41 }, -1 }, Case { { 5, 4 }, -1 }, Case { { 7 }, -1 } })
        EXPECT_EQ(GetMPCProgramType(make(c.head)), c.kind) << int(c.head[0]);
}

TEST(MpcProgram, AnOlderProgramIsRewrittenIntoTheNewLayout)
{
    MpcOldProgram spec;
    spec.slots = { { 0, "KICK" }, { 5, "SNARE" } };
    spec.name = "MY KIT";
    // The pads' slot numbers are entries of the index table: entry 0 is
    // copy 0 (KICK), entry 4 (old slot 5) copy 1 (SNARE), an entry that no
    // copied slot set gives 1 as well; 255 (no slot) stays.
    spec.padSlots = { { 0, 0 }, { 1, 4 }, { 2, 7 }, { 3, 255 } };
    ByteArray program = make(mpcOldProgram(spec));
    // Kept before the call because the upgrade rewrites the array in place, and the checks below
    // compare old offsets with new ones.
    const Bytes old = contents(program);
    ASSERT_EQ(UpgradeMPCProgram(program), 2);

    // Where the part behind the names starts: 4 + 17 * 3 = 55, for the empty slot 0 and the two
    // copied names. The offsets below count from here, and 2284 bytes follow, 2339 in all.
    const uint64_t p = 55;
    ASSERT_EQ(program.size(), 2339u);
    EXPECT_EQ(program[0], 7);
    // The result is a 7/4 program, which the upgrade leaves alone when it is called again.
    EXPECT_EQ(program[1], 4);
    EXPECT_EQ(GetTwoIntel(program, 2), 3);
    EXPECT_EQ(std::count(program.data() + 4, program.data() + 21, 0), 17); // slot 0 stays empty
    EXPECT_EQ(GetStringFromByteArray(program, 21, 16), u"KICK");
    EXPECT_EQ(GetStringFromByteArray(program, 38, 16), u"SNARE");
    EXPECT_EQ(GetTwoIntel(program, static_cast<int64_t>(p)), 30);
    EXPECT_EQ(GetStringFromByteArray(program, static_cast<int64_t>(p + 2), 16), u"MY KIT");
    EXPECT_EQ(Bytes(program.data() + p + 19, program.data() + p + 28), Bytes(old.begin() + 2707, old.begin() + 2716));
    EXPECT_EQ(Bytes(program.data() + p + 28, program.data() + p + 34), Bytes({ 0, 35, 64, 0, 25, 0 }));
    struct Pad {
        int m;
        uint8_t first;
    };
    // Copy numbers move up by one because the new slot 0 is empty: pad 1 holds 4, entry 4 gives
    // copy 1, and the pad ends up with 2. Pad 63 is not in the spec, so the builder gave it 255.
    for (const Pad& pad : { Pad { 0, 1 }, Pad { 1, 2 }, Pad { 2, 1 }, Pad { 3, 255 }, Pad { 63, 255 } }) {
        // Records grow from 24 to 25 bytes, the added last byte being zero. The 64 of them take
        // 1600 bytes from p + 34 and end at p + 1634, where the next block begins.
        const uint64_t at = p + 34 + 25 * static_cast<uint64_t>(pad.m);
        const std::size_t from = 2752 + 24 * static_cast<std::size_t>(pad.m);
        EXPECT_EQ(program[at], pad.first) << pad.m;
        EXPECT_EQ(Bytes(program.data() + at + 1, program.data() + at + 24), Bytes(old.begin() + from + 1, old.begin() + from + 24));
        EXPECT_EQ(program[at + 24], 0);
    }
    EXPECT_EQ(GetTwoIntel(program, static_cast<int64_t>(p + 1634)), 6);
    for (const uint64_t m : { 0u, 17u, 63u }) {
        // Four old bytes become six with two zeros behind them. 64 * 6 = 384 bytes from p + 1636
        // end at p + 2020, where the 64 bytes from 4544 follow unchanged.
        const uint64_t at = p + 1636 + 6 * m;
        EXPECT_EQ(Bytes(program.data() + at, program.data() + at + 6),
            Bytes({ old[4288 + 4 * m], old[4289 + 4 * m], old[4290 + 4 * m], old[4291 + 4 * m], 0, 0 }));
    }
    EXPECT_EQ(Bytes(program.data() + p + 2020, program.data() + p + 2084), Bytes(old.begin() + 4544, old.begin() + 4608));
    // The last 200 bytes have no source in the old program. The test looks at the first six and
    // the last six of them.
    EXPECT_EQ(Bytes(program.data() + p + 2084, program.data() + p + 2090), Bytes({ 2, 0, 0x48, 0, 0xD0, 7 }));
    EXPECT_EQ(Bytes(program.data() + p + 2278, program.data() + p + 2284), Bytes({ 0x3E, 0x33, 0x5A, 0x32, 0x14, 0 }));
}

TEST(MpcProgram, ProgramsThatAreNotOlderOnesStayAsTheyAre)
{
    struct Case {
        const char* what;
        Bytes program;
    };
    MpcBytes shortOld = mpcOldProgram({});
    // One byte short of 4608, where the 64 bytes at 4544 end. The upgrade must notice this before
    // it changes the array.
    shortOld.resize(4607);
    for (const Case& c : { Case { "07 04", mpcProgram({ "KICK" }) }, Case { "04 2A", Bytes({ 4, 42, 0, 0 }) },
             Case { "shorter than the upgrade reads", shortOld }, Case { "empty", {} } }) {
        ByteArray program = make(c.program);
        EXPECT_EQ(UpgradeMPCProgram(program), 1) << c.what;
        EXPECT_EQ(contents(program), c.program) << c.what;
    }
}

TEST(MpcProgram, DiskEntriesJoinBothHalvesOfTheirName)
{
    struct Case {
        const char* entry; // 20 characters: name 0 .. 7, extension 8 .. 10, 11, more name 12 .. 19
        const char16_t* name;
    };
    // The literals are split after \x20 because a hex escape takes in all hex digits that follow,
    // and the D of DRUM is one. Blanks at the end of each half go, the one inside "IS LONG" stays;
    // the name becomes upper case and the extension lower case. Without an extension there is no
    // dot.
    for (const Case& c : { Case { "KICK    SND\x20" "DRUM    ", u"KICKDRUM.snd" },
             Case { "kick    Snd\x20" "        ", u"KICK.snd" }, Case { "        PGM\x20" "        ", u".pgm" },
             Case { "           \x20" "        ", u"" }, Case { "LONGNAMEWAV\x20" "IS LONG ", u"LONGNAMEIS LONG.wav" } }) {
        ByteArray directory = make(Bytes(64, 0));
        // The entry sits at 32 with zeros before it, so that a reader ignoring the position would
        // fail.
        directory.CopyString(32, c.entry, 20);
        EXPECT_EQ(GetMPCDiskEntryName(directory, 32), c.name) << c.entry;
    }
}

TEST(MpcProgram, EntryHeadersPadTheNameToAnEvenLength)
{
    ByteArray header;
    ASSERT_EQ(MakeMPCEntryHeader(header, u"MPCS", u"KICKS", 1001), 2);
    // 8 bytes of tag and length, 5 of name, 1 of padding, then 8 of data tag and size. Both stored
    // numbers are the real ones, 5 and 1001, without padding.
    ASSERT_EQ(header.size(), 22u);
    EXPECT_EQ(GetStringFromByteArray(header, 0, 4), u"MPCS");
    EXPECT_EQ(GetFourIntel(header, 4), 5);
    EXPECT_EQ(GetStringFromByteArray(header, 8, 6), u"KICKS");
    EXPECT_EQ(header[13], 0);
    EXPECT_EQ(GetStringFromByteArray(header, 14, 4), u"MPCD");
    EXPECT_EQ(GetFourIntel(header, 18), 1001);
    ASSERT_EQ(MakeMPCChunkHeader(header, u"MPCP", u"PROG", 0), 2);
    // The header of the call before is replaced, not extended: 8 + 4 + 8 = 20, with no padding for
    // an even name.
    EXPECT_EQ(header.size(), 20u);
}

TEST(MpcProgram, SampleEntriesAreFoundByIndexWithinTheBundle)
{
    ByteArray bundle;
    AppendMPCEntry(bundle, u"MPCP", u"PROG", make(Bytes(7, 1)));
    AppendMPCEntry(bundle, u"MPCS", u"KICK.wav", make({ 'R', 'I', 'F', 'F', 9 }));
    AppendMPCEntry(bundle, u"MPCS", u"SNARE", make(Bytes(4, 2)));
    // PROG: 20 + 8 (7 bytes, padded); KICK.wav: 24 + 6; SNARE: 22 + 4.
    ASSERT_EQ(bundle.size(), 28u + 30 + 26);

    int32_t entry = -1;
    int32_t type = -1;
    // The index counts the MPCS entries, so the program at 0 is passed over and sample 0 is the
    // record at 28. The result is where its data starts, behind a 24-byte header; a name without
    // an extension gets type 240.
    EXPECT_EQ(FindMPCSampleEntry(bundle, 0, entry, type), 28 + 24);
    EXPECT_EQ(entry, 28);
    EXPECT_EQ(type, 198);
    EXPECT_EQ(FindMPCSampleEntry(bundle, 1, entry, type), 58 + 22);
    EXPECT_EQ(entry, 58);
    EXPECT_EQ(type, 240);
    entry = type = -1;
    // Past the last sample the result is the end of the bundle, and the two outputs keep what the
    // caller put in them. A caller therefore has to set `entry` beforehand to tell a miss from a
    // find.
    EXPECT_EQ(FindMPCSampleEntry(bundle, 2, entry, type), 84);
    EXPECT_EQ(entry, -1);
    EXPECT_EQ(type, -1);

    // Records that run past the end are not entries.
    struct Cut {
        std::size_t size;
        int32_t index, position;
    };
    // The result is the start of the record that does not fit. 80 ends right behind SNARE's header
    // and 83 one byte before its data ends; 40 and 10 end inside the headers of KICK.wav and PROG.
    for (const Cut& c : { Cut { 80, 1, 58 }, Cut { 83, 1, 58 }, Cut { 40, 0, 28 }, Cut { 10, 0, 0 } }) {
        ByteArray cut = make(Bytes(bundle.data(), bundle.data() + c.size));
        entry = type = -1;
        EXPECT_EQ(FindMPCSampleEntry(cut, c.index, entry, type), c.position) << c.size;
        EXPECT_EQ(entry, -1);
    }
    ByteArray negative = make(contents(bundle));
    // A length of -8 would cancel the 8 bytes before the name and lead the walk back to the
    // record's own start. It has to stop at 0 instead.
    SetFourIntel(negative, 4, -8);
    EXPECT_EQ(FindMPCSampleEntry(negative, 0, entry, type), 0);
}

} // namespace
} // namespace morvex::test
