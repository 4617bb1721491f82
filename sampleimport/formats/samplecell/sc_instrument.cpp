/*
 * Turns a chain of size-prefixed blocks into one IFF form in three stages. The source is cut into
 * 14 block descriptors, SC2Builder collects the file, sample and key-map entries in separate
 * buffers, and build() writes them behind chunk headers that need the final counts. The left
 * channel goes before the right, because both share the running layer index k_ and the KeyS
 * buffer. A block or record that is cut short yields fewer entries instead of an error.
 */
#include "sampleimport/formats/samplecell/sc_instrument.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"
#include "sampleimport/support/session_log.h"

#include <algorithm>
#include <vector>

namespace morvex {

namespace {

using emu::fits;
using emu::s16be;
using emu::u8;
using samplecell::ByteBuilder;

// The bytes before this offset are not read.
constexpr int64_t kFirstBlock = 256;
constexpr int64_t kSC1EntryBytes = 86;
constexpr int64_t kFilpEntryBytes = 68;
constexpr int64_t kKeySEntryBytes = 64;
constexpr int64_t kLayerEntryBytes = 18;

uint32_t be16at(const ByteArray& b, int64_t at)
{
    return (u8(b, at) << 8) | u8(b, at + 1);
}

uint32_t be32at(const ByteArray& b, int64_t at)
{
    return (be16at(b, at) << 16) | be16at(b, at + 2);
}

// One source block: its payload from `data` (6 bytes in), `length` bytes
// of it present (s - 2, cut to the source's end).
struct SC1Block {
    int64_t start = 0;
    int64_t next = 0;
    int64_t data = 0;
    int64_t length = 0;
    uint32_t size = 0;
};

// When no size field fits, the block is empty and next is the source's end, which makes all later
// blocks empty too. A size of 40 at 256 gives next 300, data 262 and length 38.
SC1Block blockAt(const ByteArray& source, int64_t start)
{
    SC1Block block;
    block.start = start;
    const int64_t total = static_cast<int64_t>(source.size());
    if (start < 0 || start + 4 > total) {
        block.next = total;
        block.data = total;
        return block;
    }
    block.size = be32at(source, start);
    block.next = std::min<int64_t>(start + 4 + int64_t { block.size }, total);
    block.data = start + 6;
    // A size of 0 or 1, or a source that ends before the payload, would make the length negative;
    // the clamp turns it into an empty payload.
    block.length = std::clamp<int64_t>(std::min<int64_t>(int64_t { block.size } - 2, total - block.data), 0, total);
    return block;
}

// The layer records of one key-range record at P, inside [P, end).
struct KeyRange {
    int64_t at = 0;
    int64_t layers = 0;
    int64_t next = 0;
};

// A record is a key word, the split words, one 10-byte layer more than there are splits, and 2
// closing bytes; its layer count is not stored. The scan takes words below 16 as splits and stops
// at the first layer, whose first word must therefore be 16 or more. With one split j ends at 2:
// layers start at P + 4 and end at P + 24, and the next record is at P + 26.
bool keyRangeAt(const ByteArray& source, int64_t p, int64_t end, KeyRange& range)
{
    if (p + 2 > end)
        return false;
    int64_t j = 1;
    while (p + 2 * j + 2 <= end && s16be(source, p + 2 * j) < 16)
        ++j;
    // The layer records end at P + 12j.
    if (p + 12 * j > end)
        return false;
    // The 2 closing bytes are not checked against end, so a last record without them still counts;
    // the next call then returns false.
    range = KeyRange { p, j, p + 2 + 12 * j };
    return true;
}

bool layerUsed(const ByteArray& source, int64_t layer)
{
    return s16be(source, layer + 2) > 1;
}

// Keeps a reference to the source, which must outlive the builder. rightKeyMap patches entries
// that keyMap wrote, so it must run after it, and build comes last.
class SC2Builder {
public:
    explicit SC2Builder(const ByteArray& source) : source_(source) {}

