// The GigaStudio file reader on files laid out by make_giga.py: versions 2
// and 3, a split set, names checked against gigdump's listing, and files
// that lack what the reader needs.

#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/tests/giga_test_support.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/text_helpers.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

using gigatest::GigaFiles;
using gigatest::u16;

// Runs the reader's calls on generated .gig files and on byte tables built in memory, then checks
// what they return and what they leave in their reference arguments. A test first takes a file's
// basics (slot count, pointer table, pool position) and feeds those values to the sample lookup,
// which gives a file position. Reading the bytes at that position shows whether a wave with the
// right name lies there. In a split set the index, current path, table, pool and length change
// together when the lookup moves to another file, so one set of variables is carried through the
// calls. The struct keeps the reader's success flag beside the values it filled in.
struct Basics : GigaBasics {
    bool ok = false;
};

Basics basics(const std::u16string& path)
{
    Basics b;
    b.ok = GetGigaFileBasics(path, b);
    return b;
}

// The 12 bytes at a file position as text ("LIST" size "wave").
std::string headAt(const std::u16string& path, int64_t position)
{
    // Only 12 bytes are loaded, enough for the id, the size and the list type.
    ByteArray head;
    LoadFile(path, head, position, 12);
    // Bytes 4 to 7, the size, are left out, so a wave list gives "LIST/wave" whatever its length.
    return std::string(head.data(), head.data() + head.size()).substr(0, 4) + "/"
        + std::string(head.data() + 8, head.data() + std::min<uint64_t>(head.size(), 12));
}

std::string nameAt(const std::u16string& path, int64_t position)
{
    ByteArray head;
    // The name has to lie within the first 128 bytes of the wave. The search starts at 12, behind
    // the list's own header, and a wave without INAM gives an empty string.
    LoadFile(path, head, position, 128);
    const int64_t inam = FindTag(head, u"INAM", 12);
    return inam > 0 ? NarrowText(GetStringFromByteArray(head, inam + 8, GetFourIntel(head, inam + 4))) : "";
}

TEST_F(GigaFiles, VersionsGiveSlotsEntriesAndTheirOwnPool)
{
    struct Case {
        const char* file;
        int32_t slots;
        int32_t entrySize;
        bool giga3;
    };
    // An older file has five slots and 4-byte pointer entries, a version-3 one eight slots and
    // 8-byte entries.
    for (const Case& c : { Case { "v2.gig", 5, 4, false }, Case { "v3.gig", 8, 8, true } }) {
        SCOPED_TRACE(c.file);
        const std::u16string gig = path(c.file);
        const Basics b = basics(gig);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.slotCount, c.slots);
        EXPECT_EQ(b.instrumentCount, 2);
        EXPECT_EQ(b.sampleCount, 2);
        EXPECT_EQ(b.wavePoolPath, gig);
        // The table image includes its 16 bytes of header before the entries, so two entries make
        // 24 bytes in v2.gig and 32 in v3.gig.
        EXPECT_EQ(b.pointerTable.size(), 16u + 2u * static_cast<uint32_t>(c.entrySize));
        EXPECT_EQ(IsGiga3(gig), c.giga3);
        const int32_t entrySize = b.entrySize();
        const int32_t entryOffset = b.entryOffset();
        EXPECT_EQ(entrySize, c.entrySize);
        // The pool offset is the last four bytes of an entry: at 0 in a 4-byte entry, at 4 in an
        // 8-byte one, where the file number comes first.
        EXPECT_EQ(entryOffset, c.entrySize - 4);

        // Without xfil the list is empty and the .gig is the only file.
        GigaTextList files { u"stale" };
        // The list starts with an old element, so an empty list afterwards shows that the call
        // clears it and does not just leave it alone.
        EXPECT_EQ(GetGigaSplitFilePaths(gig, files, 12), gig);
        EXPECT_TRUE(files.empty());

        FileHandle handle = OpenFileXKWLarge(gig);
        int32_t index = 0;
        std::u16string current = gig;
        ByteArray table = b.pointerTable;
        int64_t tablePosition = b.pointerTablePosition;
        int64_t poolStart = b.wavePoolStart;
        int64_t poolSize = 0;
        int64_t length = 0;
        const FileHandle opened = handle;
        for (int32_t i = 0; i < 2; ++i) {
            const int64_t at = GetGigaSamplePtr(handle, i, entrySize, entryOffset, index, current, files, table,
                                                tablePosition, poolStart, poolSize, length);
            EXPECT_EQ(headAt(gig, at), "LIST/wave");
            EXPECT_EQ(nameAt(gig, at), i == 0 ? "s1" : "s2");
        }
        EXPECT_EQ(handle, opened); // never switched files
        EXPECT_EQ(index, 0);
        // Two samples have the numbers 0 and 1, so 2 is the first number past the table and must
        // give -1, not a position computed from bytes behind the entries.
        EXPECT_EQ(GetGigaSamplePtr(handle, 2, entrySize, entryOffset, index, current, files, table, tablePosition,
                                   poolStart, poolSize, length),
                  -1);
        CloseFileHandle(handle);
    }
}

