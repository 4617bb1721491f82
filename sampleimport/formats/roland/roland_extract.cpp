// ReadRoland: one object of an S-7x disk with everything it uses, renumbered
// from 0 in the order met, as an object image.

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace morvex {
namespace {

constexpr int64_t kBlock = 512;
constexpr int64_t kEntry = 32;
// Doubles as the "not taken yet" mark of partialMap_ and sampleMap_. New numbers there stay below
// 4,096 and 8,192, so the mark can't collide with one.
constexpr int32_t kNone = 0xFFFF;
constexpr int32_t kVolumes = 128;
constexpr int32_t kPartials = 4096;
constexpr int32_t kSamples = 8192;
constexpr int32_t kPartialParamBlocks = 1024;
// The sample parameter area is 768 blocks; fetches of eight blocks from its
// last block reach 7 further.
constexpr int32_t kSampleParamBlocks = 768 + 8;
// Counted in 16-bit words, so 72,000,000 bytes of wave data.
constexpr int64_t kMaxWords = 36000000;
// Words per cluster (4,608): the step that sample starts are rounded up to in the wave section.
constexpr int64_t kWordRound = kRolandClusterBytes / 2;

// Sample addresses are unsigned 24-bit words: the bytes 0x10, 0x20, 0x01 give 0x012010 = 73,744.
// The caller must make sure that three bytes exist at `at`.
uint32_t threeIntel(const ByteArray& bytes, int64_t at)
{
    return bytes[static_cast<uint64_t>(at)] | (uint32_t { bytes[static_cast<uint64_t>(at + 1)] } << 8)
        | (uint32_t { bytes[static_cast<uint64_t>(at + 2)] } << 16);
}

// Units of b needed to hold a: 513 bytes need 2 blocks of 512. Zero and negative amounts need
// none.
int64_t ceilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// The target grows by `count` even when the source range doesn't exist. Record r of a section thus
// stays at r times the record size, which the renumbering and the pairing of sections rely on.
void appendBytes(ByteArray& to, const ByteArray& from, int64_t at, int64_t count)
{
    const uint64_t old = to.size();
    to.ResizePreserve(old + static_cast<uint64_t>(count));
    if (at >= 0 && static_cast<uint64_t>(at + count) <= from.size())
        to.CopyMem(old, from, static_cast<uint64_t>(at), static_cast<uint64_t>(count));
}

// Walks down from the requested object (volume, performance, patch, partial, sample), appending
// each object's list entry and parameter record to its section and rewriting the references to the
// new numbers. Then gatherWaves() fetches the wave data and assemble() joins the sections. Calls
// go only downward, so a method finds its own kind in kind_ only when run() called it directly; it
// then puts its list entry in the header and reads its record from location_. The walking methods
// return nothing: a failed read sets failed_, which is never reset and which run() checks. One
// instance serves one run.
class RolandGather {
public:
    RolandGather(const std::u16string& path, int32_t location, int32_t kind)
        : path_(path), location_(location), kind_(kind)
    {
        // Zero is a valid new number, so the zero-initialised maps must be filled with the mark
        // before the first lookup.
        partialMap_.fill(kNone);
        sampleMap_.fill(kNone);
        header_.Allocate(kBlock);
    }

    // The image is written only by assemble(), after the last device read. Until then a failure
    // leaves the caller's bytes as they were.
    int32_t run(RolandObjectImage& image)
    {
        CRolandDiskLocations locations;
        if (GetRolandDiskLocations(locations, path_) != 2)
            return 1;
        if (!readBlocks(kRolandSegmentTableBlock, 256, segments_))
            return 1;
        const int64_t at = location_;
        switch (kind_) {
        // No range check here: volumes() does nothing for a number outside 0 .. 127, and the
        // result is then an image without objects.
        case kRolandVolumeKind: volumes((at - locations.VolumeParams) / 256); break;
        case kRolandPerformanceKind: {
            const int64_t n = (at - locations.PerformanceParams) / 512;
            if (n < 0)
                return 1;
            performance(n);
            break;
        }
        case kRolandPatchKind: {
            const int64_t n = (at - locations.PatchParams) / 512;
            if (n < 0)
                return 1;
            patch(n);
            break;
        }
        case kRolandPartialKind: {
            const int64_t n = (at - locations.PartialParams) / 128;
            // n also picks the entry in the partial list, whose 256 blocks hold 4,096 entries;
            // hence the upper bound, which the sample case needs for its list too.
            if (n < 0 || n >= kPartials)
                return 1;
            partial(n);
            break;
        }
        case kRolandSampleKind: {
            const int64_t n = (at - locations.SampleParams) / 48;
            if (n < 0 || n >= kSamples)
                return 1;
            sample(n);
            break;
        }
        default: volumes(0); break;
        }
        if (failed_ || !gatherWaves())
            return 1;
        assemble(image);
        return 2;
    }

private:
    // `count` blocks from `first`; bytes the medium does not have are 0.
    bool readBlocks(int64_t first, int64_t count, ByteArray& out)
    {
        // The bound on count keeps count * 512 within 32 bits.
        if (first < 0 || first > INT32_MAX || count < 0 || count > INT32_MAX / kBlock
            || ReadDeviceData(path_, static_cast<int32_t>(first), static_cast<int32_t>(count), out) != 2) {
            failed_ = true;
            return false;
        }
        out.ResizePreserve(static_cast<uint64_t>(count * kBlock));
        return true;
    }

    // The 32-byte entry n of the list that starts at block `list`, read
    // one block at a time.
    bool listEntry(int64_t list, int64_t n, ByteArray& entry)
    {
        ByteArray block;
        // Sixteen entries fill a block: entry 35 lies in block list + 2 at byte 96.
        if (!readBlocks(list + n / 16, 1, block))
            return false;
        entry.Allocate(kEntry);
        entry.CopyMem(0, block, static_cast<uint64_t>(kEntry * (n % 16)), kEntry);
        return true;
    }

    // The whole list of `blocks` blocks at `first`, read on first use.
    bool wholeList(ByteArray& list, bool& read, int64_t first, int64_t blocks)
    {
        if (!read)
            read = readBlocks(first, blocks, list);
        return read;
    }

    // The record of `size` bytes at byte `offset` of the block at `block`
    // (two blocks are read when it crosses into the next).
    bool recordAt(int64_t block, int64_t offset, int64_t size, ByteArray& record)
    {
        ByteArray blocks;
        if (!readBlocks(block, ceilDiv(offset + size, kBlock), blocks))
            return false;
        record.Allocate(static_cast<uint64_t>(size));
        record.CopyMem(0, blocks, static_cast<uint64_t>(offset), static_cast<uint64_t>(size));
        return true;
    }

    // Puts the top object's own list entry at the start of the header and zeroes the pointer of
    // its list section. For a sample, addSection() later replaces that zero, because sample()
    // fills the list section as well.
    void setHeaderEntry(const ByteArray& entry, int64_t pointer)
    {
        header_.CopyMem(0, entry, 0, kEntry);
        SetFourIntel(header_, pointer, 0);
    }

    // For a volume request, takes the first volume in use from n on and stops. For any other kind
    // it goes through the rest of the list: performances pile up, while the header entry and
    // volumeParams_ are overwritten and end up as those of the last volume in use.
    void volumes(int64_t n)
    {
        for (; n >= 0 && n < kVolumes && !failed_; ++n) {
            ByteArray entry;
            if (!listEntry(kRolandVolumeListBlock, n, entry) || entry[16] != '@')
                continue;
            header_.CopyMem(0, entry, 0, kEntry);
            ByteArray record;
            // Two 256-byte records share a block: volume 5 is in block 2158 at byte 256.
            if (!recordAt(kRolandVolumeParamBlock + n / 2, 256 * (n % 2), 256, record))
                return;
            volumeParams_ = record;
            for (int64_t k = 0; k < 64 && !failed_; ++k) {
                const int32_t slot = GetTwoIntel(volumeParams_, 32 + 2 * k);
                if (slot == kNone)
                    continue;
                // The new number must be written before performance() runs, since that call
                // advances performances_. Performances aren't looked up among those already taken:
                // a performance named by two slots is copied twice, under two numbers. Outside a
                // volume request the slots keep their disk numbers.
                if (kind_ == kRolandVolumeKind)
                    SetTwoIntel(volumeParams_, 32 + 2 * k, performances_ + 1);
                ByteArray perf;
                if (!recordAt(kRolandPerformanceParamBlock + slot, 0, 512, perf))
                    return;
                // An offset rather than a pointer is handed on, as the section may move in memory
                // when it grows.
                const int64_t at = static_cast<int64_t>(performanceParams_.size());
                appendBytes(performanceParams_, perf, 0, 512);
                performance(slot, at);
            }
            if (kind_ == kRolandVolumeKind)
                return;
        }
    }

    // Performance n, its record at `record` of the performance section (or,
    // asked for directly, read from the requested location).
    void performance(int64_t n, int64_t record = 0)
    {
        ++performances_;
        ByteArray entry;
        if (!listEntry(kRolandPerformanceListBlock, n, entry))
            return;
        if (kind_ == kRolandPerformanceKind) {
            setHeaderEntry(entry, 36);
            if (!readBlocks(location_ / kBlock, 1, performanceParams_))
                return;
            record = 0;
        } else {
            appendBytes(performanceList_, entry, 0, kEntry);
        }
        // Marks slots that already hold a new number. Old and new numbers look alike, so without
        // it a rewritten slot could be taken for a reference to another patch.
        std::array<bool, 64> done {};
        for (int64_t p = 0; p < 32 && !failed_; ++p) {
            const int64_t at = record + 256 + 2 * p;
            const int32_t slot = GetTwoIntel(performanceParams_, at);
            if (done[static_cast<size_t>(p)] || slot == kNone)
                continue;
            auto known = std::find(patchList_.begin(), patchList_.end(), slot);
            // Position in patchList_ is the new number; for a patch not found it is the list's
            // length, the place it is about to get. It has to be computed before push_back, which
            // may invalidate `known`.
            const int32_t number = static_cast<int32_t>(known - patchList_.begin());
            if (known == patchList_.end()) {
                patchList_.push_back(slot);
                ByteArray rec;
                if (!recordAt(kRolandPatchParamBlock + slot, 0, 512, rec))
                    return;
                const int64_t patchAt = static_cast<int64_t>(patchParams_.size());
                appendBytes(patchParams_, rec, 0, 512);
                patch(slot, patchAt);
            }
            // Example: slots 5, 0, 5. Patch 5 becomes 0, and the third slot is set to 0 and marked
            // done. The second slot, old patch 0, then becomes 1, and the mark keeps the third
            // from matching it. The result is 0, 1, 0.
            SetTwoIntel(performanceParams_, at, number);
            // Later slots naming the same patch take its number now, so that
            // none of them is read again as an old number.
            for (int64_t q = p + 1; q < 32; ++q)
                if (!done[static_cast<size_t>(q)] && GetTwoIntel(performanceParams_, record + 256 + 2 * q) == slot) {
                    SetTwoIntel(performanceParams_, record + 256 + 2 * q, number);
                    done[static_cast<size_t>(q)] = true;
                }
        }
    }

    // Each key slot is visited once and rewritten in place, so no done marks are needed here.
    // partialMap_ spans the whole run, so a partial shared by several keys or patches is stored
    // once.
    void patch(int64_t n, int64_t record = 0)
    {
        ++patches_;
        ByteArray entry;
        if (!listEntry(kRolandPatchListBlock, n, entry))
            return;
        if (kind_ == kRolandPatchKind) {
            setHeaderEntry(entry, 40);
            if (!readBlocks(location_ / kBlock, 1, patchParams_))
                return;
            record = 0;
        } else {
            appendBytes(patchListSection_, entry, 0, kEntry);
        }
        for (int64_t k = 0; k < 88 && !failed_; ++k) {
            const int64_t at = record + 256 + 2 * k;
            const int32_t slot = GetTwoIntel(patchParams_, at);
            // Such slots name no partial and stay as they are; the bound also keeps the index
            // within partialMap_.
            if (slot == kNone || slot >= kPartials)
                continue;
            if (partialMap_[static_cast<size_t>(slot)] != kNone) {
                SetTwoIntel(patchParams_, at, partialMap_[static_cast<size_t>(slot)]);
                continue;
            }
            // partial() advances partials_ as its first step, so partials_ + 1 is the number it
            // will get. Map, slot and appended record must agree on it.
            partialMap_[static_cast<size_t>(slot)] = partials_ + 1;
            SetTwoIntel(patchParams_, at, partials_ + 1);
            ByteArray rec;
            if (!cachedRecord(partialCache_, partialCached_, kRolandPartialParamBlock, 128 * int64_t { slot }, 128, 1,
                    rec))
                return;
            const int64_t partialAt = static_cast<int64_t>(partialParams_.size());
            appendBytes(partialParams_, rec, 0, 128);
            partial(slot, partialAt);
        }
    }

    void partial(int64_t n, int64_t record = 0)
    {
        ++partials_;
        if (!wholeList(partialList_, partialListRead_, kRolandPartialListBlock, 256))
            return;
        if (kind_ == kRolandPartialKind) {
            setHeaderEntry(partialEntry(n), 44);
            // Four 128-byte records share a block: partial 6 starts at byte 256 of its block.
            if (!recordAt(location_ / kBlock, 128 * (n % 4), 128, partialParams_))
                return;
            record = 0;
        } else {
            appendBytes(partialListSection_, partialList_, kEntry * n, kEntry);
        }
        for (int64_t m = 0; m < 4 && !failed_; ++m) {
            const int64_t at = record + 16 + 16 * m;
            const int32_t slot = GetTwoIntel(partialParams_, at);
            // Also covers 0xFFFF, so an empty slot keeps its value.
            if (slot >= kSamples)
                continue;
            if (sampleMap_[static_cast<size_t>(slot)] != kNone) {
                SetTwoIntel(partialParams_, at, sampleMap_[static_cast<size_t>(slot)]);
                continue;
            }
            sampleMap_[static_cast<size_t>(slot)] = samples_ + 1;
            SetTwoIntel(partialParams_, at, samples_ + 1);
            ByteArray rec;
            // Sample records are fetched eight blocks at a time, since neighbouring samples are
            // often within the same 4,096 bytes; partials use a fetch of one.
            if (!cachedRecord(sampleCache_, sampleCached_, kRolandSampleParamBlock, 48 * int64_t { slot }, 48, 8, rec))
                return;
            // Record r here and entry r of sampleListSection_, appended by sample(), describe the
            // same sample. gatherWaves() pairs them by index, so both must grow together.
            appendBytes(sampleParams_, rec, 0, 48);
            sample(slot);
        }
    }

    ByteArray partialEntry(int64_t n)
    {
        ByteArray entry;
        entry.Allocate(kEntry);
        entry.CopyMem(0, partialList_, static_cast<uint64_t>(kEntry * n), kEntry);
        return entry;
    }

    void sample(int64_t n)
    {
        ++samples_;
        if (!wholeList(sampleList_, sampleListRead_, kRolandSampleListBlock, 512))
            return;
        appendBytes(sampleListSection_, sampleList_, kEntry * n, kEntry);
        if (kind_ == kRolandSampleKind) {
            ByteArray entry;
            entry.Allocate(kEntry);
            entry.CopyMem(0, sampleList_, static_cast<uint64_t>(kEntry * n), kEntry);
            setHeaderEntry(entry, 48);
            // 48 doesn't divide 512, so a record can cross a block: sample 10 starts at byte 480
            // and needs two blocks. The result isn't checked here because a failure sets failed_,
            // which run() tests.
            recordAt(location_ / kBlock, (48 * n) % kBlock, 48, sampleParams_);
        }
    }

    // A record of `size` bytes at byte `offset` of a parameter area that
    // starts at block `area`, through a cache of that area with one flag
    // per block; a miss reads `fetch` blocks from the record's block.
    bool cachedRecord(ByteArray& cache, std::vector<bool>& cached, int64_t area, int64_t offset, int64_t size,
        int64_t fetch, ByteArray& record)
    {
        const int64_t block = offset / kBlock;
        // Block of the record's last byte. For sample 10, bytes 480 .. 527, it is block 1 while
        // the first is 0, and both flags must be set for a hit.
        const int64_t last = (offset + size - 1) / kBlock;
        bool present = true;
        for (int64_t b = block; b <= last; ++b)
            present = present && cached[static_cast<size_t>(b)];
        if (!present) {
            // Reads at least the blocks the record spans, but never past the end of the cache.
            const int64_t count = std::min<int64_t>(std::max(fetch, last - block + 1),
                static_cast<int64_t>(cached.size()) - block);
            ByteArray read;
            if (!readBlocks(area + block, count, read))
                return false;
            cache.CopyMem(static_cast<uint64_t>(block * kBlock), read, 0, static_cast<uint64_t>(count * kBlock));
            for (int64_t b = block; b < block + count; ++b)
                cached[static_cast<size_t>(b)] = true;
        }
        record.Allocate(static_cast<uint64_t>(size));
        record.CopyMem(0, cache, static_cast<uint64_t>(offset), static_cast<uint64_t>(size));
        return true;
    }

    // The wave data of every sample record, cut to what its clusters hold,
    // gathered behind one another on cluster boundaries. False when a read
    // fails or the words would pass the buffer's limit.
    bool gatherWaves()
    {
        const int64_t records = static_cast<int64_t>(sampleParams_.size()) / 48;
        for (int64_t r = 0; r < records; ++r) {
            const int64_t rec = 48 * r;
            const int64_t entry = kEntry * r;
            int64_t s = threeIntel(sampleParams_, rec + 17);
            int64_t l = threeIntel(sampleParams_, rec + 21);
            int64_t e = threeIntel(sampleParams_, rec + 25);
            int64_t rr = threeIntel(sampleParams_, rec + 29);
            int64_t f = threeIntel(sampleParams_, rec + 33);
            const int32_t mode = sampleParams_[static_cast<uint64_t>(rec + 36)];
            const int64_t cluster = GetTwoIntel(sampleListSection_, entry + 28);
            const int64_t clusters = GetTwoIntel(sampleListSection_, entry + 30);
            const bool second = mode == 1 || mode == 3;

            // a is the word after the last end in use, the second end in modes 1 and 3. b is the
            // byte limit, capped by what the sample's clusters hold.
            int64_t a = (second ? f : e) + 1;
            int64_t b = 2 * a <= kRolandClusterBytes * clusters ? 2 * a + 2 : kRolandClusterBytes * clusters;
            if (2 * l > b)
                l = 444444;
            // An end beyond the limit is pulled back to it: end 10,000 in one cluster (9,216
            // bytes) gives a = 4,608 and e = 4,607.
            if (2 * e > b) {
                a = b / 2;
                e = a - 1;
            } else if (!second) {
                b = 2 * e + 2;
                a = e + 1;
            }
            if (second) {
                if (2 * rr > b)
                    rr = 44444;
                if (2 * f > b) {
                    a = b / 2;
                    f = a - 1;
                } else {
                    b = 2 * f + 2;
                }
            }
            if (2 * a > b)
                a = b / 2;

            int64_t first = 0;
            // When the loop begins before the start, the copy has to begin at the loop, or its
            // first words would be lost. Start 500, loop 300, end 1,000 in mode 0 become 200, 0,
            // 700. Modes 2, 5 and 6 begin at the start regardless.
            if (s > l && mode != 2 && mode != 5 && mode != 6) {
                first = l;
                SetFourSwapNo(sampleParams_, rec + 17, static_cast<int32_t>(s - l), 3);
                SetFourSwapNo(sampleParams_, rec + 21, 0, 3);
                SetFourSwapNo(sampleParams_, rec + 25, static_cast<int32_t>(e - l), 3);
                if (second) {
                    SetFourSwapNo(sampleParams_, rec + 29, static_cast<int32_t>(rr - l), 3);
                    SetFourSwapNo(sampleParams_, rec + 33, static_cast<int32_t>(f - l), 3);
                }
            } else {
                first = s;
                SetFourSwapNo(sampleParams_, rec + 17, 0, 3);
                SetFourSwapNo(sampleParams_, rec + 21, static_cast<int32_t>(l - s), 3);
                SetFourSwapNo(sampleParams_, rec + 25, static_cast<int32_t>(a - s), 3);
                if (second) {
                    SetFourSwapNo(sampleParams_, rec + 29, static_cast<int32_t>(rr - s), 3);
                    SetFourSwapNo(sampleParams_, rec + 33, static_cast<int32_t>(f - s), 3);
                }
            }
            // A start past the data's end copies nothing.
            const int64_t length = std::max<int64_t>(0, 2 * (a - first) + 2);
            // Tested before the buffer grows, so the limit also bounds the memory used.
            if (words_ + (length + 1) / 2 > kMaxWords) {
                WriteLog(u"ReadRoland: the wave data passes 36,000,000 words");
                return false;
            }
            const uint64_t to = static_cast<uint64_t>(2 * words_);
            // words_ was rounded up, so this also zero-fills the gap behind the previous sample.
            // The destination pointer must be taken after the resize, which may move the buffer.
            waves_.resize(to + static_cast<uint64_t>(length), 0);
            if (length > 0 && !copyWave(cluster, 2 * first, length, waves_.data() + to))
                return false;
            // Counted from the start of the wave section for now; assemble() adds the clusters in
            // front of it. Must come before words_ moves on.
            SetTwoIntel(sampleListSection_, entry + 28, static_cast<int32_t>(2 * words_ / kRolandClusterBytes));
            SetTwoIntel(sampleListSection_, entry + 30, static_cast<int32_t>(ceilDiv(length, kRolandClusterBytes)));
            // Rounds up to a cluster, so that the next sample's first cluster is a whole number.
            words_ = (words_ + length / 2 + kWordRound - 1) / kWordRound * kWordRound;
        }
        return true;
    }

    // `length` bytes from byte `start` of the sample whose first cluster is
    // `cluster` (numbered from 2), along its cluster chain: in one read when
    // its clusters lie in a row, else run by run.
    bool copyWave(int64_t cluster, int64_t start, int64_t length, uint8_t* to)
    {
        const int64_t skip = start / kRolandClusterBytes;
        const int64_t span = ceilDiv(start + length, kRolandClusterBytes);
        std::vector<int32_t> chain;
        const int64_t firstBlock = 18 * cluster + 5512;
        if (firstBlock > INT32_MAX || span > INT32_MAX) {
            failed_ = true;
            return false;
        }
        const bool consecutive
            = GetRolandSegmentChain(segments_, chain, static_cast<int32_t>(span), static_cast<int32_t>(firstBlock));
        ByteArray data;
        int64_t at = 0;
        if (consecutive) {
            // Continuing that example, the read starts 39 blocks into the sample, at byte 32 of
            // that block, and takes 6 blocks.
            const int64_t block = firstBlock + start / kBlock;
            at = start % kBlock;
            if (!readBlocks(block, ceilDiv(length + at, kBlock), data))
                return false;
        } else {
            // The whole chain from the first cluster had to be followed to find where the data
            // starts, but the clusters before it needn't be read.
            const std::vector<int32_t> used(chain.begin() + skip, chain.end());
            if (ReadRolandSegments(path_, used, static_cast<int32_t>(used.size()), data) != 2) {
                failed_ = true;
                return false;
            }
            at = start - skip * kRolandClusterBytes;
        }
        // A short read isn't a failure: bytes that didn't arrive stay 0, as the caller zero-filled
        // the target.
        const int64_t present = std::clamp<int64_t>(static_cast<int64_t>(data.size()) - at, 0, length);
        if (present > 0)
            std::copy_n(data.data() + at, present, to);
        return true;
    }

    // The image must already end on a block boundary, which holds because the header is one block
    // and each section is padded before it is appended. An empty section gets no pointer.
    void addSection(RolandObjectImage& image, ByteArray& section, int64_t pointer)
    {
        if (section.empty())
            return;
        section.PadToMultiple(static_cast<int32_t>(kBlock));
        SetFourIntel(image, pointer, static_cast<int32_t>(image.size() / kBlock));
        image.Append(section);
    }

    void assemble(RolandObjectImage& image)
    {
        if (kind_ == kRolandVolumeKind)
            SetTwoIntel(header_, 76, 1);
        // The counters hold the last number given, -1 for none, so one is added to get the count.
        SetTwoIntel(header_, 78, performances_ + 1);
        SetTwoIntel(header_, 80, patches_ + 1);
        SetTwoIntel(header_, 82, partials_ + 1);
        SetTwoIntel(header_, 84, samples_ + 1);
        // The header is copied here: its entry and counts must be complete by now, and pointers
        // are written to the image from here on.
        image = header_;
        addSection(image, performanceList_, 36);
        addSection(image, patchListSection_, 40);
        addSection(image, partialListSection_, 44);
        addSection(image, sampleListSection_, 48);
        addSection(image, volumeParams_, 52);
        addSection(image, performanceParams_, 56);
        addSection(image, patchParams_, 60);
        addSection(image, partialParams_, 64);
        addSection(image, sampleParams_, 68);
        image.PadToMultiple(kRolandClusterBytes);
        // Clusters taken by header and sections. If they fill 20 blocks, padding makes it 36 and
        // the shift is 2, so a sample at wave cluster 1 is recorded at cluster 3.
        const int32_t clusterShift = static_cast<int32_t>(image.size() / kRolandClusterBytes);
        const int64_t list = kBlock * (GetFourIntel(image, 48) & 0xFFFF);
        // Corrects the copy inside the image, since the list section has already been appended.
        // Without samples samples_ is -1 and the loop doesn't run.
        for (int64_t i = 0; i <= samples_; ++i)
            SetTwoIntel(image, list + kEntry * i + 28, GetTwoIntel(image, list + kEntry * i + 28) + clusterShift);
        SetFourIntel(image, 72, static_cast<int32_t>(image.size() / kBlock));
        const uint64_t bytes = static_cast<uint64_t>(2 * words_);
        // Extends the last sample's data with zeros to a full cluster; words_ is already rounded
        // up, so this never shortens the buffer.
        waves_.resize(bytes, 0);
        const uint64_t old = image.size();
        image.ResizePreserve(old + bytes);
        if (bytes > 0)
            image.CopyMem(old, waves_.data(), bytes);
    }

    // A reference: the caller's string must outlive this object.
    const std::u16string& path_;
    const int32_t location_;
    const int32_t kind_;
    bool failed_ = false;

    ByteArray segments_;
    ByteArray partialList_;
    bool partialListRead_ = false;
    ByteArray sampleList_;
    bool sampleListRead_ = false;
    // Disk number to image number, kNone while not taken. patchList_ works the other way round:
    // its index is the image number and its value the disk number.
    std::array<int32_t, kPartials> partialMap_ {};
    std::array<int32_t, kSamples> sampleMap_ {};
    std::vector<int32_t> patchList_;
    // Allocated for the whole area at once, so that a record's offset in the area is also its
    // offset in the cache. Only blocks flagged in partialCached_ hold disk data.
    ByteArray partialCache_ = [] { ByteArray a; a.Allocate(kPartialParamBlocks * kBlock); return a; }();
    std::vector<bool> partialCached_ = std::vector<bool>(kPartialParamBlocks, false);
    ByteArray sampleCache_ = [] { ByteArray a; a.Allocate(kSampleParamBlocks * kBlock); return a; }();
    std::vector<bool> sampleCached_ = std::vector<bool>(kSampleParamBlocks, false);

    ByteArray header_;
    ByteArray performanceList_;
    ByteArray patchListSection_;
    ByteArray partialListSection_;
    ByteArray sampleListSection_;
    ByteArray volumeParams_;
    ByteArray performanceParams_;
    ByteArray patchParams_;
    ByteArray partialParams_;
    ByteArray sampleParams_;

    // Last number given out per kind. Each is advanced on entry to the matching method, so callers
    // that need the number beforehand use the counter plus one.
    int32_t performances_ = -1;
    int32_t patches_ = -1;
    int32_t partials_ = -1;
    int32_t samples_ = -1;
    std::vector<uint8_t> waves_;
    // Length of the wave section in 16-bit words, a multiple of 4,608 between samples.
    int64_t words_ = 0;
};

} // namespace

int32_t ReadRoland(const std::u16string& path, RolandObjectImage& image, int32_t location, int32_t kind)
{
    WriteLog(u"Entering ReadRoland");
    WriteLog(u"  DirLoc: " + IntToStr(location));
    RolandGather gather(path, location, kind);
    if (gather.run(image) == 2)
        return 2;
    // On failure the image may still hold what the caller passed in, so it is emptied here.
    image.Clear();
    return 1;
}

} // namespace morvex
