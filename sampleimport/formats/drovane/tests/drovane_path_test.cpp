// Drovane sample-map path records built from their byte layout: the old
// counted form, the URL form of both offsets with its leading block and
// kind-2 entries, both byte orders, records cut short, and the file form
// with its window.

#include "sampleimport/formats/drovane/drovane_path.h"
#include "sampleimport/formats/drovane/tests/drovane_builder.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex {
namespace {

using test::DrovaneRecord;

// What one GetDrovanePath call gave back: its return value and its two outputs.
struct PathResult {
    int32_t end;
    std::u16string path;
    int32_t kind;
};

// Fills path and kind with marker values first, so a test can tell an output that was left alone
// ("old", 77) from one that was written. The folder handed over as the map's own ends in a
// separator.
PathResult readPath(const std::vector<uint8_t>& bytes, int32_t at, int32_t version, bool big = false)
{
    const ByteArray map = test::make(bytes);
    PathResult r { 0, u"old", 77 };
    const int32_t order = big ? 1 : 0;
    r.end = GetDrovanePath(map, at, u"C:\\Maps\\", r.path, r.kind, order, version);
    return r;
}

TEST(DrovanePath, OldCountedRecords)
{
    for (bool big : { false, true }) {
        SCOPED_TRACE(big);
        const std::vector<uint8_t> noFolder = DrovaneRecord(big).zeros(3).four(0).counted("Piano.wav").four(6).bytes;
        const PathResult piano = readPath(noFolder, 3, 500, big);
        EXPECT_EQ(piano.path, u"C:\\Maps\\Piano.wav");
        // The returned end is a position in the array, not a length: the record starts behind 3
        // padding bytes and takes 4 + 4 + 9 + 4 = 21.
        EXPECT_EQ(piano.end, 3 + 21);
        EXPECT_EQ(piano.kind, 6);
        const PathResult folder
            = readPath(DrovaneRecord(big).counted("D:\\Kit").counted("Snare.wav").four(2).bytes, 0, 400, big);
        // The stored folder has no separator at its end, so the reader has to put one in. A stored
        // folder also replaces the map's own folder, which was used for the empty one above.
        EXPECT_EQ(folder.path, u"D:\\Kit\\Snare.wav");
        EXPECT_EQ(folder.end, 4 + 6 + 4 + 9 + 4);
        const PathResult noName = readPath(DrovaneRecord(big).counted("D:\\Kit").four(0).four(1).bytes, 0, 400, big);
        // Without a name the path is empty, even though a folder is stored; the folder alone is
        // not returned.
        EXPECT_EQ(noName.path, u"");
    }
}

TEST(DrovanePath, UrlEntries)
{
    const std::string url = "file://LOCALHOST/D:/My%20Samples/a.wav";
    // The two versions lie on either side of a layout change: 6 bytes stand between the kind word
    // and the text at 600, and 7 at 622.
    for (int32_t version : { 600, 622 }) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> one = DrovaneRecord(false).url(1, version, url).four(0).bytes;
        const PathResult r = readPath(one, 0, version);
        // The scheme and the host are dropped, the slash after the host stays, and %20 becomes a
        // space.
        EXPECT_EQ(r.path, u"/D:/My Samples/a.wav");
        // The kind reported for a URL path is 4, not the entry's own kind word, which is 1 here.
        EXPECT_EQ(r.kind, 4);
        // The end points at the word that closes the list, here the 0, and does not step over it.
        EXPECT_EQ(r.end, static_cast<int32_t>(one.size() - 4));
    }
    // A kind-2 entry with a count of 3 first: the next word follows 10
    // bytes behind the text's zero byte; only the first entry sets the path.
    const std::vector<uint8_t> two
        = DrovaneRecord(true).url(2, 600, "/a/first.wav", 3).url(1, 600, "/b/second.wav").four(9).bytes;
    const PathResult r = readPath(two, 0, 600, true);
    EXPECT_EQ(r.path, u"/a/first.wav");
    // The second entry is still stepped over although it does not change the path, so the end lies
    // behind both.
    EXPECT_EQ(r.end, static_cast<int32_t>(two.size() - 4));
    // A leading block (kind 1 with a zero byte behind it) is skipped.
    const std::vector<uint8_t> lead
        = DrovaneRecord(false).four(1).zeros(4).four(5).fill(5, 0x41).url(1, 622, "x.wav").four(3).bytes;
    // The entry follows 17 bytes of leading block: 4 + 4 + 4 for its words and 5 for its content.
    // The bare file name comes back without the map's folder in front.
    EXPECT_EQ(readPath(lead, 0, 622).path, u"x.wav");
    // No entry of kind 1 or 2: kind -1, the path as it was.
    const PathResult none = readPath(DrovaneRecord(false).four(7).bytes, 0, 700);
    EXPECT_EQ(none.kind, -1);
    EXPECT_EQ(none.path, u"old");
    // The word 7 is read but not consumed, so the end equals the start. This differs from a
    // refused record, which gives -1.
    EXPECT_EQ(none.end, 0);
}

