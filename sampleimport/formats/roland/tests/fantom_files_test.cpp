// Roland Fantom files: the chunk directory, the "RLND" sample chunk (also as
// the sample readers meet it in a WAV file), the parameter table, the record
// tables of both SVD generations and the packed names.

#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::test {
namespace {

// Builds a file whose id stands at byte 2. The tests depend on the bytes they don't write being 0,
// since a zero entry ends the directory and an unset location reads as 0.
ByteArray svdHead(const char* id, uint64_t size)
{
    ByteArray file;
    file.Allocate(size);
    file.CopyString(2, id, 4);
    return file;
}

TEST(FantomFiles, ChunkDirectory)
{
    // Directory entries are 16 bytes each from byte 16, with the id first and the location 8 bytes
    // in: the entry at 16 keeps its location at 24.
    ByteArray file = svdHead("SVD4", 96);
    file.CopyString(16, "PATa", 4);
    SetFourIntel(file, 24, 0x1234);
    // The second entry starts with 0: the third is never reached.
    file.CopyString(48 + 1, "HYa", 3);
    file.CopyString(48, "R", 1);
    // A search that ran past the empty entry at 32 would return this 0x99 instead of 0.
    SetFourIntel(file, 56, 0x99);
    AssertRecorder asserts;
    EXPECT_EQ(GetFantomChunkLoc(file, u"PATa"), 0x1234);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(GetFantomChunkLoc(file, u"RHYa"), 0);
    EXPECT_EQ(asserts.count("GetFantomChunkLoc"), 1u);

    // Another id ("SVD3") keeps the location big-endian.
    file.CopyString(2, "SVD3", 4);
    // The stored bytes are unchanged, 34 12 00 00; only the id decides which end they are read
    // from.
    EXPECT_EQ(GetFantomChunkLoc(file, u"PATa"), 0x34120000);
    // A directory running into the end of the bytes ends the search.
    ByteArray cut = svdHead("SVD4", 20);
    // The id fits in bytes 16 to 19 and matches, but its location at 24 lies past the 20 bytes, so
    // a matching id alone is not enough.
    cut.CopyString(16, "XXXX", 4);
    EXPECT_EQ(GetFantomChunkLoc(cut, u"XXXX"), 0);
}

// An 8-byte chunk header and 198 bytes of body; the offsets below count from the "RLND" id, not
// from the body.
ByteArray rolandChunk(uint8_t mode)
{
    ByteArray chunk;
    chunk.Allocate(8 + 198);
    chunk.CopyString(0, "RLND", 4);
    SetFourIntel(chunk, 4, 198);
    // Exactly 16 bytes, with spaces and control characters at both ends that must be stripped. A
    // hex escape takes every hex digit after it, so a name starting with A to F would need the
    // literal split after \x01.
    chunk.CopyString(20, " \x01MySample   \x02  ", 16);
    SetFourIntel(chunk, 36, 1000);
    SetFourIntel(chunk, 40, 44100);
    SetFourIntel(chunk, 44, 88200);
    SetFourIntel(chunk, 48, 100000);
    chunk[195] = mode;
    chunk[197] = 61;
    return chunk;
}

TEST(FantomFiles, SampleChunkScalesToTheRate)
{
    struct Case {
        uint8_t mode;
        int32_t count, loopMode, flag;
    };
    // Modes 0 to 3 each set all three loop fields. Mode 4 must leave them alone, so it expects the
    // 5, 6 and 7 preset below.
    for (const Case& c : { Case { 0, 1, 2, 1 }, Case { 1, 0, 1, 0 }, Case { 2, 1, 8, 1 }, Case { 3, 0, 7, 0 },
             Case { 4, 5, 6, 7 } }) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        CWAVFileInfo info;
        info.sampleRate = 22050;
        info.loopCount = 5;
        info.loopMode = 6;
        info.loopFlag = 7;
        GetFantomWAVInfo(rolandChunk(c.mode), 0, info);
        EXPECT_TRUE(info.name == u"MySample");
        // At 22,050 Hz each stored point is halved, as for points counted at 44,100 Hz: 1000 gives
        // 500 and 88,200 gives 44,100.
        EXPECT_EQ(info.sampleStart, 500);
        EXPECT_EQ(info.loopStart, 22050);
        EXPECT_EQ(info.loopEnd, 44100);
        EXPECT_EQ(info.sampleEnd, 50000);
        EXPECT_EQ(info.rootKey, 61);
        EXPECT_EQ(info.loopCount, c.count);
        EXPECT_EQ(info.loopMode, c.loopMode);
        EXPECT_EQ(info.loopFlag, c.flag);
    }

    // A rate of 0 is reported and leaves the points as stored.
    AssertRecorder asserts;
    CWAVFileInfo info;
    info.sampleRate = 0;
    GetFantomWAVInfo(rolandChunk(0), 0, info);
    EXPECT_EQ(asserts.count("GetFantomWAVInfo"), 1u);
    EXPECT_EQ(info.loopStart, 44100);
    EXPECT_EQ(info.sampleEnd, 100000);
}