    // Walks one sample list: each named entry shares a FILP entry of the
    // same name or adds one, then gets a KeyS entry.
    void sampleList(const SC1Block& block)
    {
        const int64_t count = block.length / kSC1EntryBytes;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t e = block.data + i * kSC1EntryBytes;
            // In a FILP entry the name runs from +33 to +63, so 31 bytes are the most that fit
            // before the field at +64. An entry of length 0 takes no KeyS index.
            const int64_t nameLength = std::min<int64_t>(u8(source_, e), 31);
            if (nameLength == 0)
                continue;
            const std::vector<uint8_t> name(source_.data() + e + 1, source_.data() + e + 1 + nameLength);
            // Only the name is compared: a later entry of the same name shares the first one's
            // fields from +62 and +66, even if its own differ.
            size_t file = 0;
            while (file < fileNames_.size() && fileNames_[file] != name)
                ++file;
            if (file == fileNames_.size()) {
                fileNames_.push_back(name);
                const int64_t at = files_.size();
                files_.zeros(kFilpEntryBytes);
                files_.bytes[static_cast<size_t>(at)] = 11;
                std::copy_n("MacintoshHD", 11, files_.bytes.begin() + at + 1);
                std::copy_n(source_.data() + e + 62, 4, files_.bytes.begin() + at + 28);
                files_.bytes[static_cast<size_t>(at + 32)] = static_cast<uint8_t>(nameLength);
                std::copy(name.begin(), name.end(), files_.bytes.begin() + at + 33);
                std::copy_n(source_.data() + e + 66, 4, files_.bytes.begin() + at + 64);
            }
            const int64_t at = keys_.size();
            keys_.zeros(kKeySEntryBytes);
            keys_.put32(at, static_cast<uint32_t>(file));
            keys_.put32(at + 4, 0xFFFFFFFFu);
            keys_.put16(at + 8, 1);
            std::copy_n(source_.data() + e, 32, keys_.bytes.begin() + at + 18);
            std::copy_n(source_.data() + e + 72, 14, keys_.bytes.begin() + at + 50);
            ++keySCount_;
        }
    }

    // The KeyP body of the left (or only) channel's key map.
    void keyMap(const SC1Block& block, int64_t ranges)
    {
        const int64_t end = block.data + block.length;
        int64_t p = block.data;
        for (int64_t r = 0; r < ranges; ++r) {
            KeyRange range;
            if (!keyRangeAt(source_, p, end, range))
                break;
            ++rangeCount_;
            const int64_t header = keyP_.size();
            keyP_.zeros(6);
            keyP_.put16(header, be16at(source_, p));
            uint32_t layers = 0;
            for (int64_t l = 0; l < range.layers; ++l) {
                const int64_t layer = p + 2 * range.layers + 10 * l;
                if (layer + 10 > end || !layerUsed(source_, layer))
                    continue;
                // An offset within keyP_, which stays valid while the buffer grows.
                layerEntries_.push_back(keyP_.size());
                // k_ counts used layers, so it matches a KeyS entry as long as the sample list
                // names one sample per used layer in the same order.
                keyP_.u32(static_cast<uint32_t>(k_++));
                // Stays -1 unless rightKeyMap finds a right layer for this entry.
                keyP_.u32(0xFFFFFFFFu);
                // No split precedes the first layer, so it gets 0; layer 2 gets the second split.
                keyP_.u16(l == 0 ? 0 : be16at(source_, p + 2 * l));
                for (int64_t v : { 0, 4, 6, 8 })
                    keyP_.u16(be16at(source_, layer + v));
                ++layers;
            }
            // The word at +4 of the last layer, used or not.
            keyP_.put16(header + 2, be16at(source_, p + 12 * range.layers - 6));
            keyP_.put16(header + 4, layers);
            p = range.next;
        }
    }

    // The right channel's key map: its used layers, in order, give the
    // right KeyS index of pass one's layer entries.
    void rightKeyMap(const SC1Block& block, int64_t ranges)
    {
        const int64_t end = block.data + block.length;
        int64_t p = block.data;
        size_t entry = 0;
        for (int64_t r = 0; r < ranges && entry < layerEntries_.size(); ++r) {
            KeyRange range;
            if (!keyRangeAt(source_, p, end, range))
                break;
            for (int64_t l = 0; l < range.layers && entry < layerEntries_.size(); ++l) {
                const int64_t layer = p + 2 * range.layers + 10 * l;
                if (layer + 10 > end || !layerUsed(source_, layer))
                    continue;
                keyP_.put32(layerEntries_[entry++] + 4, static_cast<uint32_t>(k_++));
            }
            p = range.next;
        }
    }

