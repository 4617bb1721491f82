/*
 * Checks the byte layout that typed stream calls produce and accept, on top of the memory storage.
 * Values written to a growing buffer are compared as hex or read back after a rewind, and
 * hand-made byte strings feed the readers with short or invalid records. Reader calls return no
 * error of their own: failure shows in the state of the storage underneath, while the result is a
 * zero, a shortened string or an untouched destination. Strings, dates and durations are built
 * from the same integers, so the byte order reaches into them too.
 */
#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::GP;
namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

// A memory stream that grows as it is written; bytes() is what was written.
class StreamBuffer : public MemoryStream {
public:
    explicit StreamBuffer(int32_t order = Stream::kLittleEndian)
    {
        // Starts at 16 bytes and grows on demand, so the capacity says nothing about how much was
        // written; only the position does.
        memoryStorage().open(kModeReadWrite, 16, 2.0f);
        setByteOrder(order);
    }
    // The bytes written so far (the position, before any rewind).
    std::string bytes() { return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position())); }
    void rewind() { storage()->seek(0, kSeekStart); }
};

// A read-only stream over the given bytes.
class StreamReader : public MemoryStream {
public:
    // The storage reads straight from the string's bytes, so the stream keeps its own copy for as
    // long as it lives.
    explicit StreamReader(std::string bytes, int32_t order = Stream::kLittleEndian) : data_(std::move(bytes))
    {
        memoryStorage().openExternal(kModeRead, data_.data(), data_.size());
        setByteOrder(order);
    }

private:
    std::string data_;
};

TEST(Stream, IntegerByteOrders)
{
    StreamBuffer little(1), big(2), other(7);
    little.writeUInt32(0x11223344);
    big.writeUInt32(0x11223344);
    other.writeUInt32(0x11223344); // every order but 1 swaps
    EXPECT_EQ(zt::toHex(little.bytes()), "44332211");
    EXPECT_EQ(zt::toHex(big.bytes()), "11223344");
    EXPECT_EQ(zt::toHex(other.bytes()), "11223344");

    StreamBuffer b(2);
    b.writeUInt16(0x0102);
    b.writeUInt64(0x0102030405060708ULL);
    b.writeFloat32(1.0f);
    b.writeFloat64(-2.0);
    b.writeBool(true);
    // A bool and an 8-bit integer take one byte each, and the format's ">" prefix switches padding
    // off, so the fields follow each other without gaps.
    b.writeInt8(-1);
    // Independent check of the big-endian layout with python's struct module.
    const auto expected = zt::runCommand(
        "python3 -c 'import struct,sys; sys.stdout.write(struct.pack(\">HQfd?b\", 0x0102, 0x0102030405060708, 1.0, "
        "-2.0, True, -1).hex())'");
    ASSERT_EQ(expected.exitCode, 0);
    EXPECT_EQ(zt::toHex(b.bytes()), expected.output);
}

TEST(Stream, ValuesRoundTripInBothOrders)
{
    for (int32_t order : {1, 2}) {
        StreamBuffer b(order);
        b.writeInt8(-5);
        b.writeInt16(-12345);
        b.writeUInt16(54321);
        b.writeInt32(-123456789);
        b.writeUInt32(0xDEADBEEF);
        b.writeUInt64(0x0123456789ABCDEFULL);
        b.writeFloat32(3.25f);
        b.writeFloat64(-1e300);
        b.writeString("hello");
        b.writeString("");
        b.writeWideString("caf\xC3\xA9 \xF0\x9F\x8E\xB9"); // BMP and a surrogate pair
        b.rewind();
        EXPECT_EQ(b.readInt8(), -5);
        EXPECT_EQ(b.readInt16(), -12345);
        EXPECT_EQ(b.readUInt16(), 54321);
        EXPECT_EQ(b.readInt32(), -123456789);
        EXPECT_EQ(b.readUInt32(), 0xDEADBEEFu);
        EXPECT_EQ(b.readUInt64(), 0x0123456789ABCDEFULL);
        EXPECT_EQ(b.readFloat32(), 3.25f);
        EXPECT_EQ(b.readFloat64(), -1e300);
        EXPECT_EQ(b.readString(), "hello");
        EXPECT_EQ(b.readString(), "");
        EXPECT_EQ(b.readWideString(), "caf\xC3\xA9 \xF0\x9F\x8E\xB9");
        // Only failure is excluded: reading up to the very end of a storage gives the end state,
        // which is no error.
        EXPECT_NE(b.storage()->state(), kStateError) << order;
    }
}

TEST(Stream, StringWireForms)
{
    StreamBuffer empty;
    empty.writeString("");
    EXPECT_EQ(zt::toHex(empty.bytes()), "00000000");

    StreamBuffer wide;
    // The count is in 16-bit units, not in UTF-8 bytes: one character gives a count of 1 and one
    // unit, 4 + 2 = 6 bytes. Count and unit both follow the byte order.
    EXPECT_EQ(wide.writeWideString("\xC3\xA9"), 6u);
    EXPECT_EQ(zt::toHex(wide.bytes()), "01000000e900");
    StreamBuffer wideBig(2);
    wideBig.writeWideString("\xC3\xA9");
    EXPECT_EQ(zt::toHex(wideBig.bytes()), "0000000100e9");

    // A single length byte of 3 comes first, so the reader takes "abc", leaves "def" and ends the
    // result with a zero.
    StreamReader pascal(std::string("\x03" "abcdef", 7));
    auto text = pascal.readPascalString();
    EXPECT_STREQ(text.get(), "abc");
}

