#include "sampleimport/formats/ensoniq/ensoniq_listing.h"

#include "sampleimport/formats/ensoniq/ensoniq_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {
namespace {

constexpr int32_t kEnsoniqListingDisk = 12;
constexpr int32_t kEnsoniqListingSubdirectory = 31;
constexpr int32_t kEnsoniqListingFile = 30;
constexpr int32_t kEnsoniqListingWave = 81;
constexpr int32_t kEnsoniqListingLayer = 80;
constexpr int32_t kEnsoniqListingEfe = 192;
constexpr int32_t kEnsoniqListingEfa = 193;
constexpr int64_t kEnsoniqListingEntry = 26;


bool ensoniqListingFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

uint32_t ensoniqListingByte(const ByteArray& bytes, int64_t at)
{
    return ensoniqListingFits(bytes, at, 1) ? bytes.data()[at] : 0u;
}

int64_t ensoniqListingFour(const ByteArray& bytes, int64_t at)
{
    return ensoniqListingFits(bytes, at, 4) ? static_cast<uint32_t>(GetFourMotorola(bytes, at)) : 0;
}

int32_t ensoniqListingTwo(const ByteArray& bytes, int64_t at)
{
    return ensoniqListingFits(bytes, at, 2) ? GetTwoMotorola(bytes, at) : 0;
}

int32_t ensoniqListingPacked(const ByteArray& bytes, int64_t at)
{
    return ensoniqListingFits(bytes, at, 4) ? GetPacked20(bytes, at) : 0;
}

int32_t ensoniqListingSize(const ByteArray& bytes, int64_t at)
{
    return ensoniqListingFits(bytes, at, 4) ? GetNibblePacked(bytes, at) : 0;
}

// The wave sample's 12-character name: every second byte from +10.
std::u16string ensoniqListingWaveName(const ByteArray& bytes, int64_t header)
{
    return ensoniqListingFits(bytes, header + 10, 1) ? GetStringFromByteArray(bytes, header + 10, 12, 2) : std::u16string();
}

bool ensoniqListingType(uint32_t type) { return type == 2 || type == 3 || type == 4 || type == 23 || type == 30; }

class EnsoniqDiskListing {
public:
    explicit EnsoniqDiskListing(const ListingCall& call)
        : call_(call), path_(WCharToStr(call.request.path)),
          shift_(!call.device.empty() && GetExtension(call.device, true) == u".gkh" ? kEnsoniqGkhHeaderBytes : 0)
    {
    }

    SamplerObjectList run()
    {
        const CSamplerObject& r = call_.request;
        switch (r.typeCode) {
        case 0:
        case kEnsoniqListingDisk:
        case kEnsoniqListingSubdirectory: listDirectory(r.offset == 0 ? 3 : r.offset); break;
        case kEnsoniqListingFile: listInstrument(r.part, r.volume, r.offset); break;
        default: break;
        }
        return std::move(list_);
    }

private:
    // `count` disk blocks from `first`, one block more on a ".gkh" image.
    ByteArray blocks(int64_t first, int32_t count) const
    {
        ByteArray bytes;
        if (first >= 0 && first <= INT32_MAX)
            ReadDeviceData(path_, static_cast<int32_t>(first), count + (shift_ ? 1 : 0), bytes);
        return bytes;
    }
    SamplerObjectPtr child(const std::u16string& name) const
    {
        SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(path_) + name);
        entry->reference = DupWStr(name);
        return entry;
    }

    void listDirectory(int64_t block)
    {
        const ByteArray directory = blocks(block, 2);
        for (int64_t t = kEnsoniqListingEntry + shift_; t <= 988 + shift_; t += kEnsoniqListingEntry) {
            const uint32_t type = ensoniqListingByte(directory, t + 1);
            if (!ensoniqListingType(type))
                continue;
            SamplerObjectPtr entry = child(GetStringFromByteArray(directory, t + 2, 12));
            const int64_t first = ensoniqListingFour(directory, t + 18);
            entry->volume = SaturateToInt32(first);
            entry->part = SaturateToInt32(block);
            if (type == 2) {
                entry->typeCode = kEnsoniqListingSubdirectory;
                entry->offset = entry->volume;
                const ByteArray inner = blocks(first, 2);
                int64_t total = 0;
                for (int64_t u = kEnsoniqListingEntry + shift_; u <= 988 + shift_; u += kEnsoniqListingEntry)
                    if (ensoniqListingByte(inner, u + 1) != 0)
                        total += int64_t { ensoniqListingTwo(inner, u + 14) } * 512;
                entry->size = SaturateToInt32(total);
            } else {
                entry->typeCode = kEnsoniqListingFile;
                entry->offset = SaturateToInt32(block);
                entry->size = ensoniqListingTwo(directory, t + 14) * 512;
                entry->hasContent = 0;
            }
            if (AppendListingEntry(list_, std::move(entry), call_.stopAfterFirst))
                return;
        }
    }

