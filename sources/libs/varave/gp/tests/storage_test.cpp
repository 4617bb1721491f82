/*
 * Exercises storage classes that share one model: a byte position plus a state of closed, ok, end
 * or error. Memory and resource storages work directly on a block of bytes, a range storage shows
 * a window of an inner storage and moves that inner storage's position, and a multi-part storage
 * chains parts into one address space. Reads and writes return the bytes really moved, and the
 * state tells whether a request was cut short. An error blocks further transfer until a seek from
 * a fixed point succeeds, so many tests seek before going on.
 */
#include "varave/gp/memory_storage.h"
#include "varave/gp/storage.h"

#include "platform/resources/resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace QV::GP;

TEST(MemoryStorage, GrowsByCapacityTimesFactor)
{
    MemoryStorage m;
    // A full buffer grows by its capacity times the factor, with the fraction dropped: 4 + 6 = 10,
    // 10 + 15 = 25, 25 + 37 = 62. Thirty one-byte writes meet these steps at bytes 5, 11 and 26.
    ASSERT_TRUE(m.open(kModeReadWrite, 4, 1.5f));
    const uint8_t byte = 7;
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(m.write(&byte, 1), 1u);
        if (capacities.empty() || capacities.back() != m.capacity())
            capacities.push_back(m.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{4, 10, 25, 62}));
    EXPECT_EQ(m.state(), kStateOk);
    EXPECT_EQ(m.position(), 30);

    MemoryStorage big;
    // One byte more than the capacity triggers a whole step: 128 + 128 * 70 = 9088.
    ASSERT_TRUE(big.open(kModeWrite, 128, 70.0f));
    std::vector<uint8_t> data(129, 1);
    EXPECT_EQ(big.write(data.data(), data.size()), 129u);
    EXPECT_EQ(big.capacity(), 9088u);
}

TEST(MemoryStorage, GrowthKeepsWrittenBytesAndCannotGrowFromZero)
{
    MemoryStorage m;
    // One growth step gives 2 + 4 = 6 bytes, still short of the 10 written in a single call, so a
    // write must be able to grow beyond one step and carry the old contents along.
    ASSERT_TRUE(m.open(kModeReadWrite, 2, 2.0f));
    const char text[] = "abcdefghij";
    EXPECT_EQ(m.write(text, 10), 10u);
    m.seek(0, kSeekStart);
    char back[10] = {};
    EXPECT_EQ(m.read(back, 10), 10u);
    EXPECT_EQ(std::memcmp(back, text, 10), 0);

    MemoryStorage empty;
    // Zero times any factor stays zero, so the buffer can never grow: the write stores nothing and
    // ends in the error state instead of looping.
    ASSERT_TRUE(empty.open(kModeWrite, 0, 2.0f));
    EXPECT_EQ(empty.write(text, 3), 0u);
    EXPECT_EQ(empty.state(), kStateError);
}

TEST(MemoryStorage, ExternalBufferCutsWriteAtItsEnd)
{
    std::array<uint8_t, 10> buffer{};
    MemoryStorage m;
    ASSERT_TRUE(m.openExternal(kModeWrite, buffer.data(), buffer.size()));
    // From position 4 only 6 of the 8 bytes fit. The part that fits is still stored, in bytes 4 to
    // 9, and the error state reports the cut.
    m.seek(4, kSeekStart);
    std::vector<uint8_t> data(8, 0xAB);
    EXPECT_EQ(m.write(data.data(), data.size()), 6u);
    EXPECT_EQ(m.state(), kStateError);
    EXPECT_EQ(buffer[9], 0xAB);
    EXPECT_EQ(buffer[3], 0);
    // State 3 sticks for I/O until a successful seek.
    EXPECT_EQ(m.write(data.data(), 1), 0u);
    m.seek(1, kSeekCurrent); // relative seek ignored in state 3
    EXPECT_EQ(m.state(), kStateError);
    m.seek(0, kSeekStart);
    EXPECT_EQ(m.state(), kStateOk);
}

