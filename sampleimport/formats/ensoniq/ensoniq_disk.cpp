/*
 * Reads whole instruments, lists of blocks and single wave samples from Ensoniq disk media, reads
 * waves from plain instrument files, and looks up one wave's position, keys and source in an
 * instrument already in memory. The disk calls build an EnsoniqMedium, whose open() must succeed
 * before block bounds and bitmap shifts are usable; chains are then followed through the disk's
 * table and read in consecutive runs. Reads return 2 for success and 1 for failure. Instrument
 * images come out with a block of 512 bytes before the data, which GetEnsoniqData's fixed
 * positions count in.
 */
#include "sampleimport/formats/ensoniq/ensoniq_disk.h"

#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

constexpr const char* kEnsoniqDiskSource = "Ensoniq";
constexpr int64_t kEnsoniqBlockBytes = 512;
constexpr int32_t kEnsoniqTableStart = 5;
// Table entries are 3 bytes, so 170 of them fill 510 of a block's 512 bytes and none crosses into
// the next block.
constexpr int32_t kEnsoniqTableEntries = 170;
constexpr int32_t kEnsoniqInstrumentType = 3;
// The instrument's wave-header pointers, from the instrument's start.
constexpr int32_t kEnsoniqWavePointers = 132;

bool ensoniqGkh(const std::u16string& path)
{
    const std::u16string root = LCaseStr(AddPathSeparator(GetRootPart(path)));
    const std::u16string tail = u".gkh}\\";
    return root.size() >= tail.size() && root.compare(root.size() - tail.size(), tail.size(), tail) == 0;
}

// The medium of one call: its kind, block count and bitmap shifts.
class EnsoniqMedium {
public:
    explicit EnsoniqMedium(const std::u16string& path)
        : path_(path)
        , gkh_(ensoniqGkh(path))
    {
    }

    // Reads blocks 0 and 1: the block count and, with a bitmap offset, the
    // shifts. False when they cannot be read whole.
    bool open(int32_t bitmapOffset)
    {
        ByteArray head;
        if (read(0, 2, head) != 2)
            return false;
        blockCount_ = static_cast<uint32_t>(GetFourMotorola(head, kEnsoniqBlockBytes + 14));
        shifts_.clear();
        if (bitmapOffset > 0) {
            // The bitmap lies in the image's own first two blocks.
            ByteArray raw;
            if (readRaw(0, 2, raw) != 2)
                return false;
            int32_t set = 0;
            const int64_t bits = std::min<int64_t>(blockCount_, (2 * kEnsoniqBlockBytes - bitmapOffset) * 8);
            shifts_.assign(static_cast<std::size_t>(std::max<int64_t>(bits, 0)), 0);
            // Bits run from the highest of each byte down. A set bit gets the count of set bits up
            // to and including itself and a clear one stays 0, so the bits 0 1 1 0 give the shifts
            // 0, 1, 2, 0.
            for (int64_t k = 0; k < bits; ++k)
                if ((raw[static_cast<uint64_t>(bitmapOffset + k / 8)] >> (7 - k % 8)) & 1)
                    shifts_[static_cast<std::size_t>(k)] = ++set;
        }
        return true;
    }

    int64_t blockCount() const { return blockCount_; }
    bool gkh() const { return gkh_; }
    bool onDisk(int64_t block) const { return block >= 0 && block < blockCount_; }
    // Where the disk block lies among the medium's blocks.
    int64_t place(int64_t block) const
    {
        return block >= 0 && block < static_cast<int64_t>(shifts_.size()) ? block + shifts_[static_cast<std::size_t>(block)]
                                                                            : block;
    }