    ByteArray build(bool stereo, const SC1Block& annotation, const SC1Block& general,
                    const std::vector<SC1Block>& data)
    {
        ByteBuilder out;
        out.ascii("FORM");
        out.u32(0);
        out.ascii(stereo ? "SCsi" : "SCin");
        out.ascii("FVER");
        out.u32(4);
        out.ascii("Monk");
        out.ascii("ANNO");
        // The annotation: the block's bytes from its second on.
        const int64_t textAt = annotation.start + 5;
        // This block has only the text's length byte between size and text, hence +5 instead of
        // +6. The length comes from the block size: 6 gives 5 characters.
        const int64_t textLength = std::min<int64_t>(int64_t { annotation.size } - 1,
            static_cast<int64_t>(source_.size()) - textAt);
        if (int64_t { annotation.size } - 1 > 1 && textLength > 0) {
            out.u32(static_cast<uint32_t>(textLength));
            out.append(source_, textAt, textLength);
        } else {
            out.u32(0);
        }

        out.ascii("FILP");
        out.u32(static_cast<uint32_t>(8 + files_.size()));
        out.u32(static_cast<uint32_t>(fileNames_.size()));
        out.u32(kFilpEntryBytes);
        out.bytes.insert(out.bytes.end(), files_.bytes.begin(), files_.bytes.end());

        out.ascii("KeyS");
        out.u32(static_cast<uint32_t>(12 + keys_.size()));
        out.u32(static_cast<uint32_t>(keySCount_));
        out.u32(kKeySEntryBytes);
        out.u32(0);
        out.bytes.insert(out.bytes.end(), keys_.bytes.begin(), keys_.bytes.end());

        out.ascii("KeyP");
        out.u32(static_cast<uint32_t>(6 + keyP_.size()));
        out.u16(static_cast<uint32_t>(rangeCount_));
        out.u16(6);
        out.u16(14);
        out.bytes.insert(out.bytes.end(), keyP_.bytes.begin(), keyP_.bytes.end());

        const int64_t genP = out.size();
        out.ascii("GenP");
        out.u32(60);
        out.append(source_, general.data, std::min<int64_t>(general.length, 60));
        // Fills a short block up to the 60 bytes already declared; the writes at fixed offsets
        // below rely on it.
        out.zeros(68 - (out.size() - genP));
        // Replaces the last two parameter bytes, whatever the source held there.
        out.put16(genP + 66, 240);
        if (((out.bytes[genP + 46] << 8) | out.bytes[genP + 47]) == 99)
            out.put16(genP + 46, 0);

        struct DataChunk {
            const char* tag;
            int64_t width;
        };
        const DataChunk chunks[] = { { "EnvP", 16 }, { "LFOP", 8 }, { "Ramp", 2 }, { "TrkP", 0 }, { "ModP", 8 } };
        for (size_t c = 0; c < 5; ++c) {
            const int64_t length = data[c].length;
            // TrkP is one entry as wide as its data; an empty one counts 0.
            const int64_t width = chunks[c].width == 0 ? length : chunks[c].width;
            // 32 bytes of EnvP count as 2 entries of 16. The count rounds down while the data is
            // copied whole, so 40 bytes also count 2.
            const int64_t count = width == 0 ? 0 : (chunks[c].width == 0 ? 1 : length / width);
            out.ascii(chunks[c].tag);
            out.u32(static_cast<uint32_t>(length + 4));
            out.u16(static_cast<uint32_t>(count));
            out.u16(static_cast<uint32_t>(width));
            out.append(source_, data[c].data, length);
        }
        out.put32(4, static_cast<uint32_t>(out.size() - 8));
        return out.array();
    }

private:
    const ByteArray& source_;
    ByteBuilder files_;
    ByteBuilder keys_;
    ByteBuilder keyP_;
    std::vector<std::vector<uint8_t>> fileNames_;
    std::vector<int64_t> layerEntries_;
    int64_t keySCount_ = 0;
    int64_t rangeCount_ = 0;
    int64_t k_ = 0;
};

} // namespace

int32_t ConvertSC1ToSC2(const ByteArray& source, ByteArray& result)
{
    WriteLog(u"Converting SC1 to SC2");
    std::vector<SC1Block> blocks;
    int64_t at = kFirstBlock;
    // Blocks 10 to 13 are walked for a mono source too, but then go unused.
    for (int i = 0; i < 14; ++i) {
        blocks.push_back(blockAt(source, at));
        at = blocks.back().next;
    }
    const SC1Block& info = blocks[1];
    // A negative count becomes 0; one that is too large ends where keyRangeAt finds no further
    // record.
    const int64_t ranges = info.length >= 2 ? std::max(0, s16be(source, info.data)) : 0;
    const bool stereo = info.length >= 6 && be32at(source, info.data + 2) == 0xFFFFFFFFu;

    SC2Builder builder(source);
    builder.keyMap(blocks[3], ranges);
    builder.sampleList(blocks[4]);
    if (stereo) {
        // The left channel's range count serves here as well; block 10 is not consulted.
        builder.rightKeyMap(blocks[12], ranges);
        builder.sampleList(blocks[13]);
    }
    result = builder.build(stereo, blocks[0], blocks[2], { blocks[5], blocks[6], blocks[7], blocks[8], blocks[9] });
    return 2;
}

} // namespace morvex