TEST(MemoryStorage, SeekReadAndStates)
{
    std::array<uint8_t, 10> buffer{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryStorage m;
    EXPECT_EQ(m.position(), -1);
    m.seek(3, kSeekStart); // closed: nothing happens
    EXPECT_EQ(m.state(), kStateClosed);

    ASSERT_TRUE(m.openExternal(kModeRead, buffer.data(), buffer.size()));
    // The position just behind the last byte is a valid target and gives the end state. One
    // further, at 11, the seek is refused and the position stays where it was.
    m.seek(10, kSeekStart);
    EXPECT_EQ(m.state(), kStateEnd);
    EXPECT_EQ(m.position(), 10);
    m.seek(11, kSeekStart);
    EXPECT_EQ(m.state(), kStateError);
    EXPECT_EQ(m.position(), 10);
    // Here an offset from the end is signed, so -3 lands on byte 7. The range and multi-part
    // storages below count backwards with positive offsets instead.
    m.seek(-3, kSeekEnd);
    EXPECT_EQ(m.state(), kStateOk);
    uint8_t out[3];
    EXPECT_EQ(m.read(out, 3), 3u); // reaching the end: state 2, still usable
    EXPECT_EQ(m.state(), kStateEnd);
    EXPECT_EQ(out[0], 7);
    // The end state, unlike the error state, accepts a relative seek: 10 - 2 = 8, which leaves two
    // bytes for a read of five.
    m.seek(-2, kSeekCurrent);
    EXPECT_EQ(m.read(out, 5), 2u);
    EXPECT_EQ(m.state(), kStateError);
    EXPECT_EQ(m.tell(), 10);
}

TEST(MemoryStorage, ReserveDirectFreezesTheBuffer)
{
    MemoryStorage m;
    ASSERT_TRUE(m.open(kModeReadWrite, 4, 2.0f));
    // The reserved pointer goes straight into the buffer, so the buffer must not be reallocated
    // while it is in use. Growth stays off until releaseDirect, and the position does not move.
    uint8_t* direct = m.reserveDirect(20);
    ASSERT_NE(direct, nullptr);
    EXPECT_GE(m.capacity(), 20u);
    EXPECT_EQ(m.position(), 0);
    std::memset(direct, 0x5A, 20);
    // One byte more than the capacity cannot fit without growth, whatever capacity the reservation
    // chose.
    std::vector<uint8_t> more(m.capacity() + 1, 1);
    EXPECT_LT(m.write(more.data(), more.size()), more.size()); // fixed: no growth
    EXPECT_EQ(m.state(), kStateError);
    m.releaseDirect();
    // The failed write left the error state behind, so releasing alone is not enough: the absolute
    // seek makes the storage writable again.
    m.seek(0, kSeekStart);
    EXPECT_EQ(m.write(more.data(), more.size()), more.size());
}

TEST(ResourceStorage, ReadsAViewAndRefusesWrites)
{
    static const char kBytes[] = "resource";
    ResourceStorage r;
    EXPECT_FALSE(r.openMemory(nullptr, 4));
    ASSERT_TRUE(r.openMemory(kBytes, 8));
    char out[8];
    EXPECT_EQ(r.read(out, 8), 8u);
    EXPECT_EQ(std::string(out, 8), "resource");
    EXPECT_EQ(r.state(), kStateEnd);
    EXPECT_EQ(r.write("x", 1), 0u);
    EXPECT_EQ(r.state(), kStateError);
    // The refused write set the error state, yet the resource remains open and an absolute seek
    // makes it usable again.
    r.seek(2, kSeekStart);
    EXPECT_EQ(r.state(), kStateOk);
    EXPECT_EQ(r.position(), 2);
    r.close();
    EXPECT_EQ(r.position(), -1);
}

TEST(ResourceStorage, OpensResourcesOfAModuleByNameAndNumber)
{
    static const char kText[] = "catalogue";
    static const char kPicture[] = "\x89PNG";
    platform::ResourceModule module("storage-test");
    module.add("TEXT", "Hello", std::as_bytes(std::span(kText, 9)));
    module.add("PICTURE", uint16_t(101), std::as_bytes(std::span(kPicture, 4)));

    ResourceStorage r;
    // Names and types are matched without regard to case: "hello" finds "Hello" and "text" finds
    // "TEXT".
    ASSERT_TRUE(r.openResource(&module, "hello", "text"));
    char out[16] = {};
    EXPECT_EQ(r.read(out, sizeof out), 9u);
    EXPECT_EQ(std::string(out, 9), "catalogue");
    ASSERT_TRUE(r.openResource(&module, uint16_t(101), "PICTURE"));
    EXPECT_EQ(r.read(out, 4), 4u);
    EXPECT_EQ(r.state(), kStateEnd);
    // A failed open does not leave the previously opened picture in place; the storage ends up
    // closed.
    EXPECT_FALSE(r.openResource(&module, uint16_t(102), "PICTURE"));
    EXPECT_EQ(r.state(), kStateClosed);
    EXPECT_FALSE(r.openResource(&module, "101", "PICTURE")); // a name never matches a number
}

// Window of 50 bytes starting at byte 100 of a 300-byte block. Up to offset 255 each byte equals
// its offset, so a value read shows where in the inner storage it came from.
class RangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data.resize(300);
        std::iota(data.begin(), data.end(), uint8_t(0));
        inner = new MemoryStorage;
        inner->openExternal(kModeRead, data.data(), data.size());
        // The inner storage has to stand inside the window before open, otherwise open fails.
        inner->seek(100, kSeekStart);
        // The fixture has no delete for the inner storage and passes true here; the test that
        // keeps its inner storage on the stack passes false.
        ASSERT_TRUE(range.open(100, 50, inner, true));
    }
    std::vector<uint8_t> data;
    MemoryStorage* inner = nullptr;
    RangeLimitingStorage range;
};