TEST(FantomFiles, WavFilesCarryTheirSampleChunk)
{
    // fmt (mono, 22,050 Hz, 16 bits), the RLND chunk, 8 data bytes.
    ByteArray fmt;
    fmt.Allocate(24);
    fmt.CopyString(0, "fmt ", 4);
    SetFourIntel(fmt, 4, 16);
    SetTwoIntel(fmt, 8, 1);
    SetTwoIntel(fmt, 10, 1);
    SetFourIntel(fmt, 12, 22050);
    SetFourIntel(fmt, 16, 44100);
    SetTwoIntel(fmt, 20, 2);
    SetTwoIntel(fmt, 22, 16);
    ByteArray data;
    data.Allocate(16);
    data.CopyString(0, "data", 4);
    SetFourIntel(data, 4, 8);
    ByteArray wav;
    wav.Allocate(12);
    wav.CopyString(0, "RIFFxxxxWAVE", 12);
    wav.Append(fmt);
    // The body's 198 bytes are an even number, so RIFF needs no pad byte before the data chunk.
    wav.Append(rolandChunk(2));
    wav.Append(data);
    // The RIFF size leaves out its own 8-byte header and is known only after the appends: 12 + 24
    // + 206 + 16 = 258 bytes, so 250 is stored.
    SetFourIntel(wav, 4, static_cast<int32_t>(wav.size() - 8));

    const zt::TempDir folder;
    // The size is passed explicitly because the bytes contain zeros, at which a string built from
    // the pointer alone would end.
    zt::writeFile(folder / "fantom.wav", std::string(reinterpret_cast<const char*>(wav.data()), wav.size()));
    CWAVFileInfo fromMemory;
    CWAVFileInfo fromFile;
    int32_t type = 198;
    ReadSampleInfo(wav, fromMemory, type);
    ReadWAVFileInfo(u16(folder / "fantom.wav"), fromFile, type);
    for (const CWAVFileInfo* info : { &fromMemory, &fromFile }) {
        EXPECT_TRUE(info->name == u"MySample");
        EXPECT_EQ(info->rootKey, 61);
        // Halved points also show that the rate from the fmt chunk was applied to the RLND points.
        EXPECT_EQ(info->loopStart, 22050);
        EXPECT_EQ(info->loopEnd, 44100);
        EXPECT_EQ(info->loopMode, 8);
        EXPECT_EQ(info->sampleRate, 22050);
    }
}

TEST(FantomFiles, ParametersByTheTable)
{
    EXPECT_EQ(FantomParamCount(), 465);
    // Fields are packed from the highest bit down. AB CD is 1010 10 1111 001101, whose first three
    // runs are the 10, 2 and 15 expected for ids 1 to 3. Id 73 reads 0xABCD from the low half of
    // byte 17 to the high half of byte 19.
    ByteArray entry = make({ 0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xBC, 0xD0, 0, 0, 0, 0 });
    struct Case {
        int32_t id;
        uint32_t value;
        std::size_t reports;
    };
    AssertRecorder asserts;
    // A 0 does not tell a caller whether the id was refused: 37, 600, 0 and 703 give 0 with a
    // report, while 385, 130 and 72 give 0 without one.
    for (const Case& c : { Case { 1, 10, 0 }, Case { 2, 2, 0 }, Case { 3, 15, 0 }, Case { 73, 0xABCD, 0 },
             Case { 37, 0, 1 }, Case { 600, 0, 1 }, Case { 0, 0, 1 }, Case { 703, 0, 1 }, Case { 385, 0, 0 },
             Case { 130, 0, 0 }, Case { 72, 0, 0 } }) {
        SCOPED_TRACE(c.id);
        asserts.clear();
        EXPECT_EQ(GetFantomParam(entry, 0, c.id), c.value);
        EXPECT_EQ(asserts.count("GetFantomParam"), c.reports);
    }
    // A base moves the record; a field past the bytes reads 0, reported.
    const int32_t base = 16;
    EXPECT_EQ(GetFantomParam(entry, base, 7), 0x2Fu) << "bits 15 .. 21 of the record at 16: 0, then 0xBC's top 6";
    asserts.clear();
    // From base 20, id 73 would start at byte 37 of a 24-byte array.
    EXPECT_EQ(GetFantomParam(entry, 20, 73), 0u);
    EXPECT_EQ(asserts.count("GetFantomParam"), 1u);
    EXPECT_EQ(GetFantomParam(entry, -1, 1), 0u);
}

