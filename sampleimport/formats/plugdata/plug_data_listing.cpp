/*
 * Lists one level of a "PluG" data file at a time: the request's type code chooses the objects of
 * the file, the sub-records of an object or the samples of a sub-record. The offset and size
 * stored in an entry at one level are what a request for the next level brings back, so the code
 * that writes them and the branch that reads them must change together. The file is opened anew
 * for each request and closed when the listing returns.
 */
#include "sampleimport/formats/plugdata/plug_data_listing.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace morvex {
namespace {

constexpr const char* kPlugDataSource = "..\\CDirectory";

// The data file, open for one listing and closed when it goes.
class PlugDataFile {
public:
    explicit PlugDataFile(const std::u16string& path) : stream_(OpenFileXKW(path)), length_(FileLen(path)) {}
    ~PlugDataFile()
    {
        if (stream_)
            std::fclose(stream_);
    }
    PlugDataFile(const PlugDataFile&) = delete;
    PlugDataFile& operator=(const PlugDataFile&) = delete;

    bool open() const { return stream_ != nullptr; }
    // The value at `at`; false (and 0) when it does not lie in the file.
    bool four(int64_t at, int64_t& value) const
    {
        value = 0;
        // Positions are passed to the reader as int32_t, so one above INT32_MAX counts as outside
        // the file.
        if (at < 0 || at + 4 > length_ || at > INT32_MAX)
            return false;
        ByteArray bytes;
        bytes.Allocate(4);
        if (!ReadBytesAt(stream_, static_cast<int32_t>(at), bytes))
            return false;
        // Zero-extended: 0xFFFFFFFF becomes 4294967295 and not -1, so a walk that adds these
        // values can only move forward.
        value = static_cast<uint32_t>(GetFourIntel(bytes, 0));
        return true;
    }
    uint32_t byte(int64_t at) const
    {
        if (at < 0 || at >= length_ || at > INT32_MAX)
            return 0;
        uint8_t value = 0;
        ReadByteAt(stream_, static_cast<int32_t>(at), value);
        return value;
    }
    int64_t four(int64_t at) const
    {
        int64_t value = 0;
        four(at, value);
        return value;
    }
    std::u16string text(int64_t at, int64_t count) const
    {
        if (at < 0 || count <= 0 || at >= length_ || at > INT32_MAX)
            return {};
        ByteArray bytes;
        // Text that would run over the end of the file is cut there.
        bytes.Allocate(static_cast<uint64_t>(std::min(count, length_ - at)));
        // Cleared first, because the result of the read below is not checked.
        bytes.ZeroMem(0, bytes.size());
        ReadBytesAt(stream_, static_cast<int32_t>(at), bytes);
        return TrimControlChars(GetStringFromByteArray(bytes, 0, static_cast<int32_t>(bytes.size())));
    }
    int64_t length() const { return length_; }

private:
    std::FILE* stream_;
    int64_t length_;
};


SamplerObjectPtr plugDataEntry(const std::u16string& name, const std::u16string& path, int32_t type, int64_t offset,
    int64_t size)
{
    SamplerObjectPtr entry = NewListingEntry(name, path);
    entry->typeCode = type;
    entry->offset = SaturateToInt32(offset);
    entry->size = SaturateToInt32(size);
    return entry;
}

void listPlugDataFile(const PlugDataFile& file, const std::u16string& path, SamplerObjectList& list)
{
    if (file.text(0, 4) != u"PluG")
        return;
    // With 60 stored at 16, the first head starts at 64.
    int64_t x = file.four(16) + 4;
    const int64_t end = std::min(file.four(20), file.length());
    while (x < end) {
        std::u16string name = file.text(x + 4, 32);
        int64_t count = 0;
        // A second name makes the head 80 bytes long and moves the count from +36 to +76. With the
        // head at 64, the sub-records then start at 144.
        if (file.four(x + 40) == 1) {
            name += u" (" + file.text(x + 44, 32) + u")";
            count = file.four(x + 76);
            x += 80;
        } else {
            count = file.four(x + 36);
            x += 40;
        }
        // Added while x still points at the first sub-record, since the skip below moves it on.
        list.push_back(plugDataEntry(name, path, kPlugDataObject, x, count));
        // Each sub-record moves the walk at least 16 bytes on; past the end
        // there is nothing more to skip.
        for (int64_t k = 0; k < count && x < end; ++k)
            x += file.four(x + 12) + 16;
    }
}

} // namespace

SamplerObjectList ListPlugData(const ListingCall& call)
{
    SamplerObjectList list;
    const CSamplerObject& request = call.request;
    const std::u16string path = WCharToStr(request.path);
    const PlugDataFile file(path);
    if (!file.open()) {
        const int line = request.typeCode == kPlugDataFile ? 2274 : request.typeCode == kPlugDataObject ? 2328 : 2357;
        AssertFailed(kPlugDataSource, "SubDirs", line);
        return list;
    }
    switch (request.typeCode) {
    case kPlugDataFile: listPlugDataFile(file, path, list); break;
    case kPlugDataObject: {
        int64_t x = request.offset;
        for (int64_t k = 0; k < request.size && x < file.length(); ++k) {
            int64_t length = 0;
            // The checked read ends the list when the length field is not in the file; a plain 0
            // would still add an entry.
            if (!file.four(x + 12, length))
                break;
            // A length of 6,788 gives (6788 - 5676) / 556 = 2 samples. A length far below 5,676
            // gives a negative count, for which the sample branch runs no step.
            if (AppendListingEntry(list,
                    plugDataEntry(file.text(x + 24, 32), path, kPlugDataRecord, x - 1, (length - 5676) / 556),
                    call.stopAfterFirst))
                break;
            x += length + 16;
        }
        break;
    }
    case kPlugDataRecord:
        for (int64_t k = 0; k < request.size; ++k) {
            const int64_t r = int64_t { request.offset } + 556 * k;
            // Stops at the first sample whose name would start past the end, however large the
            // requested count is.
            if (r + 3247 > file.length())
                break;
            const std::u16string name = file.text(r + 3247, file.byte(r + 3246));
            if (AppendListingEntry(list,
                    plugDataEntry(name, path, kPlugDataSample, file.four(r + 3238), file.four(r + 3242)),
                    call.stopAfterFirst))
                break;
        }
        break;
    default: break;
    }
    return list;
}

} // namespace morvex
