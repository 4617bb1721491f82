/*
 * Finds, builds and merges the pieces of EOS banks. Lookups go through the table of contents,
 * whose 32-byte entries give a chunk's tag, number and offset from the start of the bank; for a
 * bank without such a table, one is built by walking the chunks from length to length. Linked
 * presets are resolved through the same table, each one read from the device and its plain voices
 * appended to the target chunk. All state lives in the caller's arrays.
 */
#include "sampleimport/formats/emu/eos_bank.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/device_access.h"

#include <algorithm>

namespace morvex {
namespace {

using namespace emu;

constexpr const char* kEOSBankSource = "E3E4";
constexpr int64_t kTocStart = 20;
// A chunk's tag, length, number and name must all be there to be listed.
constexpr int64_t kChunkHead = 26;

bool isEOSBank(const ByteArray& image, int64_t base)
{
    return tagAt(image, base, "FORM") && (tagAt(image, base + 8, "E4B0") || tagAt(image, base + 8, "E4Br"));
}

bool tagEquals(const ByteArray& bytes, int64_t at, const std::u16string& tag)
{
    if (!fits(bytes, at, static_cast<int64_t>(tag.size())))
        return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        if (bytes.data()[at + static_cast<int64_t>(i)] != tag[i])
            return false;
    }
    return true;
}

// `count` sectors from `first`, into a fresh array (empty when unreadable).
ByteArray readEOSSectors(const std::u16string& device, int64_t first, int64_t count)
{
    ByteArray bytes;
    if (first < 0 || first > INT32_MAX || count <= 0 || count > INT32_MAX / 512)
        return bytes;
    if (ReadDeviceData(device, static_cast<int32_t>(first), static_cast<int32_t>(count), bytes) != 2)
        bytes.Clear();
    return bytes;
}

// An entry is the chunk's first 26 bytes with the offset slipped in after the first 8, so number
// and name move from chunk bytes 8 and 10 to entry bytes 12 and 14.
void writeEntry(ByteArray& w, int64_t p, const ByteArray& source, int64_t chunk, int64_t offset)
{
    copyPart(w, p, source, chunk, 8);
    put32be(w, p + 8, static_cast<uint32_t>(offset));
    copyPart(w, p + 12, source, chunk + 8, 18);
    put8(w, p + 30, 0);
    put8(w, p + 31, 0x55);
}

// The offset of the "E4P1" entry with `number` in the TOC bytes, -1 when
// none.
int64_t presetOffset(const ByteArray& toc, int32_t number)
{
    const int64_t end = std::min<int64_t>(kTocStart + u32be(toc, 16), static_cast<int64_t>(toc.size()));
    for (int64_t e = kTocStart; e + kEOSTocEntryBytes <= end; e += kEOSTocEntryBytes) {
        if (s16be(toc, e + 12) == static_cast<int16_t>(number) && tagAt(toc, e, "E4P1"))
            return u32be(toc, e + 8);
    }
    return -1;
}

// The whole chunk at byte `offset` of the bank at `bankSector`: up to its
// stated length, as much of it as can be read.
ByteArray readChunk(const std::u16string& device, int64_t bankSector, int64_t offset)
{
    const int64_t sector = bankSector + offset / 512;
    const int64_t i = offset % 512;
    ByteArray bytes = readEOSSectors(device, sector, 20);
    const int64_t n = int64_t { u32be(bytes, i + 4) } + 8;
    if (n > kLargestImage)
        return {};
    // The first read covers 20 sectors; a longer chunk is read again in one go, with 2 sectors
    // more for the partial ones at both ends.
    if (n > static_cast<int64_t>(bytes.size()) - i)
        bytes = readEOSSectors(device, sector, n / 512 + 2);
    ByteArray chunk;
    // If the device gives fewer bytes than the chunk states, the result is simply shorter, down to
    // empty. Callers must check each range they use against its size.
    const int64_t have = std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - i, 0, n);
    chunk.Allocate(static_cast<uint64_t>(have));
    copyPart(chunk, 0, bytes, i, have);
    return chunk;
}

} // namespace

int32_t GetEOSPtr(const ByteArray& image, int16_t number, const std::u16string& tag)
{
    int64_t base = 0;
    if (!isEOSBank(image, 0)) {
        if (isEOSBank(image, 512))
            base = 512;
        else
            AssertFailed(kEOSBankSource, "GetEOSPtr", __LINE__);
    }
    // Entry fields are addressed from the bank's start: tag at 20, offset at 28, number at 32. The
    // range check ends the search when the stated length runs past the image.
    const int64_t length = u32be(image, base + 16);
    for (int64_t e = 0; e < length && fits(image, base + kTocStart + e, kEOSTocEntryBytes);
         e += kEOSTocEntryBytes) {
        if (static_cast<int16_t>(s16be(image, base + 32 + e)) == number && tagEquals(image, base + 20 + e, tag))
            return static_cast<int32_t>(base + u32be(image, base + 28 + e));
    }
    return 0;
}