    // `count` disk blocks from block `first`, whole, past a ".gkh" header.
    int32_t read(int64_t first, int64_t count, ByteArray& bytes) const
    {
        if (!gkh_)
            return readRaw(first, count, bytes);
        // The header pushes disk blocks off the medium's block bounds, so count blocks touch count
        // + 1 of them. For 2 blocks, 1536 bytes are read, 58 dropped at the front and the
        // remaining 1478 cut to 1024.
        if (readRaw(first, count + 1, bytes) != 2)
            return 1;
        bytes.RemoveRange(0, kEnsoniqGkhHeaderBytes);
        bytes.ResizePreserve(static_cast<uint64_t>(count * kEnsoniqBlockBytes));
        return 2;
    }

    // `count` blocks of the medium as they lie, whole.
    int32_t readRaw(int64_t first, int64_t count, ByteArray& bytes) const
    {
        // The limit on count, 4194303, keeps count * 512 within a signed 32-bit number; first has
        // to fit because ReadDeviceData is given it as int32_t.
        if (first < 0 || first > INT32_MAX || count < 0 || count > INT32_MAX / kEnsoniqBlockBytes)
            return 1;
        if (ReadDeviceData(path_, static_cast<int32_t>(first), static_cast<int32_t>(count), bytes) != 2)
            return 1;
        // A short read is a failure here, so callers may index the bytes they asked for without a
        // size check.
        return bytes.size() < static_cast<uint64_t>(count * kEnsoniqBlockBytes) ? 1 : 2;
    }

private:
    std::u16string path_;
    bool gkh_;
    int64_t blockCount_ = 0;
    std::vector<int32_t> shifts_;
};

// Follows the table from firstBlock and fills blocks with the chain's places on the medium. The
// result is firstBlock when the chain runs without a jump, otherwise -1. A chain with jumps is
// still listed in full, so a caller that accepts jumps must look for -1 entries or a wrong length
// in the list, not at the result. The walk ends after count steps, even when the table leads in a
// circle.
int32_t ensoniqChain(const EnsoniqMedium& medium, int32_t firstBlock, int32_t count, std::vector<int32_t>& blocks)
{
    blocks.clear();
    if (count <= 0)
        return firstBlock;
    if (count > medium.blockCount())
        return -1;
    // Filled with -1 first, so an early return marks the places that were not reached.
    blocks.assign(static_cast<std::size_t>(count), -1);
    int32_t result = firstBlock;
    int64_t block = firstBlock;
    int64_t tableInHand = -1;
    ByteArray table;
    for (int32_t i = 1; i <= count; ++i) {
        if (!medium.onDisk(block))
            return -1;
        blocks[static_cast<std::size_t>(i - 1)] = static_cast<int32_t>(medium.place(block));
        if (i == count)
            break;
        // Block 400 is entry 60 of table block 5 + 2 = 7, at byte 180. The table block is kept
        // between steps, so neighbours under the same one cost a single read.
        const int64_t tableBlock = kEnsoniqTableStart + block / kEnsoniqTableEntries;
        if (tableBlock != tableInHand) {
            if (medium.read(tableBlock, 1, table) != 2)
                return -1;
            tableInHand = tableBlock;
        }
        const uint64_t at = 3 * static_cast<uint64_t>(block % kEnsoniqTableEntries);
        const int64_t next = int64_t { table[at] } << 16 | int64_t { table[at + 1] } << 8 | table[at + 2];
        if (next != block + 1)
            result = -1;
        block = next;
    }
    return result;
}

// Reads the listed blocks into out from byte 512 on, behind a lead block that is not filled here.
// out is emptied first and set at the end, so it is empty after a failure.
int32_t ensoniqBlockList(const EnsoniqMedium& medium, bool bitmap, const std::vector<int32_t>& blocks, ByteArray& out)
{
    out.Clear();
    ByteArray result;
    result.Allocate((blocks.size() + 1) * kEnsoniqBlockBytes);
    ByteArray run;
    for (std::size_t i = 0; i < blocks.size();) {
        // A bitmap image moves blocks past the disk's count: its own end
        // bounds them.
        if (blocks[i] < 0 || (!bitmap && !medium.onDisk(blocks[i])))
            return 1;
        std::size_t length = 1;
        // Neighbouring numbers are read in one go: 10, 11, 12, 40 takes two reads, copied to bytes
        // 512 and 2048.
        while (i + length < blocks.size() && blocks[i + length] == blocks[i + length - 1] + 1)
            ++length;
        if (medium.read(blocks[i], static_cast<int64_t>(length), run) != 2)
            return 1;
        result.CopyMem((i + 1) * kEnsoniqBlockBytes, run, 0, length * kEnsoniqBlockBytes);
        i += length;
    }
    out = std::move(result);
    return 2;
}