TEST_F(GigaFiles, NamesMatchGigdump)
{
    for (const char* file : { "v2.gig", "v3.gig" }) {
        SCOPED_TRACE(file);
        std::string expected;
        // The order of the keys is the order of the sections in the names text: instruments,
        // groups, samples. Each name ends in a bar and each section in one more, hence
        // "A|B||G||s1|s2||".
        for (const char* key : { "    Instrument ", "        Name: \"", "    Sample " }) {
            for (const std::string& line : gigatest::dumpLines(folder(), file, key))
                expected += gigatest::quoted(line) + "|";
            expected += "|";
        }
        EXPECT_EQ(expected, "A|B||G||s1|s2||");

        ByteArray instruments;
        int32_t count = 0;
        int64_t position = 0;
        std::u16string names;
        GigaTextList a;
        GigaTextList g;
        GigaTextList s;
        // False is the normal result here: it says that no name is long, not that reading failed.
        // The value 7 asks for all three sections.
        EXPECT_FALSE(GetGigaNames(path(file), instruments, count, position, names, a, g, s, 7));
        EXPECT_EQ(NarrowText(names), expected);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(s, (GigaTextList { u"s1", u"s2" }));
        // The value 4 asks for the samples alone. The same variables are used again, so the result
        // also shows that a call replaces the text of the one before.
        EXPECT_FALSE(GetGigaNames(path(file), instruments, count, position, names, a, g, s, 4));
        EXPECT_EQ(names, u"s1|s2||");
        // With no section asked for, the text and all three lists must come back empty although
        // the earlier calls had filled them.
        EXPECT_FALSE(GetGigaNames(path(file), instruments, count, position, names, a, g, s, 0));
        EXPECT_TRUE(names.empty() && a.empty() && g.empty() && s.empty());
    }
}

TEST_F(GigaFiles, ANameOf28CharactersIsLong)
{
    // The two files sit on either side of the limit: 27 characters give false, 28 give true, and
    // the name itself is returned whole in both cases.
    for (const auto& [file, isLong] : { std::pair { "name27.gig", false }, std::pair { "name28.gig", true } }) {
        ByteArray instruments;
        int32_t count = 0;
        int64_t position = 0;
        std::u16string names;
        GigaTextList a;
        GigaTextList g;
        GigaTextList s;
        EXPECT_EQ(GetGigaNames(path(file), instruments, count, position, names, a, g, s, 7), isLong) << file;
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].size(), isLong ? 28u : 27u);
    }
}

