/*
 * Builds the entries listed under a Roland source, reading a device when the request's path is
 * virtual and a file otherwise. Device listings go through a RolandDiskListing made for a single
 * request. The typeCode, part and offset that one listing stores in an entry come back as the next
 * request and choose the method that opens it. Disk bytes pass through one block reader and
 * bounds-checked getters, so a short read gives default values instead of an access past the end.
 * The append result ends a walk early when the caller wants just the first entry.
 */
#include "sampleimport/formats/roland/roland_listing.h"

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace morvex {
namespace {

constexpr int32_t kRolandListingS7x = 14;
constexpr int32_t kRolandListingS50 = 26;
constexpr int32_t kRolandListingOut = 264;
constexpr int32_t kRolandListingRol = 211;
constexpr int32_t kRolandListingSvd = 237;
// The folder codes 65 to 69 follow the order of the arrays in listFolder, so typeCode - 65 is the
// array index: 69 for samples gives 4.
constexpr int32_t kRolandListingVolumes = 65;
constexpr int32_t kRolandListingSamples = 69;
constexpr int32_t kRolandListingSoundDirectory = 265;
constexpr int32_t kRolandListingName = 517;
constexpr int32_t kRolandListingS50Sample = 518;
constexpr int64_t kRolandListingCluster = 9216;
// Limits one read to 65,536 blocks of 512 bytes, 32 MiB, whatever count the disk's own fields ask
// for.
constexpr int64_t kRolandListingMostBlocks = 65536;


// Gives an empty array for a negative first block, one above INT32_MAX, or a count below 1. A
// count over the limit is cut, so callers test the size they got and not the size they asked for.
ByteArray rolandListingBlocks(const std::u16string& path, int64_t first, int64_t count)
{
    ByteArray bytes;
    if (first >= 0 && first <= INT32_MAX && count > 0)
        ReadDeviceData(path, static_cast<int32_t>(first), SaturateToInt32(std::min(count, kRolandListingMostBlocks)), bytes);
    return bytes;
}

// Adds in 64 bits, so a position near the 32-bit limit doesn't wrap.
bool rolandListingFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

uint32_t rolandListingByte(const ByteArray& bytes, int64_t at)
{
    return rolandListingFits(bytes, at, 1) ? bytes.data()[at] : 0u;
}

// Outside the array the result is 0xFFFF, the value that also marks a free slot on the disk.
// listPatchSamples casts it to int16_t, so a missing slot and a free one both become -1.
int32_t rolandListingWord(const ByteArray& bytes, int64_t at)
{
    return rolandListingFits(bytes, at, 2) ? GetTwoIntel(bytes, at) : 0xFFFF;
}

// The cast to uint32_t keeps a value with its top bit set positive. Outside the array the result
// is 0, which as a block count makes rolandListingBlocks return nothing.
int64_t rolandListingBig(const ByteArray& bytes, int64_t at)
{
    return rolandListingFits(bytes, at, 4) ? static_cast<uint32_t>(GetFourMotorola(bytes, at)) : 0;
}

std::u16string rolandListingName(const ByteArray& bytes, int64_t at, int32_t length)
{
    return rolandListingFits(bytes, at, 1) ? GetStringFromByteArray(bytes, at, length) : std::u16string();
}

// The bytes at byte position `at` of the medium, `count` of them (the
// blocks that hold them read whole).
ByteArray rolandListingBytesAt(const std::u16string& path, int64_t at, int64_t count, int64_t& inside)
{
    // For at 1,000 and count 48, inside is 488 and (488 + 48 + 511) / 512 gives 2 blocks, read
    // from block 1. The array starts at the block, so callers must add inside to their positions.
    inside = at % 512;
    return rolandListingBlocks(path, at / 512, (inside + count + 511) / 512);
}

// One object serves one request: s7x() and s50() move list_ out, and the two sets remember what
// was listed. It holds a reference to the call, which must outlive it.
class RolandDiskListing {
public:
    RolandDiskListing(const ListingCall& call) : call_(call), path_(WCharToStr(call.request.path)) {}

    SamplerObjectList s7x()
    {
        // Fills d_, which the S-7x methods read, so it has to run before them. A result other than
        // 2 gives an empty list.
        if (GetRolandDiskLocations(d_, path_) != 2)
            return {};
        const CSamplerObject& r = call_.request;
        switch (r.typeCode) {
        case 0:
        case kRolandListingS7x:
            // The first two go in before the stop byte is looked at.
            folder(u"Performances", 66, d_.PerformanceParams, true);
            folder(u"Patches", 67, d_.PatchParams, true);
            if (!call_.stopAfterFirst)
                folder(u"Samples", kRolandListingSamples, d_.SampleParams, false);
            break;
        case kRolandListingVolumes:
        case 66:
        case 67:
        case 68:
        case kRolandListingSamples: listFolder(r.typeCode - kRolandListingVolumes); break;
        case kRolandVolumeKind: listVolume(r.offset); break;
        case kRolandPerformanceKind: listPerformance(r.offset); break;
        case kRolandPatchKind: listPatchSamples(rolandListingBlocks(path_, r.offset / 512, 1)); break;
        // Turns a byte position back into the partial number that listPartialSamples takes:
        // PartialParams + 384 gives 3. The subtraction is done in 64 bits so it can't overflow.
        case kRolandPartialKind: listPartialSamples((int64_t { r.offset } - d_.PartialParams) / 128); break;
        default: break;
        }
        // list_ is a member, so a plain return would copy it.
        return std::move(list_);
    }

    // Works without d_: positions come from block 0, the sound directory and the request. Each
    // level stores in part or offset what the next level reads.
    SamplerObjectList s50()
    {
        const CSamplerObject& r = call_.request;
        const ByteArray head = rolandListingBlocks(path_, 0, 1);
        // The names lie 512 bytes apart on an S-50 disk and 256 on others. If block 0 can't be
        // read, the name is empty and 256 is used.
        const int32_t stride = rolandListingName(head, 4, 12).substr(0, 4) == u"S-50" ? 512 : 256;
        switch (r.typeCode) {
        case 0:
        case kRolandListingS50: {
            int64_t record = -1;
            // Block 0 is taken as sixteen 32-byte records, the last at 480, and the first match
            // wins.
            for (int64_t at = 0; at <= 480; at += 32)
                if (TrimControlChars(rolandListingName(head, at, 16)) == u"Sound Directory") {
                    record = at;
                    break;
                }
            if (record <= 0)
                return SubDirs_RolandNames(path_, 126, stride, call_.stopAfterFirst);
            // The record holds the directory's first block at byte 16 and its length in blocks at
            // byte 20, both big-endian.
            const ByteArray directory
                = rolandListingBlocks(path_, rolandListingBig(head, record + 16), rolandListingBig(head, record + 20));
            for (int64_t at = 0; rolandListingFits(directory, at, 64); at += 64) {
                if (rolandListingByte(directory, at) >= 127)
                    continue;
                SamplerObjectPtr entry = child(rolandListingName(directory, at, 32));
                entry->typeCode = kRolandListingSoundDirectory;
                entry->part = SaturateToInt32(at);
                // The block of this entry's names, handed to SubDirs_RolandNames when the entry is
                // opened.
                entry->offset = SaturateToInt32(rolandListingBig(directory, at + 48));
                if (append(std::move(entry)))
                    break;
            }
            break;
        }
        case kRolandListingSoundDirectory: return SubDirs_RolandNames(path_, r.offset, stride, call_.stopAfterFirst);
        case kRolandListingName: {
            // part is the number of the name block, set by SubDirs_RolandNames. The 32 sample
            // records lie 17 blocks after it, so names at block 126 have theirs at block 143. The
            // request's offset isn't used, so the names of one block lead to the same samples.
            const ByteArray block = rolandListingBlocks(path_, int64_t { r.part } + 17, 1);
            for (int64_t k = 0; k < 32; ++k) {
                const int64_t at = 16 * k;
                if (!rolandListingFits(block, at, 16) || block.data()[at + 13] >= 2)
                    continue;
                SamplerObjectPtr entry = child(rolandListingName(block, at, 8));
                entry->typeCode = kRolandListingS50Sample;
                entry->part = r.part;
                // Byte position of the record counted from the name block: 17 x 512 is 8,704, so
                // record 2 gives 8,736.
                entry->volume = SaturateToInt32(8704 + 16 * k);
                // Byte 13 counts groups of 18: with bytes 13 and 14 at 1 and 4 and part 126, the
                // result is 18 + 4 + 126 = 148.
                entry->offset = SaturateToInt32(int64_t { block.data()[at + 13] } * 18 + block.data()[at + 14] + r.part);
                entry->size = block.data()[at + 15] * 18;
                if (append(std::move(entry)))
                    break;
            }
            break;
        }
        default: break;
        }
        return std::move(list_);
    }

private:
    SamplerObjectPtr child(const std::u16string& name) const
    {
        SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(path_) + name);
        entry->reference = DupWStr(name);
        return entry;
    }
    // True tells the caller to stop adding entries.
    bool append(SamplerObjectPtr entry) { return AppendListingEntry(list_, std::move(entry), call_.stopAfterFirst); }

    // Pushes to list_ without asking whether to stop, so s7x() alone decides how many folders go
    // in.
    void folder(const std::u16string& name, int32_t type, int32_t params, bool expandable)
    {
        SamplerObjectPtr entry = child(name);
        entry->typeCode = type;
        entry->offset = params;
        entry->hasContent = expandable ? 1 : 0;
        list_.push_back(std::move(entry));
    }

    // Kind 0 volumes, 1 performances, 2 patches, 3 partials, 4 samples.
    void listFolder(int32_t kind)
    {
        // These arrays are all indexed by kind and must keep the same order. Names come from the
        // list area, while the offsets stored in the entries point into the parameter area.
        const int32_t counts[] = { d_.VolumeCount, d_.PerformanceCount, d_.PatchCount, d_.PartialCount, d_.SampleCount };
        const int32_t most[] = { d_.MaxVolumes, d_.MaxPerformances, d_.MaxPatches, d_.MaxPartials, d_.MaxSamples };
        const int32_t lists[] = { d_.VolumeList, d_.PerformanceList, d_.PatchList, d_.PartialList, d_.SampleList };
        const int32_t params[] = { d_.VolumeParams, d_.PerformanceParams, d_.PatchParams, d_.PartialParams, d_.SampleParams };
        const int32_t sizes[] = { 256, d_.PerformanceRecordSize, d_.PatchRecordSize, 128, 48 };
        const int32_t countBlocks[] = { 0, 1, 3, 5, 7 };
        const int32_t count = counts[kind];
        // A count of 0 ends the listing except for volumes; their walk then runs to the maximum,
        // because listed is at least 1 when it is compared with count.
        if (kind > 0 && count < 1)
            return;
        if (d_.EntrySize <= 0)
            return;
        ByteArray clusters;
        // Disks that aren't large keep the cluster counts outside the entries, as one 16-bit word
        // per slot in two blocks per kind.
        if (!d_.IsLargeDisk && kind > 0)
            clusters = rolandListingBlocks(path_, countBlocks[kind], 2);
        // The walk covers the kind's own list: its maximum count of entries.
        const int64_t end = int64_t { most[kind] } * d_.EntrySize;
        ByteArray window;
        int32_t listed = 0;
        for (int64_t pos = 0; pos < end; pos += d_.EntrySize) {
            // With 32-byte entries a new window is read at every 16th. Three blocks are read so
            // that the fields of an entry that starts late in the first one stay inside the
            // window.
            if (pos % 512 == 0)
                window = rolandListingBlocks(path_, lists[kind] / 512 + pos / 512, 3);
            const int64_t at = pos % 512;
            // Byte 16 holds a letter for the kind, 'A' for performances up to 'D' for samples. A
            // nonzero first name byte is enough too, and volumes and performances of disks that
            // aren't large are shown regardless.
            const bool shown = rolandListingByte(window, at + 16) == static_cast<uint32_t>(0x40 + kind)
                || (!d_.IsLargeDisk && kind <= 1) || rolandListingByte(window, at) != 0;
            if (!shown)
                continue;
            // The slot number counts skipped entries too, since it also selects the parameter
            // record and the cluster word.
            const int64_t n = pos / d_.EntrySize;
            SamplerObjectPtr entry = child(rolandListingName(window, at, 16));
            entry->typeCode = kRolandVolumeKind + kind;
            entry->hasContent = 0;
            if (kind == 4) {
                entry->isContainer = 0;
                // On a disk of this name each 512 bytes hold ten 48-byte records and 32 unused
                // bytes: n = 25 gives 2 x 32 + 1,200 = 1,264. Elsewhere the records follow one
                // another without gaps.
                const int64_t place = d_.DiskName == u"Sound Disk"
                    ? static_cast<int64_t>(std::trunc(std::trunc(static_cast<float>(n) * 0.1f) * 32.0f + static_cast<float>(n) * 48.0f))
                    : n * 48;
                entry->offset = SaturateToInt32(d_.SampleParams + place);
            } else {
                entry->offset = SaturateToInt32(n * sizes[kind] + params[kind]);
            }
            if (kind > 0) {
                const int64_t units = d_.IsLargeDisk ? rolandListingWord(window, at + 30) : rolandListingWord(clusters, 2 * n);
                // Three clusters give 27,648 bytes. The largest word, 65,535, gives 603,970,560,
                // which still fits in 32 bits.
                entry->size = SaturateToInt32((units & 0xFFFF) * kRolandListingCluster);
            }
            if (append(std::move(entry)))
                return;
            // Counts the entries shown and not the slots passed, so gaps in the list don't cut off
            // the last entries.
            if (++listed == count)
                return;
        }
    }

    void listVolume(int64_t offset)
    {
        const ByteArray block = rolandListingBlocks(path_, offset / 512, 1);
        // Two 256-byte volume records share a block, and an offset that isn't a multiple of 512
        // means the second.
        const int64_t record = offset % 512 > 0 ? 256 : 0;
        int64_t inside = 0;
        const ByteArray names = rolandListingBytesAt(
            path_, d_.PerformanceList, int64_t { d_.MaxPerformances } * d_.EntrySize, inside);
        for (int64_t k = 0; k < 64; ++k) {
            const int64_t at = record + 32 + 2 * k;
            // 0xFFFF marks a free slot. The loop goes on past it, so used slots after a gap are
            // still found.
            if (!rolandListingFits(block, at, 2) || (block.data()[at] == 0xFF && block.data()[at + 1] == 0xFF))
                continue;
            const int64_t n = GetTwoIntel(block, at);
            SamplerObjectPtr entry = child(rolandListingName(names, inside + n * d_.EntrySize, 16));
            entry->typeCode = kRolandPerformanceKind;
            entry->part = SaturateToInt32(offset);
            entry->offset = SaturateToInt32(n * 512 + d_.PerformanceParams);
            entry->isContainer = 0;
            if (append(std::move(entry)))
                return;
        }
    }

    void listPerformance(int64_t offset)
    {
        // Each patch entry is followed by the samples it leads to. The sets last for the whole
        // listing, so a later patch that shares samples adds its own entry but not those samples
        // again.
        const ByteArray record = rolandListingBlocks(path_, offset / 512, 1);
        for (int64_t p = 0; p < 32; ++p) {
            const int64_t at = 256 + 2 * p;
            if (!rolandListingFits(record, at, 2) || (record.data()[at] == 0xFF && record.data()[at + 1] == 0xFF))
                continue;
            const int64_t patch = GetTwoIntel(record, at);
            const int64_t place = patch * 512 + d_.PatchParams;
            // This one read serves both the patch's name and the key table used by
            // listPatchSamples.
            const ByteArray patchBlock = rolandListingBlocks(path_, place / 512, 1);
            SamplerObjectPtr entry = child(rolandListingName(patchBlock, 0, 16));
            entry->typeCode = kRolandPatchKind;
            entry->part = SaturateToInt32(offset);
            entry->offset = SaturateToInt32(place);
            entry->isContainer = 0;
            if (append(std::move(entry)) || listPatchSamples(patchBlock))
                return;
        }
    }

    // The samples of the partials the 88 keys of the patch name: the keys
    // are read from the block that holds the patch's record, as if the
    // record started it (the 512-byte records of large disks do). True when
    // the stop byte ended it.
    bool listPatchSamples(const ByteArray& patchBlock)
    {
        for (int64_t k = 0; k < 88; ++k) {
            // Large disks hold signed words, where 0xFFFF becomes -1 and is skipped. The other
            // form holds bytes, so each value from 0 to 255 names a partial.
            const int64_t partial = d_.IsLargeDisk ? static_cast<int16_t>(rolandListingWord(patchBlock, 256 + 2 * k))
                                                   : static_cast<int64_t>(rolandListingByte(patchBlock, 16 + k));
            // Several keys can name the same partial; insert fails on a repeat, which saves
            // reading its record again.
            if (partial < 0 || !partials_.insert(partial).second)
                continue;
            if (listPartialSamples(partial))
                return true;
        }
        return false;
    }

    bool listPartialSamples(int64_t partial)
    {
        if (partial < 0)
            return false;
        int64_t inside = 0;
        const ByteArray record = rolandListingBytesAt(path_, partial * 128 + d_.PartialParams, 128, inside);
        for (int64_t i = 0; i < 4; ++i) {
            // The four sample slots follow the 16-byte name at 16, 32, 48 and 64. A free slot
            // reads as -1, the same as one outside the record.
            const int64_t sample = rolandListingFits(record, inside + 16 + 16 * i, 2)
                ? static_cast<int16_t>(GetTwoIntel(record, inside + 16 + 16 * i))
                : -1;
            if (sample < 0 || !samples_.insert(sample).second)
                continue;
            int64_t at = 0;
            const int64_t place = sample * 48 + d_.SampleParams;
            // A 48-byte record can cross a block boundary, so it is read by byte position and
            // found again through at.
            const ByteArray sampleRecord = rolandListingBytesAt(path_, place, 48, at);
            SamplerObjectPtr entry = child(rolandListingName(sampleRecord, at, 16));
            entry->typeCode = kRolandSampleKind;
            entry->offset = SaturateToInt32(place);
            entry->isContainer = 0;
            if (append(std::move(entry)))
                return true;
        }
        return false;
    }

    const ListingCall& call_;
    std::u16string path_;
    CRolandDiskLocations d_;
    SamplerObjectList list_;
    std::set<int64_t> partials_;
    std::set<int64_t> samples_;
};

SamplerObjectList listRolandFile(const ListingCall& call, const std::u16string& path)
{
    SamplerObjectList list;
    if (call.family == kRolandListingOut) {
        SamplerObjectPtr entry = NewListingEntry(StripExtension(GetFileNamePart(path)), path);
        entry->hasContent = 0;
        list.push_back(std::move(entry));
        return list;
    }
    if (call.request.typeCode == kRolandListingRol) {
        ByteArray header;
        LoadFile(path, header, 0, 512);
        // The letter after the 16-byte name tells what the image holds. A file too short to reach
        // it reads as 0 and lists nothing.
        const uint32_t kind = rolandListingByte(header, 16);
        if (kind != 'A' && kind != 'B')
            return list;
        SamplerObjectPtr entry = NewListingEntry(rolandListingName(header, 0, 16), path);
        entry->typeCode = kind == 'B' ? kRolandPatchKind : kRolandPerformanceKind;
        list.push_back(std::move(entry));
        return list;
    }
    if (call.request.typeCode == kRolandListingSvd) {
        ByteArray file;
        if (!LoadFile(path, file))
            return list;
        struct Records {
            int64_t count, stride, first;
            int32_t digits, type;
            const char16_t* blank;
        };
        // Two runs of fixed-size records: 64 performances of 926 bytes from 128 end at 59,392, 16
        // bytes before the patches begin. Records with an empty name or the blank name of their
        // run are left out.
        for (const Records r : { Records { 64, 926, 128, 2, kRolandPerformanceKind, u"INIT PERFORM" },
                 Records { 128, 938, 59408, 3, kRolandPatchKind, u"INIT PATCH" } })
            for (int64_t k = 0; k < r.count; ++k) {
                const int64_t at = r.stride * k + r.first;
                const std::u16string name = GetRolandRecordName(file, at);
                if (name.empty() || name == r.blank)
                    continue;
                // Keeps the last digits characters: record 7 becomes 07 among performances and 007
                // among patches. Skipped records count, so the number gives the position in the
                // file.
                const std::u16string number = u"000" + IntToStr(static_cast<int32_t>(k + 1));
                SamplerObjectPtr entry = NewListingEntry(number.substr(number.size() - r.digits) + u": " + name, path);
                entry->typeCode = r.type;
                entry->offset = SaturateToInt32(at);
                entry->hasContent = 0;
                entry->reference = DupWStr(WCharToStr(entry->name));
                if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
                    return list;
            }
    }
    return list;
}

} // namespace