void BuildEOSTOC(const std::u16string& selector, int32_t& start, ByteArray& header, const ByteArray& image)
{
    ByteArray& w = header;
    if (w.size() < 84)
        w.ResizePreserve(84);
    // The first chunk's head sits at 12, just where the TOC head is about to go. Its length and
    // its entry must be saved before "TOC1" is written over them.
    const int64_t firstLength = u32be(w, 16);
    writeEntry(w, 52, w, 12, 12);

    static constexpr uint8_t kMultimapEntry[32] = { 'E', '4', 'M', 'a', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'M', 'u',
        'l', 't', 'i', 'm', 'a', 'p', 0x00, 0x55, 0xA8, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55 };
    w.CopyString(12, "TOC1", 4);
    w.CopyMem(20, kMultimapEntry, sizeof kMultimapEntry);

    int64_t p = 84;
    // The first chunk starts at 12 and takes 8 bytes plus its length, so the next one lies at
    // length + 20. The two entries made so far fill 20 to 83.
    int64_t pos = firstLength + 20;
    const bool file = selector == u"FILE";
    while (pos <= INT32_MAX) {
        // Both sources fill the window from the start of the 512-byte block that holds `pos`, so
        // `i` fits either one. Two blocks keep the 26 bytes of a chunk head whole even at i = 511.
        const int64_t i = pos % 512;
        ByteArray window;
        if (file) {
            window.Allocate(1024);
            copyPart(window, 0, image, int64_t { start } + (pos - i), 1024);
            if (int64_t { start } + pos + kChunkHead > static_cast<int64_t>(image.size()))
                break;
        } else {
            window = readEOSSectors(selector, int64_t { start } + pos / 512, 2);
            if (!fits(window, i, kChunkHead))
                break;
        }
        if (!tagAt(window, i, "E4P1") && !tagAt(window, i, "E3S1"))
            break;
        // The array doubles when it is full, to avoid a resize for each entry; the surplus is cut
        // off after the loop.
        if (static_cast<int64_t>(w.size()) < p + kEOSTocEntryBytes)
            w.ResizePreserve(static_cast<uint64_t>(std::max<int64_t>(p + kEOSTocEntryBytes, 2 * w.size())));
        writeEntry(w, p, window, i, pos);
        pos += int64_t { u32be(window, i + 4) } + 8;
        p += kEOSTocEntryBytes;
    }
    w.ResizePreserve(static_cast<uint64_t>(p));
    // With three chunks found behind the first, p is 84 + 96 = 180 and the length 160, for five
    // entries. The multimap entry's offset at 28 is p itself.
    put32be(w, 16, static_cast<uint32_t>(p - 20));
    put32be(w, 28, static_cast<uint32_t>(p));
}

void MakeE4MaChunk(ByteArray& chunk)
{
    chunk.Allocate(kEOSMultimapBytes);
    chunk.CopyString(0, "E4Ma", 4);
    put32be(chunk, 4, 788);
    for (int64_t r = 0; r < 32; ++r) {
        chunk[static_cast<uint64_t>(12 + 8 * r)] = 127;
        chunk[static_cast<uint64_t>(14 + 8 * r)] = 255;
    }
}

void MergeLinkedPresets(const std::u16string& device, int32_t& bankSector, ByteArray& target, const ByteArray& toc,
    int32_t& presetNumber, std::vector<int32_t>& visited)
{
    // Depth first, as the voices name their presets, with a stack of our own:
    // a chain of links may be as long as the TOC.
    struct Frame {
        // `voice` is the position of the next voice to visit in `chunk`, and `left` is how many
        // are still to come.
        ByteArray chunk;
        int64_t voice = kEOSFirstVoice;
        int64_t left = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](int32_t number) {
        // Marking a number before its voices are walked is what ends circular links: if preset 3
        // links to 5 and 5 back to 3, the second visit to 3 returns here.
        if (std::find(visited.begin(), visited.end(), number) != visited.end())
            return;
        visited.push_back(number);
        const int64_t offset = presetOffset(toc, number);
        if (offset < 0)
            return;
        Frame frame;
        frame.chunk = readChunk(device, bankSector, offset);
        frame.left = u8(frame.chunk, 29);
        stack.push_back(std::move(frame));
    };
    enter(presetNumber);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const int64_t voice = frame.voice;
        const int64_t size = kEOSVoiceBytes + kEOSZoneBytes * int64_t { u8(frame.chunk, voice + 2) };
        if (frame.left <= 0 || !fits(frame.chunk, voice, size)) {
            stack.pop_back();
            continue;
        }
        // The frame is moved on before `enter` is called, because pushing to the stack may
        // reallocate it and leave `frame` dangling. It also lets the walk resume behind the link
        // voice once the linked preset is done.
        frame.voice += size;
        --frame.left;
        if (u8(frame.chunk, voice + 24) == 1) {
            enter(s16be(frame.chunk, voice + 28));
            continue;
        }
        // The count is a single byte, so at 255 further voices are passed over, not appended.
        if (u8(target, 29) == 255 || !fits(target, 0, 30))
            continue; // the voice count is full
        const int64_t at = static_cast<int64_t>(target.size());
        target.ResizePreserve(static_cast<uint64_t>(at + size));
        copyPart(target, at, frame.chunk, voice, size);
        // Count and chunk length follow every append, so `target` is consistent after each voice,
        // and a caller that re-reads the count sees the new voices.
        put8(target, 29, u8(target, 29) + 1);
        put32be(target, 4, u32be(target, 4) + static_cast<uint32_t>(size));
    }
}

} // namespace morvex
