/*
 * Turns numbers, strings and calendar records into the bytes of an IStorage and back. Fixed-width
 * values go through readRaw and writeRaw, which apply the byte order; strings and calendar records
 * send their leading count or flag the same way before their payload. Failures travel in the
 * storage's state, so the calendar readers fetch their fields first and consult that state before
 * touching the caller's object. The storage is borrowed and may be null: typed reads then give
 * zero or empty text, and writes return 0.
 */
#include "varave/gp/stream.h"

#include "varave/gp/file_system.h"
#include "varave/gp/text_encoding.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

namespace QV::GP {

namespace {

// Strings are read in pieces of this size so that a damaged count never
// allocates more than the data that actually arrived.
constexpr uint64_t kReadPiece = 64 * 1024;

// A width of 1 changes nothing, so single bytes need no special case; the four bytes 01 02 03 04
// become 04 03 02 01.
void swapBytes(uint8_t* bytes, uint32_t width)
{
    std::reverse(bytes, bytes + width);
}

} // namespace

// The buffer is zeroed before anything can fail, because the typed readers below ignore the result
// and hand back whatever the buffer holds.
bool Stream::readRaw(void* buffer, uint32_t width)
{
    std::memset(buffer, 0, width);
    if (!storage_)
        return false;
    if (storage_->read(buffer, width) != width) {
        // A short read may have filled part of the buffer. Clearing it again keeps, say, two bytes
        // of a four-byte integer from being returned as a number.
        std::memset(buffer, 0, width);
        return false;
    }
    if (byteOrder_ != kLittleEndian)
        swapBytes(static_cast<uint8_t*>(buffer), width);
    return true;
}

uint64_t Stream::writeRaw(const void* buffer, uint32_t width)
{
    if (!storage_)
        return 0;
    // Swapping happens in this copy, so the caller's value stays as it was. Eight bytes fit the
    // widest type written here; width must not exceed that.
    uint8_t bytes[8];
    std::memcpy(bytes, buffer, width);
    if (byteOrder_ != kLittleEndian)
        swapBytes(bytes, width);
    return storage_->write(bytes, width);
}

// The generated readers drop readRaw's result: a failed read returns 0, and only the storage's
// state tells it from a stored 0.
#define QV_GP_READ(Name, Type)                                                                     \
    Type Stream::Name()                                                                            \
    {                                                                                              \
        Type v{};                                                                                  \
        readRaw(&v, sizeof v);                                                                     \
        return v;                                                                                  \
    }
#define QV_GP_WRITE(Name, Type)                                                                    \
    uint64_t Stream::Name(Type v)                                                                  \
    {                                                                                              \
        return writeRaw(&v, sizeof v);                                                             \
    }

QV_GP_READ(readInt8, int8_t)
QV_GP_READ(readInt16, int16_t)
QV_GP_READ(readUInt16, uint16_t)
QV_GP_READ(readInt32, int32_t)
QV_GP_READ(readUInt32, uint32_t)
QV_GP_READ(readUInt64, uint64_t)
QV_GP_READ(readFloat32, float)
QV_GP_READ(readFloat64, double)
QV_GP_WRITE(writeInt8, int8_t)
QV_GP_WRITE(writeInt16, int16_t)
QV_GP_WRITE(writeUInt16, uint16_t)
QV_GP_WRITE(writeInt32, int32_t)
QV_GP_WRITE(writeUInt32, uint32_t)
QV_GP_WRITE(writeUInt64, uint64_t)
QV_GP_WRITE(writeFloat32, float)
QV_GP_WRITE(writeFloat64, double)

#undef QV_GP_READ
#undef QV_GP_WRITE

uint64_t Stream::writeBool(bool v)
{
    return writeInt8(v ? 1 : 0);
}

// Byte order plays no part here; a caller that reads multi-byte values this way has to swap them
// itself.
uint64_t Stream::readBytes(void* buffer, uint64_t length)
{
    return storage_ ? storage_->read(buffer, length) : 0;
}

// A count of 150000 is read as pieces of 65536, 65536 and 18928 bytes. Existing content of out is
// kept, and bytes that arrived before a failure stay appended.
bool Stream::readBounded(std::string& out, uint64_t count)
{
    // With no storage, reading nothing still counts as success.
    if (!storage_)
        return count == 0;
    while (count > 0) {
        const uint64_t piece = std::min(count, kReadPiece);
        const size_t old = out.size();
        out.resize(old + piece);
        const uint64_t got = storage_->read(out.data() + old, piece);
        // Cuts off the zero bytes that the resize above added but the storage did not fill.
        out.resize(old + got);
        if (got < piece) {
            storage_->markError();
            return false;
        }
        count -= piece;
    }
    return true;
}

std::string Stream::readString()
{
    // If the count itself cannot be read it comes back as 0, so the result is an empty string.
    const uint32_t count = readUInt32();
    std::string text;
    readBounded(text, count);
    return text;
}

std::string Stream::readWideString()
{
    const uint32_t count = readUInt32();
    std::string bytes;
    // Widened to 64 bits before doubling: a count of 0x80000000 would wrap to 0 in 32 bits.
    readBounded(bytes, uint64_t(count) * 2);
    // A short read can end in the middle of a unit; 5 bytes give 2 units and the odd byte is
    // ignored.
    const size_t units = bytes.size() / 2;
    std::u16string wide(units, u'\0');
    std::memcpy(wide.data(), bytes.data(), units * 2);
    if (byteOrder_ != kLittleEndian) {
        for (auto& unit : wide)
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
    }
    return toUTF8String(wide);
}

std::unique_ptr<char[]> Stream::readPascalString()
{
    uint8_t count = 0;
    if (storage_)
        storage_->read(&count, 1);
    // The extra element is the terminator. make_unique zero-fills the array, so the text is
    // terminated even after a short read.
    auto text = std::make_unique<char[]>(size_t(count) + 1);
    if (count > 0 && storage_)
        storage_->read(text.get(), count);
    return text;
}

uint64_t Stream::writeString(const std::string& text)
{
    const auto count = static_cast<uint32_t>(text.size());
    uint64_t written = writeUInt32(count);
    if (count != 0 && storage_)
        written += storage_->write(text.data(), count);
    return written;
}

uint64_t Stream::writeWideString(const std::string& text)
{
    std::u16string wide = toWideString(text);
    const auto count = static_cast<uint32_t>(wide.size());
    uint64_t written = writeUInt32(count);
    if (count == 0 || !storage_)
        return written;
    // Only the local copy is swapped. The count has already gone through writeUInt32, which does
    // its own swapping.
    if (byteOrder_ != kLittleEndian) {
        for (auto& unit : wide)
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
    }
    return written + storage_->write(wide.data(), uint64_t(count) * 2);
}

namespace {

// The calendar readers ask this after reading, since a field that failed to arrive reads as 0 and
// its value alone cannot reveal that.
bool storageUsable(const IStorage* storage)
{
    return storage && storage->canTransfer();
}

} // namespace

void Stream::readDate(boost::gregorian::date& out)
{
    const uint32_t flag = readUInt32();
    if (flag == 0) {
        // A failed read of the flag also yields 0, so out is reset only while the storage is still
        // usable.
        if (storageUsable(storage_))
            out = boost::gregorian::date(boost::date_time::not_a_date_time);
        return;
    }
    const uint16_t year = readUInt16();
    // The cast back to unsigned keeps a byte such as 0xC8 at 200 instead of -56.
    const auto month = static_cast<uint8_t>(readInt8());
    const auto day = static_cast<uint8_t>(readInt8());
    if (!storageUsable(storage_))
        return;
    // Damaged bytes are a storage failure, never an exception out of this layer.
    try {
        // The constructor throws on values such as month 13 or 30 February. That happens before
        // the assignment, so out keeps its old value.
        out = boost::gregorian::date(year, month, day);
    } catch (const std::exception&) {
        storage_->markError();
    }
}

void Stream::readTimeDuration(boost::posix_time::time_duration& out)
{
    const uint32_t flag = readUInt32();
    if (flag == 0) {
        if (storageUsable(storage_))
            out = boost::posix_time::time_duration(0, 0, 0);
        return;
    }
    const auto hours = static_cast<uint8_t>(readInt8());
    const auto minutes = static_cast<uint8_t>(readInt8());
    const auto seconds = static_cast<uint8_t>(readInt8());
    const uint32_t resolution = readUInt32();
    const uint32_t fraction = readUInt32();
    if (!storageUsable(storage_))
        return;
    // A resolution of 0 ticks per second has no meaning and would divide by zero.
    if (resolution == 0) {
        storage_->markError();
        return;
    }
    constexpr uint32_t kMicro = 1000000;
    // Converts the fraction to microseconds. At 10,000,000 ticks per second, 5,000,000 is divided
    // by 10 to give 500,000; at 1,000 ticks, 250 is multiplied by 1,000 to give 250,000. The
    // product is formed in 64 bits because it can exceed 32.
    int64_t micro = fraction;
    if (resolution > kMicro)
        micro = fraction / (resolution / kMicro);
    else if (resolution < kMicro)
        micro = int64_t(fraction) * (kMicro / resolution);
    out = boost::posix_time::hours(hours) + boost::posix_time::minutes(minutes) +
          boost::posix_time::seconds(seconds) + boost::posix_time::microseconds(micro);
}

void Stream::readDateTime(boost::posix_time::ptime& out)
{
    const uint32_t flag = readUInt32();
    if (flag == 0) {
        if (storageUsable(storage_))
            out = boost::posix_time::ptime(boost::date_time::not_a_date_time);
        return;
    }
    // The nested records, each with its own flag, are read into locals so that a failure in either
    // leaves out untouched.
    boost::gregorian::date date(boost::date_time::not_a_date_time);
    boost::posix_time::time_duration timeOfDay(0, 0, 0);
    readDate(date);
    readTimeDuration(timeOfDay);
    if (!storageUsable(storage_))
        return;
    try {
        out = boost::posix_time::ptime(date, timeOfDay);
    } catch (const std::exception&) {
        storage_->markError();
    }
}

uint64_t Stream::writeDate(const boost::gregorian::date& date)
{
    // Infinities are special values too, so they are stored like not-a-date and read back as
    // not-a-date.
    if (date.is_special())
        return writeUInt32(0);
    const auto ymd = date.year_month_day();
    return writeUInt32(1) + writeUInt16(static_cast<uint16_t>(ymd.year)) +
           writeInt8(static_cast<int8_t>(ymd.month.as_number())) + writeInt8(static_cast<int8_t>(ymd.day.as_number()));
}

uint64_t Stream::writeTimeDuration(const boost::posix_time::time_duration& duration)
{
    if (duration.is_special())
        return writeUInt32(0);
    // The fields below are all derived from this total: 3,723,500,000 microseconds split into 1
    // hour, 2 minutes, 3 seconds and 500,000 microseconds.
    const int64_t us = duration.total_microseconds();
    return writeUInt32(1) + writeInt8(static_cast<int8_t>(us / 3600000000LL)) +
           writeInt8(static_cast<int8_t>((us / 60000000LL) % 60)) +
           writeInt8(static_cast<int8_t>((us / 1000000LL) % 60)) + writeUInt32(1000000) +
           writeUInt32(static_cast<uint32_t>(us % 1000000LL));
}

uint64_t Stream::writeDateTime(const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return writeUInt32(0);
    return writeUInt32(1) + writeDate(time.date()) + writeTimeDuration(time.time_of_day());
}

namespace detail {

bool openFileOrContent(FileStorage& file, std::unique_ptr<IStorage>& content, uint64_t& contentSize,
                       const FileName& name, int32_t mode, int32_t lockKind)
{
    // Cleared first because FileStreamBase::open looks at content afterwards to decide which
    // storage the stream uses.
    content.reset();
    contentSize = 0;
    if (name.kind() == FileName::kFile && !name.subPath().empty()) {
        IContainerAccess* containers = containerAccess();
        if (!containers)
            return false;
        content = containers->openContent(name, mode, contentSize);
        // Discards any size a failed openContent may have left behind.
        if (!content)
            contentSize = 0;
        return content != nullptr;
    }
    return file.open(name, mode, lockKind);
}

} // namespace detail

} // namespace QV::GP