// No entry ids are written here, so these getters find their tables at fixed directory positions,
// unlike GetFantomChunkLoc, which searches by id.
TEST(FantomFiles, RecordTablesOfBothGenerations)
{
    // The patch table's location field holds 00 00 01 00: 65,536 in an
    // SVD4 file (field at 56), 256 in an older one (field at 40).
    ByteArray svd4 = svdHead("SVD4", 70000);
    ByteArray older = svdHead("SVD3", 70000);
    svd4.CopyMem(56, make({ 0, 0, 1, 0 }), 0, 4);
    older.CopyMem(40, make({ 0, 0, 1, 0 }), 0, 4);
    // A table starts with its record count, then the record size at 4, and its records begin at
    // 16. Patch 1 is therefore at 65,536 + 16 + 1 x 32 = 65,616.
    SetFourIntel(svd4, 65536, 2);
    SetFourIntel(svd4, 65536 + 4, 32);
    SetFourMotorola(older, 256, 3);
    SetFourMotorola(older, 256 + 4, 20);
    EXPECT_TRUE(IsSVD4(svd4));
    EXPECT_FALSE(IsSVD4(older));
    EXPECT_EQ(GetFantomPatchCount(svd4), 2);
    EXPECT_EQ(GetFantomPatchSize(svd4), 32);
    EXPECT_EQ(GetFantomPatchLoc(svd4, 0), 65536 + 16);
    EXPECT_EQ(GetFantomPatchLoc(svd4, 1), 65536 + 16 + 32);
    EXPECT_EQ(GetFantomPatchCount(older), 3);
    EXPECT_EQ(GetFantomPatchLoc(older, 2), 256 + 16 + 40);

    // The other tables sit behind other directory entries.
    SetFourIntel(svd4, 40, 1000);
    SetFourIntel(svd4, 1000, 1);
    SetFourIntel(svd4, 1004, 8);
    SetFourMotorola(older, 264, 2000);
    SetFourMotorola(older, 2000, 4);
    SetFourMotorola(older, 2004, 10);
    SetFourIntel(svd4, 72, 3000);
    SetFourIntel(svd4, 3000, 5);
    SetFourIntel(svd4, 3004, 4);
    SetFourIntel(svd4, 232, 4000);
    SetFourIntel(svd4, 4000, 6);
    SetFourIntel(svd4, 4004, 2);
    EXPECT_EQ(GetFantomSetLoc(svd4, 0), 1016);
    EXPECT_EQ(GetFantomSetSize(svd4), 8);
    EXPECT_EQ(GetFantomSetCount(svd4), 1);
    EXPECT_EQ(GetFantomRhythmLoc(svd4, 4), 3000 + 16 + 16);
    EXPECT_EQ(GetFantomRhythmCount(svd4), 5);
    EXPECT_EQ(GetFantomRhythmSize(svd4), 4);
    EXPECT_EQ(GetFantomMultisampleLoc(svd4, 5), 4000 + 16 + 10);
    EXPECT_EQ(GetFantomMultisampleCount(svd4), 6);
    EXPECT_EQ(GetFantomMultisampleSize(svd4), 2);
    EXPECT_EQ(GetFantomMultisampleLoc(older, 3), 2000 + 16 + 30);
    EXPECT_EQ(GetFantomMultisampleSize(older), 10);
    EXPECT_EQ(GetFantomMultisampleCount(older), 4);

    // Indexes outside the count, and entries past the bytes, are refused.
    AssertRecorder asserts;
    EXPECT_EQ(GetFantomPatchLoc(svd4, 2), 0);
    EXPECT_EQ(GetFantomPatchLoc(svd4, -1), 0);
    // The larger count lets index 200 pass the count check, so only the end of the bytes can
    // refuse it: 65,552 + 200 x 32 = 71,952, past 70,000.
    SetFourIntel(svd4, 65536, 1000);
    EXPECT_EQ(GetFantomPatchLoc(svd4, 200), 0);
    EXPECT_EQ(asserts.count(), 3u);
    // A location field past the bytes reads 0, reported.
    asserts.clear();
    const ByteArray tiny = svdHead("SVD4", 8);
    EXPECT_EQ(GetFantomPatchLoc(tiny, 0), 0);
    EXPECT_GE(asserts.count("GetFantomFour"), 1u);
}

TEST(FantomFiles, PackedNames)
{
    // Seven bits per character, highest first: 83 08 is 1000001 1000010 00, which is 0x41, 0x42
    // and two spare bits.
    EXPECT_TRUE(GetFantomName(make({ 0x83, 0x08 }), 0, 2) == u"AB");
    // The second code is 0100000, a space, and trailing spaces are dropped.
    EXPECT_TRUE(GetFantomName(make({ 0x82, 0x80 }), 0, 2) == u"A");
    // Every code is a character, 0 included.
    EXPECT_TRUE(GetFantomName(make({ 0x00, 0x00, 0x83, 0x08 }), 0, 2) == std::u16string(2, u'\0'));
    EXPECT_TRUE(GetFantomName(make({ 0x00, 0x00, 0x83, 0x08 }), 2, 2) == u"AB");
    AssertRecorder asserts;
    // The second code has only one bit left, 1, and is filled up to 1000000, which is "@". The
    // name gives one report, not one per missing bit.
    EXPECT_TRUE(GetFantomName(make({ 0x83 }), 0, 2) == u"A@") << "bit 7 set, the bits past the byte 0";
    EXPECT_EQ(asserts.count("GetFantomName"), 1u);
}

} // namespace
} // namespace morvex::test