TEST_F(GigaFiles, SplitSetSwitchesToTheFileOfTheEntry)
{
    const std::u16string gig = path("set.gig");
    GigaTextList files;
    // For a split set the returned path is empty and the list holds the files, the .gig first. A
    // file number in a pointer entry is an index into this list, so the order matters.
    EXPECT_TRUE(GetGigaSplitFilePaths(gig, files, 12).empty());
    EXPECT_EQ(files, (GigaTextList { gig, path("set.gx01"), path("set.gx02") }));

    // The set's wave pool lies in its first extension file.
    const Basics b = basics(gig);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.wavePoolPath, path("set.gx01"));

    std::u16string current;
    int32_t index = -1;
    ByteArray table;
    int64_t poolStart = 0;
    int64_t poolSize = 0;
    int64_t length = 0;
    // Starting from index -1 and an empty path, this call sets the state to file 0, the .gig
    // itself, before the lookup has to move away from it.
    GetGigaSplitFiles(gig, current, files, index, table, poolStart, poolSize, length);
    EXPECT_EQ(current, gig);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(length, FileLen(gig));

    FileHandle handle = OpenFileXKWLarge(gig);
    int64_t tablePosition = 0;
    // Entry 2 names file 2, so the lookup must leave the .gig for the .gx02 and update index,
    // path, length, table position and pool start together. An offset added to another file's pool
    // start would miss the wave.
    const int64_t at = GetGigaSamplePtr(handle, 2, 8, 4, index, current, files, table, tablePosition, poolStart,
                                        poolSize, length);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(current, path("set.gx02"));
    EXPECT_EQ(length, FileLen(path("set.gx02")));
    // The .gx02's own pointer table and pool: its offset lies behind a filler
    // wave of that file's pool.
    EXPECT_EQ(tablePosition, FindTag(path("set.gx02"), u"ptbl", 12));
    EXPECT_EQ(poolStart, FindTag(path("set.gx02"), u"wvpl", 12) + 12);
    EXPECT_EQ(headAt(current, at), "LIST/wave");
    EXPECT_EQ(nameAt(current, at), "s2");
    ByteArray own;
    LoadFile(path("set.gx02"), own, tablePosition, 40);
    // Entry 2 starts at 16 + 2 * 8 = 32 and its offset at 36, the last four of the 40 bytes
    // loaded. Added to the pool start of the same file, it must give the position returned.
    EXPECT_EQ(at, GetFourIntel(own, 16 + 2 * 8 + 4) + poolStart);

    // A file number the list does not hold is refused.
    SetFourIntel(table, 16, 3);
    EXPECT_EQ(GetGigaSamplePtr(handle, 0, 8, 4, index, current, files, table, tablePosition, poolStart, poolSize,
                               length),
              -1);
    EXPECT_EQ(current, path("set.gx02"));
    CloseFileHandle(handle);

    ByteArray instruments;
    int32_t count = 0;
    int64_t position = 0;
    std::u16string names;
    GigaTextList a;
    GigaTextList g;
    GigaTextList s;
    // The names come in table order although the last sample lies in a different file from the
    // .gig, so the walk over the samples has to switch files too.
    GetGigaNames(gig, instruments, count, position, names, a, g, s, 4);
    EXPECT_EQ(names, u"s0|s1|s2||");
}

// A copy of v3.gig with one chunk id or list type replaced, or cut short.
std::u16string damaged(const std::string& from, const std::string& to, size_t cut = 0)
{
    std::vector<uint8_t> bytes = zt::readFile(GigaFiles::folder() / "v3.gig");
    if (!from.empty()) {
        const std::string text(bytes.begin(), bytes.end());
        // The first match is overwritten in place. The callers pass ids of equal length, so sizes
        // and offsets in the rest of the file stay true and only the lookup of that one id fails.
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos);
        std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (cut > 0)
        bytes.resize(cut);
    // The name holds the new id and the length, which keeps the copies of one test run apart.
    const auto out = GigaFiles::folder() / ("damaged-" + to + std::to_string(cut) + ".gig");
    zt::writeFile(out, bytes);
    return u16(out);
}

