/*
 * Checks the string's values, edits, storage, formatting and stream form through its public
 * interface. Expected texts are compared through textOf, which keeps null visible, while the
 * pool's byte count shows where storage is taken and given back. The stream tests run against
 * memory storages, one writing and reading back, the other reading broken records. The formatting
 * tests concentrate on the values where a unit or a limit changes.
 */
#include "engine/text/bstring.h"

#include "engine/memory/pool_mem.h"

#include "varave/gp/memory_storage.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A std::string must not be built from a null pointer, so null gets a marker of its own that also
// differs from an empty text in failure messages.
std::string textOf(const BString& s) { return s.text() ? s.text() : "<null>"; }

} // namespace

TEST(BString, NullAndEmptyAreDifferentValues)
{
    BString none;
    BString empty("");
    BString alsoNone(static_cast<const char*>(nullptr));
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(empty.isNull());
    // Compared in both directions, because null may stand on either side of the operator.
    EXPECT_FALSE(none == empty);
    EXPECT_FALSE(empty == none);
    EXPECT_TRUE(none == alsoNone);
    EXPECT_TRUE(empty == BString(""));
    EXPECT_FALSE(BString("ab") == BString("abc"));
    EXPECT_EQ(textOf(BString('x')), "x");
}

TEST(BString, QueriesAndEdits)
{
    BString s("abcab");
    EXPECT_EQ(s.find("ab", 0), 0);
    EXPECT_EQ(s.find("ab", s.find("ab", 0)), 0) << "passing hit 0 again answers 0";
    // From 1 the search starts at byte 2, so the second "ab" at 3 is found; from 3 it starts at
    // byte 4, where only "b" is left.
    EXPECT_EQ(s.find("ab", 1), 3);
    EXPECT_EQ(s.find("ab", 3), -1);
    // The start of 41 lies past the five bytes and must be refused before any memory is searched.
    EXPECT_EQ(s.find("ab", 40), -1);
    EXPECT_EQ(BString().find("ab", 0), -1);

    EXPECT_EQ(BString("abc").charAt(-1), 'c');
    EXPECT_EQ(BString("abc").charAt(1), 'b');
    EXPECT_EQ(BString("").charAt(-1), 0);
    EXPECT_EQ(BString().charAt(0), 0);

    EXPECT_EQ(textOf(s.left(2)), "ab");
    EXPECT_EQ(textOf(s.right(3)), "cab");
    EXPECT_TRUE(BString().left(2).isNull());
    EXPECT_TRUE(BString().right(2).isNull());
    EXPECT_EQ(textOf(BString::concat(BString("ab"), BString("cd"))), "abcd");

    EXPECT_TRUE(BString::contains(BString("Grand Piano"), BString("PIANO"), false));
    EXPECT_FALSE(BString::contains(BString("Grand Piano"), BString("PIANO"), true));
    EXPECT_TRUE(BString::contains(BString("Grand Piano"), BString("Pia"), true));

    // The tab checks that all white space is replaced, not just the space character. The dots must
    // survive this step and go only in the next.
    BString name("a b\tc.d.e");
    name.spacesToUnderscores();
    EXPECT_EQ(textOf(name), "a_b_c.d.e");
    name.removeDots();
    EXPECT_EQ(textOf(name), "a_b_cde");

    BString joined;
    joined.append(static_cast<const char*>(nullptr));
    EXPECT_TRUE(joined.isNull());
    joined.append("ab");
    // Appending a null string must leave "ab" alone; the "cd" after it would expose any change.
    joined.append(BString());
    joined.append(BString("cd"));
    // The source is the target itself, so its bytes have to stay valid until the doubled text is
    // complete.
    joined.append(joined);
    EXPECT_EQ(textOf(joined), "abcdabcd");
    // The pointer leads into the storage being replaced; this works only because the new copy is
    // made before the old text is freed.
    joined = joined.text() + 4; // from its own bytes
    EXPECT_EQ(textOf(joined), "abcd");
    const BString& same = joined; // self-assignment, past clang's warning
    joined = same;
    EXPECT_EQ(textOf(joined), "abcd");
}