// The first 288 bytes of `header` over `out` from byte 4 on: a wave sample
// that plays another one's data keeps its own header.
bool ensoniqKeepHeader(ByteArray& out, const ByteArray& header, uint64_t headerAt)
{
    // Bytes 0 to 3 stay those of the source, since the size is read from the start of the header
    // and must match the data that follow.
    if (out.size() < kEnsoniqWaveHeaderBytes || header.size() < headerAt + kEnsoniqWaveHeaderBytes)
        return false;
    out.CopyMem(4, header, headerAt + 4, kEnsoniqWaveHeaderBytes - 4);
    return true;
}

int32_t readEnsoniqFileWave(const std::u16string& path, int32_t headerPosition, ByteArray& out)
{
    ByteArray header;
    if (headerPosition < 0 || !LoadFile(path, header, headerPosition, 1536) || header.size() < kEnsoniqWaveHeaderBytes)
        return 1;
    int64_t dataAt = headerPosition;
    int32_t size = GetNibblePacked(header, 0);
    // Byte 34 is 0 for a wave with data of its own, otherwise the number of the wave whose data it
    // plays. Size and data then come from that wave's position.
    const int32_t source = header[34];
    if (source != 0) {
        ByteArray instrument;
        ByteArray sourceHeader;
        if (!LoadFile(path, instrument, kEnsoniqHeaderBytes, 1536))
            return 1;
        // The pointer is used as a file position as it is, so it already counts the file header
        // in. Wave 3 has its pointer at 132 + 12 = 144 of the instrument.
        dataAt = EnsoniqPointer(instrument, kEnsoniqWavePointers + 4 * source);
        if (!LoadFile(path, sourceHeader, dataAt, kEnsoniqWaveHeaderBytes) || sourceHeader.size() < kEnsoniqWaveHeaderBytes)
            return 1;
        size = GetNibblePacked(sourceHeader, 0);
    }
    ByteArray data;
    if (size < 1 || !LoadFile(path, data, dataAt, size) || data.size() < static_cast<uint64_t>(size))
        return 1;
    if (source != 0 && !ensoniqKeepHeader(data, header, 0))
        return 1;
    out = std::move(data);
    return 2;
}

// Reads the 288-byte header at `position` (from the instrument's start)
// along the list: `bytes` holds its block and the next, `offset` its place
// there.
bool ensoniqListedHeader(const EnsoniqMedium& medium, const std::vector<int32_t>& blocks, int64_t position,
    ByteArray& bytes, uint64_t& offset)
{
    if (position < 0)
        return false;
    // Position 1300 is entry 2 of the list with offset 276. The 288 bytes then end at 564, inside
    // the next listed block, which is why two blocks are fetched.
    const auto b = static_cast<std::size_t>(position / kEnsoniqBlockBytes);
    offset = static_cast<uint64_t>(position % kEnsoniqBlockBytes);
    if (b >= blocks.size())
        return false;
    if (b + 1 < blocks.size() && blocks[b + 1] == blocks[b] + 1) {
        if (medium.read(blocks[b], 2, bytes) != 2)
            return false;
    } else {
        if (medium.read(blocks[b], 1, bytes) != 2)
            return false;
        ByteArray next;
        if (b + 1 < blocks.size()) {
            if (medium.read(blocks[b + 1], 1, next) != 2)
                return false;
            bytes.Append(next);
        }
    }
    return bytes.size() >= offset + kEnsoniqWaveHeaderBytes;
}

