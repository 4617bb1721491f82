/*
 * Registers file paths while references are written, saves them as a table chunk and reads them
 * back, checking exact bytes as well as restored values. A WriteContext collects the paths, times
 * and values; the references themselves hold just an index. A ReadContext therefore has to be
 * filled from the table before an index can be resolved. The expected table layout is packed by
 * python, independently of the writer.
 */
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"

#include "testsupport/path_test_support.h"
#include "ser_test_support.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace {

using namespace sertest;

// Midnight of the date in microseconds since 1970, the unit of the context's time stamps; 2040
// gives 2208988800 seconds times 1000000, which needs 64 bits.
uint64_t timeOf(int year, int month, int day)
{
    namespace pt = boost::posix_time;
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return uint64_t((pt::ptime(boost::gregorian::date(year, month, day)) - epoch).total_microseconds());
}

TEST(FileTable, LayoutOfEmptyAndFilledTables)
{
    // Table 2 and 3 entries with empty paths show the value columns alone.
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    Buffer empty;
    SER::writeFileTableChunk(wc, empty);

    wc.table2 = {BPath(), BPath(), BPath(), BPath()};
    // The table stores whole seconds: kNoTime and 0 both become 0, and the last value loses 999999
    // of its extra microseconds, leaving 1000000001.
    wc.timeStamps = {SER::kNoTime, 0, timeOf(2040, 1, 1), SER::fileTimeFromSeconds(1000000000) + 1999999};
    wc.sampleValues = {5, -7, 0, 1};
    wc.table3 = {BPath(), BPath()};
    wc.extraValues = {70000, -1};
    Buffer filled;
    // Writes the body alone, without id and size, so a header is put in front by hand before
    // reading back.
    SER::writeFileTable(filled, wc);

    // After version 2 and a count of 0 for the first table come four empty paths of one zero each,
    // then four 64-bit times and four values, column by column. The third table has two empty
    // paths and 16-bit values, so 70000 is stored as 4464.
    const auto expected = zt::pythonBytes(std::vector<std::string>{
        "struct.pack('<HIHIII', 75, 14, 2, 0, 0, 0)",
        "struct.pack('<HII', 2, 0, 4) + struct.pack('<4i', 0, 0, 0, 0)"
        " + struct.pack('<4Q', 0, 0, 2208988800, 1000000001) + struct.pack('<4i', 5, -7, 0, 1)"
        " + struct.pack('<Iii', 2, 0, 0) + struct.pack('<hh', 70000 - 65536, -1)",
    });
    EXPECT_EQ(empty.bytes().size(), 20u);
    EXPECT_EQ(zt::toHex(empty.bytes()), zt::toHex(expected[0]));
    EXPECT_EQ(zt::toHex(filled.bytes()), zt::toHex(expected[1]));

    // Read back: "no time" and the epoch are both "no time"; a time after
    // 2038 survives; the extra value comes back from its low 16 bits.
    std::string chunk = filled.bytes();
    Buffer header;
    header.writeUInt16(75);
    header.writeUInt32(uint32_t(chunk.size()));
    Reader table(header.bytes() + chunk);
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    SER::readFileTableChunk(rc, table);
    EXPECT_EQ(rc.timeStamps, (std::vector<uint64_t>{SER::kNoTime, SER::kNoTime, timeOf(2040, 1, 1),
                                                   SER::fileTimeFromSeconds(1000000001)}));
    EXPECT_EQ(rc.sampleValues, (std::vector<int32_t>{5, -7, 0, 1}));
    EXPECT_EQ(rc.fileStates, (std::vector<int32_t>(4, 0)));
    EXPECT_EQ(rc.extraValues, (std::vector<int32_t>{4464, -1}));
}