    void listInstrument(int64_t directoryBlock, int64_t first, int64_t offset)
    {
        const ByteArray directory = blocks(directoryBlock, 2);
        int32_t count = 1;
        for (int64_t t = kEnsoniqListingEntry + shift_; t < 1014 + shift_; t += kEnsoniqListingEntry)
            if (ensoniqListingFits(directory, t + 18, 4) && ensoniqListingFour(directory, t + 18) == first) {
                count = static_cast<int16_t>(ensoniqListingTwo(directory, t + 14));
                break;
            }
        if (first < 0 || first > INT32_MAX)
            return;
        std::vector<int32_t> chain;
        GetEnsoniqChain(path_, static_cast<int32_t>(first), count, chain, EnsoniqBitmapOffset(path_));
        const ByteArray head = blocks(first, 3);
        for (int32_t w = 1; w <= 127; ++w) {
            const int64_t a = ensoniqListingPacked(head, 132 + 4 * w + shift_);
            if (a < 1)
                continue;
            const auto i = static_cast<std::size_t>(a / 512);
            if (i >= chain.size() || chain[i] < 0)
                continue;
            ByteArray header;
            if (i + 1 < chain.size() && chain[i + 1] != chain[i] + 1) {
                header = blocks(chain[i], 1);
                const ByteArray next = blocks(chain[i + 1], 1);
                header.Append(next);
            } else {
                header = blocks(chain[i], 2);
            }
            const int64_t h = a % 512 + shift_;
            std::u16string name = ensoniqListingWaveName(header, h) + u" (" + IntToStr(w);
            const uint32_t source = ensoniqListingByte(header, h + 34);
            if (source != 0)
                name += u", Copy of " + IntToStr(static_cast<int32_t>(source));
            name += u")";
            SamplerObjectPtr entry = child(name);
            entry->typeCode = kEnsoniqListingWave;
            entry->part = SaturateToInt32(offset);
            entry->volume = SaturateToInt32(first);
            entry->offset = SaturateToInt32(a + shift_);
            entry->size = ensoniqListingSize(header, h);
            if (AppendListingEntry(list_, std::move(entry), call_.stopAfterFirst))
                return;
        }
    }

    const ListingCall& call_;
    std::u16string path_;
    int64_t shift_;
    SamplerObjectList list_;
};

std::u16string ensoniqListingSummary(const ByteArray& file, int64_t v)
{
    const auto key = [&](int64_t at) { return KeyRange(static_cast<int32_t>(ensoniqListingByte(file, at))); };
    const float rate = LookupEmuFloat(100 - static_cast<int32_t>(ensoniqListingByte(file, v + 272)));
    return key(v + 274) + u"-" + key(v + 276) + u"; RootKey: " + key(v + 170) + u"; " + FloatToStr(1000.0 * rate) + u"Hz";
}

SamplerObjectList listEnsoniqFile(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray file;
    if (!LoadFile(path, file))
        return list;
    const int64_t length = static_cast<int64_t>(file.size());
    auto append = [&](int32_t wave, int64_t v, bool summary) {
        SamplerObjectPtr entry = NewListingEntry(ensoniqListingWaveName(file, v) + u" (" + IntToStr(wave) + u")", path);
        entry->typeCode = kEnsoniqListingWave;
        entry->offset = SaturateToInt32(v);
        entry->size = ensoniqListingSize(file, v);
        if (summary)
            entry->reference = DupWStr(ensoniqListingSummary(file, v));
        return AppendListingEntry(list, std::move(entry), call.stopAfterFirst);
    };
    if (call.request.typeCode == kEnsoniqListingLayer) {
        int32_t last = 0;
        for (int64_t k = 0; k < 88; ++k) {
            const int32_t wave = static_cast<int32_t>(ensoniqListingByte(file, int64_t { call.request.offset } + 48 + 2 * k));
            if (wave == 0 || wave == last)
                continue;
            last = wave;
            if (append(wave, int64_t { ensoniqListingPacked(file, 644 + 4 * int64_t { wave }) } + 512, false))
                break;
        }
        return list;
    }
    for (int32_t i = 1; i <= 127; ++i) {
        const int64_t packed = ensoniqListingPacked(file, 644 + 4 * i);
        const int64_t v = packed + 512;
        if (packed == 0 || v >= length)
            continue;
        if (append(i, v, true))
            break;
    }
    return list;
}

} // namespace

SamplerObjectList ListEnsoniq(const ListingCall& call)
{
    if (IsVirtualPath(WCharToStr(call.request.path)))
        return EnsoniqDiskListing(call).run();
    switch (call.request.typeCode) {
    case kEnsoniqListingEfe:
    case kEnsoniqListingEfa:
    case kEnsoniqListingLayer: return listEnsoniqFile(call);
    default: return {};
    }
}

} // namespace morvex