int32_t readEnsoniqDiskWave(const std::u16string& path, int32_t firstBlock, int32_t headerPosition, ByteArray& out)
{
    EnsoniqMedium medium(path);
    ByteArray instrument;
    if (!medium.open(0) || !medium.onDisk(firstBlock) || medium.read(firstBlock, 2, instrument) != 2)
        return 1;
    std::vector<int32_t> blocks;
    // Rounded up so that a partly filled last block is listed too: 1025 bytes take 3 blocks. The
    // result is ignored because jumps are allowed; a broken chain shows as -1 entries, and a list
    // left empty fails at the first header lookup.
    ensoniqChain(medium, firstBlock, DivRoundAway(GetNibblePacked(instrument, 0), 512), blocks);
    if (std::find(blocks.begin(), blocks.end(), -1) != blocks.end())
        return 1;

    // The listing gives positions on a ".gkh" image with the 58 header
    // bytes in; every block is read past them, one by one where the list
    // jumps, so that the bytes at a jump come from the listed block.
    int64_t position = int64_t { headerPosition } - (medium.gkh() ? kEnsoniqGkhHeaderBytes : 0);
    ByteArray header;
    uint64_t offset = 0;
    if (!ensoniqListedHeader(medium, blocks, position, header, offset))
        return 1;
    const int32_t source = header[offset + 34];
    ByteArray asked;
    if (source != 0) {
        // The asked wave's header is set aside, starting at its byte 0, before header and offset
        // are reused for the source wave.
        asked = header;
        asked.RemoveRange(0, static_cast<int32_t>(offset));
        // Pointers count in a file header that the block list does not hold, so it is taken off to
        // get a position along the list.
        position = EnsoniqPointer(instrument, kEnsoniqWavePointers + 4 * source) - kEnsoniqHeaderBytes;
        if (!ensoniqListedHeader(medium, blocks, position, header, offset))
            return 1;
    }
    const int32_t size = GetNibblePacked(header, static_cast<int64_t>(offset));
    const auto first = static_cast<std::size_t>(position / kEnsoniqBlockBytes);
    // Rounded up from the header's place in its block: offset 276 and size 1000 end at 1276 and
    // need 3 blocks. A negative size makes this value meaningless, which is why size is tested
    // first below.
    const auto needed = static_cast<std::size_t>((offset + static_cast<uint64_t>(size) + kEnsoniqBlockBytes - 1)
        / kEnsoniqBlockBytes);
    if (size < 1 || first + needed > blocks.size())
        return 1;

    // The blocks from the header's on, as many as the data take.
    ByteArray data;
    data.Allocate(needed * kEnsoniqBlockBytes);
    ByteArray run;
    for (std::size_t i = first; i < first + needed;) {
        std::size_t length = 1;
        while (i + length < first + needed && blocks[i + length] == blocks[i + length - 1] + 1)
            ++length;
        if (medium.read(blocks[i], static_cast<int64_t>(length), run) != 2)
            return 1;
        data.CopyMem((i - first) * kEnsoniqBlockBytes, run, 0, length * kEnsoniqBlockBytes);
        i += length;
    }
    data.RemoveRange(0, static_cast<int32_t>(offset));
    data.ResizePreserve(static_cast<uint64_t>(size));
    if (source != 0 && !ensoniqKeepHeader(data, asked, 0))
        return 1;
    out = std::move(data);
    return 2;
}

} // namespace

int32_t EnsoniqBitmapOffset(const std::u16string& path)
{
    const std::u16string root = GetRootPart(path);
    if (root.find(u".eda") != std::u16string::npos)
        return 96;
    if (root.find(u".ede") != std::u16string::npos)
        return 160;
    return 0;
}

