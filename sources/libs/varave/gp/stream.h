#pragma once
// Typed values over a byte storage, in either byte order.
//
// Byte order 1 stores values as they lie in memory (little-endian); any other
// value (2 is used for big-endian) swaps every multi-byte value on the way in
// and out. Strings are a u32 byte count and UTF-8 bytes, wide strings a u32
// unit count and UTF-16 units. Dates, durations and date-times are records
// led by a u32 flag: 0 for a special value alone, 1 followed by the fields.
//
// Nothing here throws: a short read or write shows in the storage's state
// (kStateError) and, for writes, in the returned count. A typed read that gets
// fewer bytes than its width returns 0. One thread uses a stream at a time.

#include "varave/gp/file_storage.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/storage.h"

#include <cstdint>
#include <memory>
#include <string>

// The calendar types are Boost.Date_Time's; their headers stay out of this
// widely included one.
namespace boost::gregorian {
class date;
}
namespace boost::posix_time {
class ptime;
class time_duration;
}

namespace QV::GP {

class Stream {
public:
    static constexpr int32_t kLittleEndian = 1;
    static constexpr int32_t kBigEndian = 2;

    explicit Stream(IStorage* storage = nullptr) : storage_(storage) {}
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    IStorage* storage() const { return storage_; }
    void setStorage(IStorage* storage) { storage_ = storage; }
    int32_t byteOrder() const { return byteOrder_; }
    void setByteOrder(int32_t order) { byteOrder_ = order; }

    int8_t readInt8();
    int16_t readInt16();
    uint16_t readUInt16();
    int32_t readInt32();
    uint32_t readUInt32();
    uint64_t readUInt64();
    float readFloat32();
    double readFloat64();
    // Never trusts the stored count: the text grows only as bytes arrive.
    // With fewer bytes than the count the storage goes to kStateError and the
    // bytes that arrived are returned.
    std::string readString();
    // As readString, for UTF-16 units; unpaired surrogates are dropped.
    std::string readWideString();
    // A one-byte count (0 to 255) and that many bytes, returned zero-terminated;
    // bytes the storage did not deliver stay zero.
    std::unique_ptr<char[]> readPascalString();
    // The storage's read, unchanged.
    uint64_t readBytes(void* buffer, uint64_t length);

    // The record is stored into out only when it was read whole and holds a
    // valid calendar value (years 1400 to 10000); otherwise out is unchanged
    // and, for a bad value, the storage is put into kStateError. Flag 0 gives
    // not-a-date, a zero duration and not-a-date-time.
    void readDate(boost::gregorian::date& out);
    void readTimeDuration(boost::posix_time::time_duration& out);
    void readDateTime(boost::posix_time::ptime& out);

    // Every write returns the number of bytes the storage accepted.
    uint64_t writeInt8(int8_t v);
    uint64_t writeBool(bool v);
    uint64_t writeInt16(int16_t v);
    uint64_t writeUInt16(uint16_t v);
    uint64_t writeInt32(int32_t v);
    uint64_t writeUInt32(uint32_t v);
    uint64_t writeUInt64(uint64_t v);
    uint64_t writeFloat32(float v);
    uint64_t writeFloat64(double v);
    // The size is cut to 32 bits; the bytes follow only when it is not 0.
    uint64_t writeString(const std::string& text);
    // The UTF-8 text as UTF-16 units; invalid sequences are dropped.
    uint64_t writeWideString(const std::string& text);
    uint64_t writeDate(const boost::gregorian::date& date);
    // Hours, minutes and seconds as bytes, then 1,000,000 ticks per second and
    // the microseconds of the current second.
    uint64_t writeTimeDuration(const boost::posix_time::time_duration& duration);
    uint64_t writeDateTime(const boost::posix_time::ptime& time);

protected:
    bool readRaw(void* buffer, uint32_t width);
    uint64_t writeRaw(const void* buffer, uint32_t width);
    // Reads count bytes in bounded pieces, appending to out; false when fewer arrived.
    bool readBounded(std::string& out, uint64_t count);

    IStorage* storage_ = nullptr;
    int32_t byteOrder_ = kLittleEndian;
};

namespace detail {
// Opens a content through the container service when the name is a file with
// a sub-path, otherwise the file; shared by every file stream.
bool openFileOrContent(FileStorage& file, std::unique_ptr<IStorage>& content, uint64_t& contentSize,
                       const FileName& name, int32_t mode, int32_t lockKind);
} // namespace detail

// A stream bundled with the storage of a file, or of one content inside a
// container file when the name carries a container sub-path.
template <class S>
class FileStreamBase : public S {
public:
    FileStreamBase() { this->setStorage(&file_); }
    ~FileStreamBase() override { close(); }

    // Closes first. A file name with a sub-path opens that content with the
    // mode (no lock); any other name opens the file with mode and lock kind.
    bool open(const FileName& name, int32_t mode, int32_t lockKind = kLockNone)
    {
        close();
        const bool ok = detail::openFileOrContent(file_, content_, contentSize_, name, mode, lockKind);
        if (content_)
            this->setStorage(content_.get());
        return ok;
    }
    // False when bytes written to the file could not all be stored (the
    // file storage is left in kStateError).
    bool close()
    {
        content_.reset();
        contentSize_ = 0;
        const bool ok = file_.close();
        this->setStorage(&file_);
        return ok;
    }
    // The content's size while a content is open, otherwise the file's.
    uint64_t size() { return content_ ? contentSize_ : file_.getSize(); }
    bool isContentOpen() const { return content_ != nullptr; }
    FileStorage& fileStorage() { return file_; }

protected:
    FileStorage file_;
    std::unique_ptr<IStorage> content_;
    uint64_t contentSize_ = 0;
};

class FileStream : public FileStreamBase<Stream> {};

// A stream bundled with a memory storage; open the storage with its own
// open or openExternal.
template <class S>
class MemoryStreamBase : public S {
public:
    MemoryStreamBase() { this->setStorage(&memory_); }
    MemoryStorage& memoryStorage() { return memory_; }

protected:
    MemoryStorage memory_;
};

class MemoryStream : public MemoryStreamBase<Stream> {};

// A stream over a resource compiled into the program.
class ResourceStream : public Stream {
public:
    ResourceStream() : Stream(&resource_) {}
    bool openResource(const platform::ResourceModule* module, uint16_t id, const std::string& type)
    {
        return resource_.openResource(module, id, type);
    }
    bool openResource(const platform::ResourceModule* module, const std::string& name, const std::string& type)
    {
        return resource_.openResource(module, name, type);
    }
    ResourceStorage& resourceStorage() { return resource_; }

private:
    ResourceStorage resource_;
};

} // namespace QV::GP