TEST(FileTable, FormatVersionsOldFormAndDamagedCounts)
{
    const auto fixtures = zt::pythonBytes(std::vector<std::string>{
        "struct.pack('<HIH', 75, 2, 1)",
        "struct.pack('<HIH', 75, 2, 3)",
        "struct.pack('<HIH', 75, 2, 0)",
        // chunk 61: one table-2 entry with a time, one table-3 entry with an i32 value
        "(lambda p: struct.pack('<HI', 61, len(p)) + p)(struct.pack('<II', 0, 1) + struct.pack('<i', 0)"
        " + struct.pack('<Q', 1000) + struct.pack('<Ii', 1, 0) + struct.pack('<i', 70000))",
        "struct.pack('<HIHI', 75, 6, 2, 0xFFFFFFFF)",
        "struct.pack('<HIHII', 75, 10, 2, 0, 0x40000000)",
    });
    struct Case {
        size_t fixture;
        int code;
    };
    // For chunk 75, versions 0 and 1 count as an unexpected chunk (3), version 3 needs a newer
    // application (8), and a count with no data behind it is a read error (5). Fixture 3 is valid
    // and is read on its own below.
    for (const Case& c : std::vector<Case>{{0, 3}, {1, 8}, {2, 3}, {4, 5}, {5, 5}}) {
        Reader in(fixtures[c.fixture]);
        SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
        EXPECT_EQ(serErrorCode([&] { SER::readFileTableChunk(rc, in); }), c.code) << "fixture " << c.fixture;
        // A damaged count must not size the table before entries are read, or 0x40000000 would ask
        // for a huge allocation.
        EXPECT_LE(rc.table2.size(), 1u);
    }
    Reader old(fixtures[3]);
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    // The same function takes the older chunk 61, which has no version and no sample values and
    // keeps the extra value in 32 bits, so 70000 comes back whole.
    SER::readFileTableChunk(rc, old);
    EXPECT_TRUE(rc.sampleValues.empty());
    EXPECT_EQ(rc.fileStates.size(), 1u);
    EXPECT_EQ(rc.timeStamps, (std::vector<uint64_t>{SER::fileTimeFromSeconds(1000)}));
    EXPECT_EQ(rc.extraValues, (std::vector<int32_t>{70000}));
    // Without sample values a zone's entry cannot be resolved; no entry can.
    Reader refs(zt::fromHex("00000000ffffffff"));
    BPath path = posixPath("/x");
    uint64_t time = 0;
    int32_t value = 0, state = 0;
    // Index 0 lies inside table 2, yet fails because sampleValues is empty. Its four bytes are
    // consumed all the same, so the next call reads ffffffff.
    EXPECT_EQ(serErrorCode([&] { SER::readZoneSampleReference(refs, path, time, value, state, rc); }), 3);
    SER::readZoneSampleReference(refs, path, time, value, state, rc);
    EXPECT_TRUE(path.isEmpty());
}

TEST(FileTable, FindsTheTableBehindOtherChunksAndRestoresThePosition)
{
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    Buffer out;
    out.writeUInt16(0xBEEF); // not a chunk: the search starts behind it
    // Each chunk takes 6 header and 4 payload bytes, so the table starts at offset 2 + 2 * 10 =
    // 22.
    for (uint16_t id : {3, 40}) {
        wc.chunks().beginChunk(out, id);
        out.writeUInt32(id);
        wc.chunks().endChunk(out, id);
    }
    wc.table1 = {posixPath("/lib/a.wav")};
    SER::writeFileTableChunk(wc, out);
    Reader in(out.bytes());
    in.readUInt16();
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    SER::readFileTableChunk(rc, in);
    EXPECT_EQ(in.position(), 2);
    ASSERT_EQ(rc.table1.size(), 1u);
    EXPECT_EQ(describe(rc.table1[0]), "1:|2:lib|4:a.wav");

    // No table before the end: a read error.
    Reader none(out.bytes().substr(0, 22));
    none.readUInt16();
    EXPECT_EQ(serErrorCode([&] { SER::readFileTableChunk(rc, none); }), 5);
}

// A library folder the context finds through the path hooks.
BPath gLibrary;
BPath libraryHook(uint16_t, int32_t)
{
    return gLibrary;
}