TEST_F(GigaFiles, MissingChunksFailInsteadOfReadingTheStart)
{
    struct Case {
        const char* from;
        const char* to;
        bool basicsFail;
    };
    // Without its instrument list a file still has valid basics, as those need only the version,
    // the pointer table and the pool; reading the names fails in all four cases.
    for (const Case& c : { Case { "3gri", "3grx", true }, Case { "ptbl", "ptbx", true },
                           Case { "wvpl", "wvpx", true }, Case { "lins", "linx", false } }) {
        SCOPED_TRACE(c.to);
        const std::u16string gig = damaged(c.from, c.to);
        EXPECT_EQ(basics(gig).ok, !c.basicsFail);
        ByteArray instruments;
        int32_t count = 0;
        int64_t position = 0;
        std::u16string names;
        GigaTextList a;
        GigaTextList g;
        GigaTextList s;
        EXPECT_FALSE(GetGigaNames(gig, instruments, count, position, names, a, g, s, 7));
        // False alone would not prove a failure, since it is also the answer for short names. The
        // empty text and lists do.
        EXPECT_TRUE(names.empty() && a.empty() && g.empty() && s.empty());
    }
    // A file cut inside its wave pool: the pool no longer fits the file.
    const std::u16string cut = damaged("", "", zt::readFile(folder() / "v3.gig").size() - 3000);
    EXPECT_FALSE(basics(cut).ok);
    EXPECT_FALSE(basics(u16(folder() / "absent.gig")).ok);
}

TEST(GigaChunks, PointerEntriesAreAsLongAsTheTableSays)
{
    // A "ptbl" image: chunk size, header size 8, count, then the entries.
    // Version-3 files come with 4-byte entries too (as libgig writes them),
    // and an older file with 8-byte ones is read as its bytes say.
    struct Case {
        int32_t slots;
        uint32_t count;
        uint32_t entryBytes;
        bool fits;
        int32_t size, offset;
    };
    // The entry length is the entry bytes divided by the count: 12 / 3 = 4 and 24 / 3 = 8. An
    // empty table gives nothing to divide, so the slot count decides, 8 bytes for version 3 and 4
    // for older files. With 18 / 3 = 6, or 20 bytes that three entries cannot share evenly, the
    // table is refused and both results are 0.
    const Case cases[] = {
        { kGigaSlotsVersion3, 3, 12, true, 4, 0 }, { kGigaSlotsVersion3, 3, 24, true, 8, 4 },
        { kGigaSlotsOlder, 2, 16, true, 8, 4 },    { kGigaSlotsOlder, 2, 8, true, 4, 0 },
        { kGigaSlotsVersion3, 0, 0, true, 8, 4 },  { kGigaSlotsOlder, 0, 0, true, 4, 0 },
        { kGigaSlotsVersion3, 3, 18, false, 0, 0 }, { kGigaSlotsVersion3, 3, 20, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries in " + std::to_string(c.entryBytes) + " bytes");
        ByteArray table;
        table.Allocate(16 + c.entryBytes);
        table.CopyString(0, "ptbl", 4);
        // The chunk size counts the header size and count fields, 8 bytes, along with the entries,
        // but not the id and the size field.
        SetFourIntel(table, 4, int32_t(8 + c.entryBytes));
        SetFourIntel(table, 8, 8);
        SetFourIntel(table, 12, int32_t(c.count));
        int32_t size = 0;
        int32_t offset = 0;
        EXPECT_EQ(GigaPointerEntryLayout(table, c.slots, size, offset), c.fits);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST(GigaChunks, SkipChunksAddsSizesWithoutPadding)
{
    ByteArray bytes;
    bytes.Allocate(40);
    SetFourIntel(bytes, 4, 3); // an odd size: the next chunk starts at 11
    // The second chunk starts at 11, so its size field is at 11 + 4 = 15.
    SetFourIntel(bytes, 15, 5);
    EXPECT_EQ(SkipChunks(bytes, 0, 0), 0);
    EXPECT_EQ(SkipChunks(bytes, 7, 0), 7);
    EXPECT_EQ(SkipChunks(bytes, 0, 1), 11);
    // Each step adds 8 bytes of id and size plus the stated size: 0 + 8 + 3 = 11, then 11 + 8 + 5
    // = 24. Rounding odd sizes up, as RIFF padding does, would give 12 and read the second size
    // from the wrong bytes.
    EXPECT_EQ(SkipChunks(bytes, 0, 2), 24);
}

} // namespace
} // namespace morvex