TEST(Stream, DamagedStringCountsReadOnlyWhatArrived)
{
    // A count of 4 GiB - 1 over five bytes of data: no huge allocation, the
    // bytes that arrived, and the failure in the state.
    StreamReader narrow(std::string("\xFF\xFF\xFF\xFF" "abcde", 9));
    EXPECT_EQ(narrow.readString(), "abcde");
    EXPECT_EQ(narrow.storage()->state(), kStateError);

    // The count promises far more than the five bytes present. They make two whole units, "a" and
    // "b", and the odd fifth byte is dropped. The literal is split after \x7F because a hex escape
    // would otherwise swallow the following letter.
    StreamReader wide(std::string("\xFF\xFF\xFF\x7F" "a\0b\0c", 9));
    EXPECT_EQ(wide.readWideString(), "ab");
    EXPECT_EQ(wide.storage()->state(), kStateError);

    // A short typed read gives 0.
    StreamReader shortInt(std::string("\x01\x02", 2));
    EXPECT_EQ(shortInt.readUInt32(), 0u);
    EXPECT_EQ(shortInt.storage()->state(), kStateError);
}

TEST(Stream, DateAndDurationRecords)
{
    StreamBuffer date;
    // A 32-bit flag of 1 comes first, then the year in 16 bits (0x07E0 = 2016), and one byte each
    // for month and day. A date without a value is only the flag 0, with no fields behind it.
    date.writeDate(gr::date(2016, 3, 1));
    EXPECT_EQ(zt::toHex(date.bytes()), "01000000e0070301");
    StreamBuffer special;
    special.writeDate(gr::date(boost::date_time::not_a_date_time));
    EXPECT_EQ(zt::toHex(special.bytes()), "00000000");
    StreamBuffer bigFlag(2);
    bigFlag.writeDate(gr::date(2016, 3, 1));
    EXPECT_EQ(zt::toHex(bigFlag.bytes()), "0000000107e00301");

    StreamBuffer duration;
    // After the flag come one byte each for hours, minutes and seconds, then the ticks per second
    // (0x0F4240 = 1000000) and the fraction in those ticks (0x07A120 = 500000, half a second).
    duration.writeTimeDuration(pt::hours(1) + pt::minutes(2) + pt::seconds(3) + pt::milliseconds(500));
    EXPECT_EQ(zt::toHex(duration.bytes()), "0100000001020340420f0020a10700");

    StreamBuffer time;
    const pt::ptime when(gr::date(2020, 2, 29), pt::hours(23) + pt::minutes(59) + pt::microseconds(7));
    time.writeDateTime(when);
    // The record has no room for the kind of special value, so infinity comes back as
    // not_a_date_time.
    time.writeDateTime(pt::ptime(boost::date_time::pos_infin));
    time.rewind();
    pt::ptime back;
    time.readDateTime(back);
    EXPECT_EQ(back, when);
    time.readDateTime(back);
    EXPECT_TRUE(back.is_not_a_date_time());
}

TEST(Stream, DurationResolutionIsBroughtToMicroseconds)
{
    struct Case {
        uint32_t resolution, fraction;
        int64_t micro;
    } cases[] = {{1000, 5, 5000}, {1000000, 5, 5}, {10000000, 50, 5}, {3, 1, 333333}};
    for (const auto& c : cases) {
        StreamBuffer b;
        b.writeUInt32(1);
        b.writeInt8(0);
        b.writeInt8(0);
        b.writeInt8(2);
        b.writeUInt32(c.resolution);
        b.writeUInt32(c.fraction);
        b.rewind();
        pt::time_duration d;
        b.readTimeDuration(d);
        EXPECT_EQ(d.total_microseconds(), 2000000 + c.micro) << c.resolution;
    }
}

TEST(Stream, BadRecordsLeaveTheDestinationAndFailTheStorage)
{
    const gr::date keep(1999, 12, 31);
    const std::string badDates[] = {
        std::string("\x01\0\0\0\xE0\x07\x02\x1E", 8), // 2016-02-30
        std::string("\x01\0\0\0\xE0\x07\x0D\x01", 8), // month 13
        std::string("\x01\0\0\0\xE0\x07\x03\x00", 8), // day 0
        std::string("\x01\0\0\0\x10\x00\x03\x01", 8), // year 16
        std::string("\x01\0\0\0\xE0\x07", 6),         // cut short
    };
    for (const auto& bytes : badDates) {
        StreamReader r(bytes);
        // Starting from a valid date shows that the reader assigns only after the whole record has
        // been read and checked.
        gr::date d = keep;
        r.readDate(d);
        EXPECT_EQ(d, keep) << zt::toHex(bytes);
        EXPECT_EQ(r.storage()->state(), kStateError) << zt::toHex(bytes);
    }

    // A set flag, 1:02:03, then a resolution of 0 with a fraction of 5. Scaling would divide by
    // zero, so the record has to be rejected before that.
    StreamReader zeroResolution(std::string("\x01\0\0\0\x01\x02\x03\0\0\0\0\x05\0\0\0", 15));
    pt::time_duration d = pt::seconds(9);
    zeroResolution.readTimeDuration(d);
    EXPECT_EQ(d, pt::seconds(9));
    EXPECT_EQ(zeroResolution.storage()->state(), kStateError);

    // Outer flag, then a date record for February 30, then a duration record with flag 0. The
    // invalid inner date makes the whole value fail, and the old time stays.
    StreamReader badDateTime(std::string("\x01\0\0\0\x01\0\0\0\xE0\x07\x02\x1E\0\0\0\0", 16));
    pt::ptime t(keep);
    badDateTime.readDateTime(t);
    EXPECT_EQ(t, pt::ptime(keep));
    EXPECT_EQ(badDateTime.storage()->state(), kStateError);
}

} // namespace