TEST(BString, PoolHeldTextGoesBackToItsPool)
{
    // The pool is declared outside the inner block so that it outlives the strings that give their
    // storage back to it.
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.setPageSize(4096);
    ASSERT_TRUE(pool.addPage());
    {
        BString name;
        name.setPool(&pool);
        name = "Strings";
        // Seven characters plus the terminator. After the append it is 16 + 1 = 17, which also
        // shows that the first 8 bytes were returned.
        EXPECT_EQ(pool.bytesInUse(), 8u);
        name.append(" Ensemble");
        EXPECT_EQ(textOf(name), "Strings Ensemble");
        EXPECT_EQ(pool.bytesInUse(), 17u);
        BString copy(name);
        EXPECT_EQ(copy.pool(), nullptr) << "copies are heap-held";
        BString other;
        other.setPool(&pool);
        other = copy;
        // Two pool-held texts of 17 bytes each; the heap-held copy between them adds nothing.
        EXPECT_EQ(pool.bytesInUse(), 34u);
        other.format("%s %d", "Layer", 2);
        EXPECT_EQ(textOf(other), "Layer 2");
        // "Layer 2" takes 8 bytes in place of 17, so 17 + 8 = 25 remain in use.
        EXPECT_EQ(pool.bytesInUse(), 25u);
    }
    EXPECT_EQ(pool.bytesInUse(), 0u);

    // A full pool leaves a new text null and an append without effect.
    pool.setFixed(true);
    // 3900 of the 4096 bytes are taken, leaving at most 196: enough for "ab" and its terminator,
    // too little for 501 bytes.
    void* filler = pool.alloc(3900);
    ASSERT_NE(filler, nullptr);
    BString small;
    small.setPool(&pool);
    small = "ab";
    ASSERT_EQ(textOf(small), "ab");
    BString big;
    big.setPool(&pool);
    big = std::string(500, 'x').c_str();
    EXPECT_TRUE(big.isNull());
    // Unlike the assignment to big, a failed append must keep the text that was there.
    small.append(std::string(500, 'y').c_str());
    EXPECT_EQ(textOf(small), "ab");
    pool.free(filler);
}

TEST(BString, Formatters)
{
    // The pairs sit on both sides of each threshold: 1024, 524288 and 536870912 still use the
    // smaller unit, one byte more uses the next.
    const struct {
        double bytes;
        bool noGigabytes;
        const char* expected;
    } sizes[] = {{1024, false, "1024"},         {1025, false, "1.00 kB"},
                 {524288, false, "512.00 kB"},  {524289, false, "0.50 MB"},
                 {536870912, false, "512.00 MB"}, {536870913, false, "0.50 GB"},
                 {536870913, true, "512.00 MB"}, {0, false, "0"},
                 {629145600, false, "0.59 GB"},  {614400, false, "0.59 MB"}};
    BString s;
    for (const auto& c : sizes) {
        s.formatByteSize(c.bytes, c.noGigabytes);
        EXPECT_EQ(textOf(s), c.expected) << c.bytes;
        // The free function takes an integer count and has to agree with the member for every row.
        EXPECT_EQ(formatByteCount(std::uint64_t(c.bytes), c.noGigabytes), c.expected) << c.bytes;
    }
    // 5 times 2^40 bytes is 5 times 1024 GB; larger counts stay in GB, as there is no greater
    // unit.
    EXPECT_EQ(formatByteCount(std::uint64_t(5) << 40, false), "5120.00 GB");

    // 0.5 and 59.5 fall in the plain seconds range. 3725 seconds are 62 whole minutes, or 3720
    // seconds, with 5.0 left over.
    const struct {
        float seconds;
        const char* expected;
    } times[] = {{0.25f, "250.0ms"}, {0.5f, "0.50s"}, {59.5f, "59.50s"}, {75.0f, "1m15.0s"},
                 {-2.0f, "-2000.0ms"}, {3725.0f, "62m5.0s"}};
    for (const auto& c : times) {
        s.formatSeconds(c.seconds);
        EXPECT_EQ(textOf(s), c.expected) << c.seconds;
    }

    // 1500 is scaled to 1.5 and padded to five columns before the k. -1500 lies below 1, so it is
    // neither scaled nor shortened.
    const struct {
        float x;
        const char* expected;
    } thousands[] = {{1500.0f, "  1.5k"}, {12.34f, " 12.3"}, {0.5f, " 0.50"}, {1.0f, "  1.0"}, {-1500.0f, "-1500.00"}};
    for (const auto& c : thousands) {
        s.formatThousands(c.x);
        EXPECT_EQ(textOf(s), c.expected) << c.x;
        s.formatAutoRange(c.x);
        EXPECT_EQ(textOf(s), c.expected) << c.x;
    }
}