TEST_F(RangeTest, SeeksFromTheEndOfTheWindow)
{
    range.seek(0, kSeekEnd);
    EXPECT_EQ(inner->position(), 150);
    EXPECT_EQ(range.position(), 50);
    EXPECT_EQ(range.state(), kStateEnd);
    // Offsets from the end count backwards: 150 - 10 = 140. An offset of 60 would land before the
    // start of the 50-byte window and is an error.
    range.seek(10, kSeekEnd);
    EXPECT_EQ(inner->position(), 140);
    EXPECT_EQ(range.state(), kStateOk);
    range.seek(60, kSeekEnd);
    EXPECT_EQ(range.state(), kStateError);
    range.seek(-5, kSeekStart); // negative only relative
    EXPECT_EQ(range.state(), kStateError);
    range.seek(20, kSeekStart);
    EXPECT_EQ(range.state(), kStateOk);
    EXPECT_EQ(range.position(), 20);
    EXPECT_EQ(inner->position(), 120);
}

TEST_F(RangeTest, ReadsAreCutAtTheWindowEnd)
{
    range.seek(20, kSeekStart);
    std::vector<uint8_t> out(100);
    // From window position 20 only 50 - 20 = 30 bytes remain, though the inner storage has many
    // more. They are the inner bytes 120 to 149.
    EXPECT_EQ(range.read(out.data(), 100), 30u);
    EXPECT_EQ(out[0], 120);
    EXPECT_EQ(out[29], 149);
    EXPECT_EQ(range.read(out.data(), 1), 0u);
    // Outside the window the position is unknown and nothing is read.
    inner->seek(200, kSeekStart);
    // The range position is derived from the inner one, so moving the inner storage directly takes
    // the range out of its window.
    EXPECT_EQ(range.position(), -1);
    EXPECT_EQ(range.read(out.data(), 1), 0u);
}

TEST(RangeLimitingStorage, OpenFailsWhenTheInnerStandsOutside)
{
    std::vector<uint8_t> data(20);
    MemoryStorage inner;
    inner.openExternal(kModeRead, data.data(), data.size());
    RangeLimitingStorage range;
    EXPECT_FALSE(range.open(5, 10, &inner, false));
    EXPECT_EQ(range.state(), kStateClosed);
    inner.seek(16, kSeekStart);
    EXPECT_FALSE(range.open(5, 10, &inner, false));
    // The window covers 5 to 15 and its end counts as inside, so 15 is accepted where 0 and 16
    // were not.
    inner.seek(15, kSeekStart);
    EXPECT_TRUE(range.open(5, 10, &inner, false));
    EXPECT_EQ(range.mode(), kModeRead);
    // Unbounded window: reads pass on uncut.
    inner.seek(5, kSeekStart);
    // A length of 0 means no upper limit: from 5 the read reaches the end of the 20 bytes.
    ASSERT_TRUE(range.open(5, 0, &inner, false));
    std::vector<uint8_t> out(15);
    EXPECT_EQ(range.read(out.data(), 15), 15u);
}

// A part kept in memory so that the multi-part logic is tested without files.
class MemoryPart : public MemoryStorage {
public:
    void flush() {}
    // For an external buffer the capacity is the full length of the block, which serves as the
    // size of the part.
    uint64_t getSize() const { return capacity(); }
};