TEST(DrovanePath, RecordsRunningPastTheArrayAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t version;
    };
    // Each record breaks off or overstates a length at a different step of the reader. The large
    // values also test the arithmetic: 0x40000000 characters of two bytes are 0x80000000 bytes,
    // one more than int32_t can hold, and 0x7FFFFFFF added to a position overflows as well.
    const Case cases[] = {
        { "folder length", DrovaneRecord(false).four(1000).text("abc").bytes, 400 },
        { "negative folder length", DrovaneRecord(false).four(-8).zeros(20).bytes, 400 },
        { "name length", DrovaneRecord(false).four(0).four(0x7FFFFFF0).text("x").bytes, 400 },
        { "no kind word", DrovaneRecord(false).four(0).counted("a.wav").bytes, 400 },
        { "text without zero byte", DrovaneRecord(false).four(1).fill(6, 0x20).text("file://x").bytes, 600 },
        { "character count", DrovaneRecord(false).four(2).fill(6, 0x20).text("a").zeros(1).four(0x40000000).bytes, 600 },
        { "leading block", DrovaneRecord(false).four(1).zeros(4).four(0x7FFFFFFF).bytes, 600 },
        { "list without end", DrovaneRecord(false).url(1, 600, "a.wav").bytes, 600 },
        { "empty", {}, 600 },
    };
    for (const Case& c : cases) {
        const PathResult r = readPath(c.bytes, 0, c.version);
        EXPECT_EQ(r.end, -1) << c.what;
        // A refusal must leave both outputs as the caller had them, even when a part of the record
        // was readable.
        EXPECT_EQ(r.path, u"old") << c.what;
        EXPECT_EQ(r.kind, 77) << c.what;
    }
    // The start itself can lie outside: position 40 in an array of 12 bytes.
    EXPECT_EQ(readPath(DrovaneRecord(false).four(0).four(0).four(1).bytes, 40, 400).end, -1);
}

TEST(DrovanePath, FileWindowCoversTheEntry)
{
    zt::TempDir folder;
    DrovaneRecord entry(false);
    entry.zeros(10).four(0).counted("Kick.wav").four(3).four(2000).fill(2000, 0x11).fill(64, 0x22);
    entry.zeros(100);
    zt::writeFile(folder / "map.dmp", entry.bytes);
    const std::u16string file = test::u16(folder / "map.dmp");
    ByteArray window;
    std::u16string path;
    int32_t kind = 0;
    const int32_t order = 0, version = 400, extra = 64;
    // The record begins at file offset 10, but the result counts from the start of the window: 4 +
    // 4 + 8 + 4 = 20, not 30.
    EXPECT_EQ(GetDrovanePathFILE(file, window, 10, extra, u"C:\\M", path, kind, order, version), 20);
    EXPECT_EQ(path, u"C:\\M\\Kick.wav");
    EXPECT_EQ(kind, 3);
    // The window runs over the path record, the data size word, the 2000 data bytes and the 64
    // extra bytes. The last 100 bytes of the file stay out.
    EXPECT_EQ(window.size(), 20u + 4 + 2000 + 64);

    DrovaneRecord big(false);
    // 400 bytes follow the length of 300, so this folder would fit into the file; it is the length
    // itself that is refused. The same holds for the name length of 257 below.
    big.four(300).zeros(400);
    zt::writeFile(folder / "bad.dmp", big.bytes);
    EXPECT_EQ(GetDrovanePathFILE(test::u16(folder / "bad.dmp"), window, 0, extra, u"", path, kind, order, version),
              -1);
    // The refused call still leaves the whole short file, 4 + 400 bytes, in the window. The 2088
    // bytes of the call before are replaced, not added to.
    EXPECT_EQ(window.size(), 404u);
    DrovaneRecord longName(false);
    longName.four(0).four(257).zeros(400);
    zt::writeFile(folder / "name.dmp", longName.bytes);
    EXPECT_EQ(
        GetDrovanePathFILE(test::u16(folder / "name.dmp"), window, 0, extra, u"", path, kind, order, version), -1);
    // A data size beyond the file asks for no more than the file holds.
    DrovaneRecord huge(false);
    huge.four(0).counted("a.wav").four(1).four(0x7FFFFFF0).zeros(10);
    zt::writeFile(folder / "huge.dmp", huge.bytes);
    EXPECT_EQ(GetDrovanePathFILE(test::u16(folder / "huge.dmp"), window, 0, extra, u"", path, kind, order, version),
              17);
    // That is 17 bytes of path record, the size word and the 10 bytes present, 31 in all.
    EXPECT_EQ(window.size(), huge.bytes.size());
}

} // namespace
} // namespace morvex