TEST(BString, FormatKeepsAtMost131071Characters)
{
    startStringFormatting();
    const std::string big(200000, 'q');
    BString s;
    // The full result would have 200001 characters, so the cut removes the exclamation mark and
    // the last 68929 letters.
    s.format("%s!", big.c_str());
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(s.length(), 131071u);
    EXPECT_EQ(std::string(s.text()), big.substr(0, 131071));
    stopStringFormatting();
    s.format("%03d", 7); // sets itself up again
    EXPECT_EQ(textOf(s), "007");
}

TEST(BString, StreamForm)
{
    // Layout: a little-endian signed 32-bit length, -1 without text, then
    // the bytes without terminator.
    const struct {
        const char* text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{nullptr, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {"", {0, 0, 0, 0}},
                 {"Pad", {3, 0, 0, 0, 'P', 'a', 'd'}}};
    for (const auto& c : cases) {
        QV::GP::MemoryStorage storage;
        ASSERT_TRUE(storage.open(QV::GP::kModeReadWrite, 16, 1.0f));
        QV::GP::Stream stream(&storage);
        BString(c.text).write(stream);
        // The position proves that exactly the expected bytes were written, with no terminator
        // after them.
        ASSERT_EQ(storage.position(), std::int64_t(c.bytes.size()));
        EXPECT_EQ(std::vector<std::uint8_t>(storage.data(), storage.data() + c.bytes.size()), c.bytes);

        storage.seek(0, 0);
        // Starting from an old text shows that read replaces it, and for the -1 record that it
        // really ends as null.
        BString back("old");
        back.read(stream);
        EXPECT_EQ(back.isNull(), c.text == nullptr);
        if (c.text) {
            EXPECT_EQ(textOf(back), c.text);
        }
        // A null record is a valid value and must not leave the storage in error.
        EXPECT_TRUE(storage.canTransfer());
    }
}

TEST(BString, ShortOrDamagedRecordsLeaveNoText)
{
    const std::vector<std::vector<std::uint8_t>> records = {
        {5, 0, 0, 0, 'a', 'b'},          // two of five bytes
        {0xFF, 0xFF, 0xFF, 0x7F, 'a'},   // a length of 2 GiB over one byte
        {3, 0},                          // the length itself cut short
    };
    // Each record is copied out of the const list, so data() gives a pointer to bytes that are not
    // const.
    for (auto record : records) {
        QV::GP::MemoryStorage storage;
        ASSERT_TRUE(storage.openExternal(QV::GP::kModeRead, record.data(), record.size()));
        QV::GP::Stream stream(&storage);
        BString s("old");
        s.read(stream);
        EXPECT_TRUE(s.isNull());
        // The null result alone would look like a valid -1 record; the error state tells the two
        // apart.
        EXPECT_EQ(storage.state(), QV::GP::kStateError);
    }
}

TEST(BString, NumberTextAndCodePage)
{
    // Both spaces go, the comma becomes a dot and K is lowered.
    EXPECT_EQ(normalizeNumberText(" 1,5 K"), "1.5k");
    EXPECT_EQ(normalizeNumberText("-3E2\t"), "-3e2");
    EXPECT_EQ(normalizeNumberText(std::string(600, '9').c_str()).size(), 511u);
    // Two calls never share a result.
    const std::string a = normalizeNumberText("1");
    const std::string b = normalizeNumberText("2");
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "2");

    std::string utf8;
    // Byte 0x80 is the euro sign in Windows-1252 but a control code in Latin-1, so it tells the
    // two code pages apart.
    ansiToUtf8(utf8, "caf\xE9 \x80");
    EXPECT_EQ(utf8, "caf\xC3\xA9 \xE2\x82\xAC");
    // The output still holds the previous result, so this also checks that it is cleared.
    ansiToUtf8(utf8, "");
    EXPECT_EQ(utf8, "");
}