int32_t GetEnsoniqChain(const std::u16string& path, int32_t firstBlock, int32_t count, std::vector<int32_t>& blocks,
    int32_t bitmapOffset)
{
    EnsoniqMedium medium(path);
    blocks.clear();
    if (bitmapOffset < 0 || bitmapOffset >= 2 * kEnsoniqBlockBytes || !medium.open(bitmapOffset))
        return -1;
    return ensoniqChain(medium, firstBlock, count, blocks);
}

int32_t ReadEnsoniqBlockList(const std::u16string& path, const std::vector<int32_t>& blocks, ByteArray& out)
{
    EnsoniqMedium medium(path);
    // Opened without the bitmap because the listed blocks are taken as places on the medium
    // already, the form GetEnsoniqChain gives them in.
    if (!medium.open(0)) {
        out.Clear();
        return 1;
    }
    return ensoniqBlockList(medium, EnsoniqBitmapOffset(path) > 0, blocks, out);
}

int32_t ReadEnsoniq(const std::u16string& path, ByteArray& image, int32_t directoryBlock,
    const std::u16string& name)
{
    WriteLog(u"Entering ReadEnsoniq");
    WriteLog(u"  inDirLoc: " + IntToStr(directoryBlock));
    const int32_t bitmap = EnsoniqBitmapOffset(path);
    EnsoniqMedium medium(path);
    if (!medium.open(bitmap))
        return 1;
    const int64_t directoryAt = directoryBlock == 0 ? 3 : directoryBlock;
    ByteArray directory;
    if (!medium.onDisk(directoryAt) || medium.read(medium.place(directoryAt), 2, directory) != 2)
        return 1;

    int32_t contiguous = -1;
    int64_t first = -1;
    // Entries are 26 bytes. Entry 0 is passed over, and entry 38, at 988, is the last that fits
    // whole into the 1024 bytes. The first entry of the right type and name wins.
    for (int64_t at = 26; at <= 988; at += 26) {
        if (directory[static_cast<uint64_t>(at) + 1] == kEnsoniqInstrumentType
            && GetStringFromByteArray(directory, at + 2, 12) == name) {
            contiguous = GetTwoMotorolaSigned(directory, at + 16);
            first = static_cast<uint32_t>(GetFourMotorola(directory, at + 18));
            break;
        }
    }
    ByteArray head;
    if (first < 0 || !medium.onDisk(first) || medium.read(medium.place(first), 1, head) != 2)
        return 1;
    const int32_t blocks = GetNibblePacked(head, 0) / 512;
    WriteLog(u"InstSize: " + IntToStr(blocks));

    ByteArray result;
    // The entry's count of consecutive blocks covers the whole instrument, so one read is enough
    // and the table is not needed.
    if (contiguous == blocks) {
        if (first + blocks > medium.blockCount())
            return 1;
        ByteArray data;
        if (medium.read(medium.place(first), blocks, data) != 2)
            return 1;
        result.Allocate((static_cast<uint64_t>(blocks) + 1) * kEnsoniqBlockBytes);
        result.CopyMem(kEnsoniqBlockBytes, data, 0, data.size());
    } else {
        std::vector<int32_t> list;
        // The result is ignored: a chain with jumps gives -1 though its list is complete, and a
        // broken one leaves -1 entries that ensoniqBlockList refuses.
        ensoniqChain(medium, static_cast<int32_t>(first), blocks, list);
        if (list.size() != static_cast<std::size_t>(blocks) || ensoniqBlockList(medium, bitmap > 0, list, result) != 2)
            return 1;
    }
    // Set at the very end, so a failed call leaves the caller's image as it was.
    image = std::move(result);
    return 2;
}

int32_t ReadEnsoniqWave(const std::u16string& path, int32_t firstBlock, int32_t headerPosition, ByteArray& out)
{
    // Emptied first so that no old data survive a failure. firstBlock matters for disk paths; a
    // plain file is read by position alone.
    out.Clear();
    if (IsVirtualPath(path))
        return readEnsoniqDiskWave(path, firstBlock, headerPosition, out);
    return readEnsoniqFileWave(path, headerPosition, out);
}