// Eight blocks hold 8 names at stride 512 or 16 at stride 256. The block number goes into part,
// from which s50() finds the samples.
SamplerObjectList SubDirs_RolandNames(const std::u16string& path, int32_t block, int32_t stride, bool stopAfterFirst)
{
    SamplerObjectList list;
    const ByteArray names = rolandListingBlocks(path, block, 8);
    // The test on stride comes first because a step of 0 would never reach the end.
    for (int64_t at = 0; stride > 0 && at < static_cast<int64_t>(names.size()); at += stride) {
        const std::u16string name = rolandListingName(names, at, 12);
        if (name.empty())
            continue;
        SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(path) + name);
        entry->reference = DupWStr(name);
        entry->typeCode = kRolandListingName;
        entry->part = block;
        entry->offset = SaturateToInt32(at);
        entry->hasContent = 0;
        if (AppendListingEntry(list, std::move(entry), stopAfterFirst))
            break;
    }
    return list;
}

SamplerObjectList ListRoland(const ListingCall& call)
{
    const std::u16string path = WCharToStr(call.request.path);
    if (IsVirtualPath(path)) {
        // Each call gets a fresh object, so its list and sets start empty. A virtual path of
        // another family gives an empty list.
        if (call.family == kRolandListingS7x)
            return RolandDiskListing(call).s7x();
        if (call.family == kRolandListingS50)
            return RolandDiskListing(call).s50();
        return {};
    }
    return listRolandFile(call, path);
}

} // namespace morvex