// Backs each part with a vector in files. The parts only point into these vectors, so files must
// not be resized in a way that moves their bytes while parts are open.
class MemoryMultiPart : public MultiPartStorage<MemoryPart> {
public:
    explicit MemoryMultiPart(std::vector<std::vector<uint8_t>> parts) : files(std::move(parts)) {}
    bool open(int32_t mode)
    {
        mode_ = mode;
        state_ = kStateOk;
        // Keeps at least one slot even when there are no files yet, as in the write test that
        // starts empty.
        parts_.resize(std::max<size_t>(files.size(), 1));
        for (size_t i = 0; i < files.size(); ++i)
            openPart(int32_t(i));
        return true;
    }
    bool openPart(int32_t index) override
    {
        ++opened;
        // Reading past the last file fails, while writing adds a zero-filled file of the maximum
        // part size. Growing the outer vector moves the inner ones without moving their bytes, so
        // parts opened earlier keep valid pointers.
        if (size_t(index) >= files.size()) {
            if (!(mode_ & kModeWrite))
                return false;
            files.resize(size_t(index) + 1, std::vector<uint8_t>(size_t(maxPartSize())));
        }
        if (parts_.size() <= size_t(index))
            parts_.resize(size_t(index) + 1);
        auto part = std::make_unique<MemoryPart>();
        part->openExternal(mode_, files[size_t(index)].data(), files[size_t(index)].size());
        parts_[size_t(index)] = std::move(part);
        return true;
    }
    bool locatePart(int64_t, int32_t&, int64_t&) override { return false; }

    std::vector<std::vector<uint8_t>> files;
    int opened = 0;
};

// Values run on from one part to the next when the second starts where the first stopped, so a
// byte equals its overall offset.
std::vector<uint8_t> counting(uint8_t from, size_t n)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(MultiPartStorage, ReadsAcrossPartBoundaries)
{
    MemoryMultiPart m({counting(0, 10), counting(10, 20)});
    ASSERT_TRUE(m.open(kModeRead));
    EXPECT_EQ(m.totalSize(), 30);
    m.seek(10, kSeekStart);
    EXPECT_EQ(m.currentPart(), 0); // a boundary lands at the end of the earlier part
    EXPECT_EQ(m.position(), 10);
    uint8_t out[30] = {};
    // The position still belongs to part 0, which has nothing left, so the read itself must step
    // on to part 1.
    EXPECT_EQ(m.read(out, 5), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), counting(10, 5));
    EXPECT_EQ(m.currentPart(), 1);
    EXPECT_EQ(m.position(), 15);

    m.seek(8, kSeekStart);
    EXPECT_EQ(m.read(out, 6), 6u); // spans both parts
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), counting(8, 6));

    // Offset 25 is byte 15 of the second part. Five bytes remain there and no third part exists,
    // so the read is cut and no part stays current.
    m.seek(25, kSeekStart);
    EXPECT_EQ(m.read(out, 10), 5u);
    EXPECT_EQ(m.state(), kStateError);
    EXPECT_EQ(m.currentPart(), -1);
}

TEST(MultiPartStorage, SeekFromEndAndOutOfRange)
{
    MemoryMultiPart m({counting(0, 10), counting(10, 20)});
    ASSERT_TRUE(m.open(kModeRead));
    m.seek(4, kSeekEnd);
    EXPECT_EQ(m.position(), 26);
    uint8_t out[4];
    EXPECT_EQ(m.read(out, 4), 4u);
    EXPECT_EQ(out[3], 29);
    EXPECT_EQ(m.state(), kStateEnd);
    m.seek(31, kSeekStart);
    EXPECT_EQ(m.state(), kStateError);
    EXPECT_EQ(m.currentPart(), -1);
    m.close();
    EXPECT_FALSE(m.isOpen());
    EXPECT_EQ(m.state(), kStateClosed);
}

TEST(MultiPartStorage, WriteSplitsAtTheMaximumPartSize)
{
    MemoryMultiPart m({});
    m.setMaxPartSize(8);
    ASSERT_TRUE(m.open(kModeWrite));
    const auto data = counting(0, 20);
    // With at most 8 bytes a part, 20 bytes split into 8, 8 and 4.
    EXPECT_EQ(m.write(data.data(), data.size()), 20u);
    EXPECT_EQ(m.state(), kStateOk);
    ASSERT_EQ(m.files.size(), 3u);
    EXPECT_EQ(m.files[0], counting(0, 8));
    EXPECT_EQ(m.files[1], counting(8, 8));
    // The third file was created at its full 8 bytes, so only its first four hold written data.
    EXPECT_EQ(std::vector<uint8_t>(m.files[2].begin(), m.files[2].begin() + 4), counting(16, 4));
    EXPECT_EQ(m.position(), 20);
    EXPECT_EQ(m.write(data.data(), 0), 0u); // an empty write is an error
    EXPECT_EQ(m.state(), kStateError);
}

} // namespace