// Fields are filled while the checks go on, so after a false result info may be partly set and
// must not be used.
bool GetEnsoniqData(const ByteArray& image, int32_t wave, EnsoniqWaveInfo& info)
{
    const auto size = static_cast<int64_t>(image.size());
    // Wave numbers name the pointers 1 .. 127: no other number is a wave.
    if (wave < 1 || wave > 127) {
        AssertFailed(kEnsoniqDiskSource, "GetEnsoniqData", __LINE__);
        return false;
    }
    bool enabled = false;
    info.wave = wave;
    info.layer = GetEnsoniqLayerOfWave(image, wave, enabled);
    // The lead block of 512 bytes is counted in: 644 is 512 + 132, the place of the wave pointers
    // in the instrument.
    info.wavePos = EnsoniqPointer(image, 644 + 4 * int64_t { wave });
    info.layerPos = EnsoniqPointer(image, 612 + 4 * int64_t { info.layer });
    if (info.layer > 7) {
        AssertFailed(kEnsoniqDiskSource, "GetEnsoniqData", __LINE__);
        return false;
    }
    if (info.wavePos + int64_t { kEnsoniqWaveHeaderBytes } >= size || info.layerPos + int64_t { kEnsoniqLayerBytes } >= size)
        return false;
    info.layerByte40 = image[static_cast<uint64_t>(info.layerPos) + 40];
    info.layerByte42 = image[static_cast<uint64_t>(info.layerPos) + 42];

    // The key map begins at byte 48 of the layer with 2 bytes a key, the first being the wave
    // number; key 60 is at 168.
    const auto keyWave = [&](int32_t key) { return image[static_cast<uint64_t>(info.layerPos) + 48 + 2 * static_cast<uint64_t>(key)]; };
    // Takes the first unbroken run of keys: a wave on 40 to 52 and again on 60 gives 40 and 52.
    // With no key at all, lowKey and highKey keep the values they came with.
    for (int32_t key = 0; key < kEnsoniqKeys; ++key) {
        if (keyWave(key) != wave)
            continue;
        info.lowKey = key;
        info.highKey = key;
        while (info.highKey + 1 < kEnsoniqKeys && keyWave(info.highKey + 1) == wave)
            ++info.highKey;
        break;
    }
    info.patchSelects = 0;
    for (int32_t k = 0; k < 4; ++k)
        if ((image[556 + 2 * static_cast<uint64_t>(k)] >> info.layer) & 1)
            info.patchSelects |= k;

    const int32_t source = image[static_cast<uint64_t>(info.wavePos) + 34];
    if (source == 0) {
        info.sourceWave = wave;
        info.sourceLayer = info.layer;
        info.sourcePos = info.wavePos;
        info.sourceLayerPos = info.layerPos;
    } else {
        info.sourceWave = source;
        if (source > 127) {
            AssertFailed(kEnsoniqDiskSource, "GetEnsoniqData", __LINE__);
            return false;
        }
        info.sourceLayer = GetEnsoniqLayerOfWave(image, source, enabled);
        // The source wave belongs to no layer: the positions are zeroed, so none is left looking
        // usable.
        if (info.sourceLayer == kEnsoniqLayers) {
            info.wavePos = 0;
            info.layerPos = 0;
            info.sourcePos = 0;
            info.sourceLayerPos = 0;
            return false;
        }
        info.sourcePos = EnsoniqPointer(image, 644 + 4 * int64_t { source });
        info.sourceLayerPos = EnsoniqPointer(image, 612 + 4 * int64_t { info.sourceLayer });
    }
    return info.layer < kEnsoniqLayers && info.sourceWave < 128 && info.sourcePos < size && info.wavePos < size
        && info.layerPos < size;
}

} // namespace morvex