TEST(FileTable, PathSavingModesAndTheirRoundTrip)
{
    zt::TempDir dir;
    gLibrary = posixPath(dir.path().string() + "/");
    // The hook is global and stays installed until it is cleared at the end of the test; contexts
    // built in between get their library folder from it.
    setContentLibraryFolderHook(&libraryHook);
    const std::string root = dir.path().string();
    const BPath file = posixPath(root + "/instr/x.zqi");
    const BPath sample = posixPath(root + "/samples/a.wav");
    const BPath folder = posixPath(root + "/samples/");
    const BPath outside = posixPath("/elsewhere/b.wav");
    const std::string rootDescribed = describe(posixPath(root + "/"));

    struct Case {
        int mode;
        const BPath& path;
        std::string registered; // describe() of the registered path
    };
    // Mode 0 keeps the full path, 1 is relative to the file being saved (3: steps up from instr),
    // 2 keeps the name alone and 3 starts at the library folder (11:). Two cases fall back to the
    // full path: a folder has no file name for mode 2, and /elsewhere is not below the library for
    // mode 3.
    const std::vector<Case> cases = {
        {0, sample, rootDescribed + "|2:samples|4:a.wav"},
        {1, sample, "3:|2:samples|4:a.wav"},
        {2, sample, "4:a.wav"},
        {2, folder, rootDescribed + "|2:samples"},
        {3, sample, "11:|2:samples|4:a.wav"},
        {3, outside, "1:|2:elsewhere|4:b.wav"},
    };
    for (const Case& c : cases) {
        SER::WriteContext wc(nullptr, file, 0, 7, c.mode);
        ASSERT_FALSE(wc.libraryFolder.isEmpty());
        Buffer out;
        SER::writeZoneSampleReference(out, c.path, SER::fileTimeFromSeconds(60), 9, wc);
        ASSERT_EQ(wc.table2.size(), 1u);
        EXPECT_EQ(describe(wc.table2[0]), c.registered) << "mode " << c.mode;

        // Read back beside the same file and library: the original path,
        // except for the name-only form, which lands beside the file.
        Buffer table;
        SER::writeFileTableChunk(wc, table);
        Reader in(table.bytes());
        // Mode 0 is passed whatever mode wrote the table: the reader tells the forms apart by the
        // stored path parts.
        SER::ReadContext rc(nullptr, file, 0, 7, 0);
        SER::readFileTableChunk(rc, in);
        ASSERT_EQ(rc.table2.size(), 1u);
        if (c.mode == 2 && c.path.isFile())
            EXPECT_EQ(describe(rc.table2[0]), describe(posixPath(root + "/instr/a.wav")));
        else
            EXPECT_EQ(describe(rc.table2[0]), describe(c.path)) << "mode " << c.mode;
    }
    // Mode 3 without a library folder is mode 0.
    setContentLibraryFolderHook(nullptr);
    // The hook must be cleared before this constructor runs, because the mode is settled there.
    SER::WriteContext noLibrary(nullptr, file, 0, 7, 3);
    EXPECT_EQ(noLibrary.pathMode, 0);
}

TEST(FileTable, RegistrationAndReferences)
{
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    Buffer out;
    const BPath sample = posixPath("/s/a.wav");
    // An empty path writes index -1 and registers nothing, so the next sample still gets index 0.
    SER::writeZoneSampleReference(out, BPath(), 0, 0, wc);
    SER::writeZoneSampleReference(out, sample, 0, 1, wc);
    SER::writeZoneSampleReference(out, sample, 0, 2, wc);
    SER::writeSampleReference(out, sample, wc);
    SER::writeExtraFileReferenceAsIs(out, sample, 1, wc);
    EXPECT_EQ(zt::toHex(out.bytes()), "ffffffff" "00000000" "01000000" "00000000" "00000000");
    EXPECT_EQ(wc.table2.size(), 2u); // the same file twice is two entries
    EXPECT_EQ(wc.sampleValues, (std::vector<int32_t>{1, 2}));

    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    rc.table1 = {sample};
    rc.table3 = {sample};
    rc.extraValues = {1};
    Reader refs(zt::fromHex("ffffffff" "00000000" "01000000" "00000000"));
    BPath path = sample;
    SER::readSampleReference(refs, path, rc);
    EXPECT_TRUE(path.isEmpty());
    SER::readSampleReference(refs, path, rc);
    EXPECT_EQ(path, sample);
    // Index 1 is beyond the single entry in table1. Its bytes are used up, leaving the final index
    // 0 for table3.
    EXPECT_EQ(serErrorCode([&] { SER::readSampleReference(refs, path, rc); }), 3);
    int32_t value = 0;
    SER::readExtraFileReference(refs, path, value, rc);
    EXPECT_EQ(value, 1);
}

} // namespace
