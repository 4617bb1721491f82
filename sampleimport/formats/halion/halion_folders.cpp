#include "sampleimport/formats/halion/halion_folders.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace morvex {

namespace {

using emu::u32be;
using emu::u8;

constexpr int64_t kFolderBlockSize = 2048;
constexpr int64_t kProgramHeaderRegion = 2108;
constexpr int64_t kFolderNameAt = 368;
constexpr int64_t kRootSamples = 76;
constexpr int64_t kRootFolders = 80;
constexpr int64_t kFirstHALionChunk = 60;
constexpr int64_t kVersion0Window = 1260;
constexpr uint32_t kKeySwitchRecord = 122;

int32_t s32be(const ByteArray& bytes, int64_t at) { return static_cast<int32_t>(u32be(bytes, at)); }

float floatBe(const ByteArray& bytes, int64_t at)
{
    const uint32_t word = u32be(bytes, at);
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void addOne(ByteArray& bytes, int64_t at) { emu::put32be(bytes, at, u32be(bytes, at) + 1); }

void put16be(ByteArray& bytes, int64_t at, uint32_t value) { emu::put16be(bytes, at, value); }

void putHalfFloatPattern(ByteArray& bytes, int64_t at)
{
    static const unsigned char pattern[4] = { 0x3F, 0xE0, 0x00, 0x00 };
    bytes.CopyMem(static_cast<uint64_t>(at), pattern, 4);
}

int32_t versionCode(int32_t version) { return version == 2 ? 4112 : version == 1 ? 4111 : 4109; }

// The name's characters from +368 of the block at `block`, within it.
void putFolderName(ByteArray& bytes, int64_t block, const std::u16string& name)
{
    const int64_t room = kFolderBlockSize - kFolderNameAt;
    const auto length = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(name.size()), room));
    if (block >= 0 && block + kFolderBlockSize <= static_cast<int64_t>(bytes.size()))
        CopyStrToBytes(bytes.data() + block + kFolderNameAt, name, length);
}

// The template of a "HALP" block: the default chunk data, zero-extended to
// 2048 bytes, bytes of value 8 made 16 within [from, to] for versions
// above 0.
ByteArray halpTemplate(int32_t version, int64_t from, int64_t to)
{
    ByteArray block;
    GetChunkData(block, u"HALP");
    block.ResizePreserve(kFolderBlockSize);
    if (version > 0) {
        for (int64_t i = from; i <= to; ++i) {
            if (block.data()[i] == 8)
                block.data()[i] = 16;
        }
    }
    return block;
}

ByteArray folderBlock(int32_t version)
{
    ByteArray block = halpTemplate(version, 256, 351);
    if (version >= 0 && version <= 2)
        emu::put32be(block, 8, static_cast<uint32_t>(versionCode(version)));
    put16be(block, 36, 8);
    put16be(block, 38, 16);
    putHalfFloatPattern(block, 64);
    putHalfFloatPattern(block, 88);
    return block;
}

// Equal byte ranges; a range that leaves an array is never equal.
bool sameBytes(const ByteArray& bytes, int64_t a, int64_t b, int64_t count)
{
    if (!emu::fits(bytes, a, count) || !emu::fits(bytes, b, count))
        return false;
    return count == 0 || std::memcmp(bytes.data() + a, bytes.data() + b, static_cast<size_t>(count)) == 0;
}

// The sample chunks of a program, the kept "Harp" chunk and the rewritten
// program being built.
struct ProgramRewrite {
    const ByteArray& program;
    std::vector<int64_t> samples;
    ByteArray harp;
    ByteArray out;
    ByteArray block;

    int64_t chunkBytes(int64_t at) const { return int64_t { u32be(program, at + 4) } + 8; }

    void appendSample(size_t j)
    {
        const int64_t at = samples[j];
        const int64_t count = chunkBytes(at);
        const uint64_t end = out.size();
        out.ResizePreserve(end + static_cast<uint64_t>(count));
        out.CopyMem(end, program, static_cast<uint64_t>(at), static_cast<uint64_t>(count));
    }
    // Appends a folder block with its counts cleared; its offset.
    int64_t appendFolder()
    {
        const auto at = static_cast<int64_t>(out.size());
        out.Append(block);
        emu::put32be(out, at + 16, 0);
        emu::put32be(out, at + 20, 0);
        return at;
    }
};

// Walks the chunks from 60: the sample chunks in order and the last "Harp"
// chunk. A chunk whose length is negative or runs past the program's end
// ends the walk.
void collectChunks(ProgramRewrite& rewrite)
{
    const ByteArray& program = rewrite.program;
    const auto size = static_cast<int64_t>(program.size());
    for (int64_t at = kFirstHALionChunk; at < size - 5;) {
        const int64_t length = s32be(program, at + 4);
        if (length < 0 || at + 8 + length > size)
            break;
        const std::u16string tag = GetStringFromByteArray(program, at, 4);
        if (tag == u"HaSm") {
            rewrite.samples.push_back(at);
        } else if (tag == u"Harp") {
            rewrite.harp.Allocate(static_cast<uint64_t>(length + 8));
            rewrite.harp.CopyMem(0, program, static_cast<uint64_t>(at), static_cast<uint64_t>(length + 8));
        }
        at += length + 8;
    }
}

// True when one of the four trigger slots of section 7 holds `value`.
bool triggerSlot(const ByteArray& program, int64_t section7, uint32_t value)
{
    for (int64_t k = 0; k < 4; ++k) {
        if (u32be(program, section7 + 36 + 4 * k) == value)
            return true;
    }
    return false;
}

struct GroupingPass {
    std::vector<int32_t> folder;
    int32_t highest = -1;
};

} // namespace

std::u16string GetHALionFolderName(const ByteArray& program, int32_t flags, int32_t version, int64_t chunk,
                                   int32_t& counter, int32_t mode)
{
    std::u16string name;
    std::u16string velocity;
    bool velocityHandled = false;
    const int64_t s3 = GetHALionSection(program, chunk, version, 259);
    const int64_t s6 = GetHALionSection(program, chunk, version, 262);
    const int64_t s7 = GetHALionSection(program, chunk, version, 263);
    const int64_t s8 = GetHALionSection(program, chunk, version, 264);
    const auto velocityText = [&] {
        return u"Vel " + IntToStr(s32be(program, s6 + 236)) + u"-" + IntToStr(s32be(program, s6 + 240)) + u"; ";
    };
    if ((flags & (kHALionGroupKeyConditions | kHALionGroupVelocity | kHALionGroupReleaseTriggers)) != 0) {
        if ((flags & kHALionGroupKeyConditions) && (mode == kHALionNameAll || mode == kHALionNameKeyConditions)) {
            if ((flags & kHALionGroupVelocity) && mode == kHALionNameAll) {
                if (s32be(program, s6 + 236) > 0 || s32be(program, s6 + 240) < 127)
                    velocity = velocityText();
                velocityHandled = true;
            }
            for (int64_t k = 0; k < 3; ++k) {
                const int64_t record = s7 + 12 * k;
                if (u32be(program, record + 8) == kKeySwitchRecord
                    && triggerSlot(program, s7, static_cast<uint32_t>(k + 5))) {
                    // Any float: the key is taken in 64 bits (a key outside
                    // 0 .. 127 names no note).
                    const int32_t low = SaturateToInt32(int64_t { RoundToInt(floatBe(program, record) * 127) } - 12);
                    const int32_t high
                        = SaturateToInt32(int64_t { RoundToInt(floatBe(program, record + 4) * 127) } - 12);
                    name += u"KSW " + KeyRange(low) + u"-" + KeyRange(high) + u"; ";
                    break;
                }
            }
            bool crossfade = false;
            const int64_t entries = std::clamp<int64_t>(s32be(program, s8), 0,
                                                        (static_cast<int64_t>(program.size()) - s8 - 4) / 28);
            for (int64_t i = 0; i < 12 && !crossfade; ++i) {
                const int32_t source = s32be(program, s3 + 12 * i);
                if ((source != 5 && source != 21) || s32be(program, s3 + 12 * i + 8) != 3)
                    continue;
                const float slot = static_cast<float>(source - 5) / 16.0f + 10.0f;
                for (int64_t e = 0; e < entries; ++e) {
                    const int64_t entry = s8 + 4 + 28 * e;
                    if (u8(program, entry + 3) == 1 && static_cast<float>(u8(program, entry + 1)) == slot) {
                        name += u"MW XFade: " + IntToStr(u8(program, entry + 8)) + u"-"
                            + IntToStr(u8(program, entry + 11)) + u"-" + IntToStr(u8(program, entry + 14)) + u"-"
                            + IntToStr(u8(program, entry + 17)) + u"; ";
                        crossfade = true;
                        break;
                    }
                }
            }
            if (triggerSlot(program, s7, 3))
                name += u"PedOn; ";
            if (triggerSlot(program, s7, 4))
                name += u"PedOff; ";
            name += velocity;
            if (triggerSlot(program, s7, 2))
                name += u"RT; ";
        }
        if ((flags & kHALionGroupVelocity) && (mode == kHALionNameAll || mode == kHALionNameVelocity)
            && !velocityHandled)
            name = velocityText();
        if ((flags & kHALionGroupReleaseTriggers) && (mode == kHALionNameAll || mode == kHALionNameRelease)
            && triggerSlot(program, s7, 2))
            name += name.empty() ? u"Release Triggers; " : u"RT; ";
    }
    if (name.size() > 2) {
        name.resize(name.size() - 2);
    } else if (name.empty()) {
        ++counter;
        name = u"Folder #" + IntToStr(counter);
    }
    return name;
}

bool SortIntoFolders(ByteArray& program, const std::vector<std::u16string>& names, const IntVector& assignment,
                     int32_t version, int32_t flags, bool given)
{
    const bool keyPass = (flags & kHALionGroupKeyConditions) != 0;
    const bool velocityPass = (flags & kHALionGroupVelocity) != 0;
    const bool releasePass = (flags & kHALionGroupReleaseTriggers) != 0;
    if (!keyPass && !velocityPass && !releasePass && !given)
        return false;
    ProgramRewrite rewrite { program, {}, {}, {}, folderBlock(version) };
    collectChunks(rewrite);
    const size_t count = rewrite.samples.size();
    if (count < 2)
        return false;
    rewrite.out.Allocate(kProgramHeaderRegion);
    rewrite.out.CopyMem(0, program, 0, std::min<uint64_t>(program.size(), kProgramHeaderRegion));
    ByteArray& out = rewrite.out;

    if (given) {
        emu::put32be(out, kRootSamples, 0);
        emu::put32be(out, kRootFolders, static_cast<uint32_t>(names.size()));
        for (size_t j = 0; j < count; ++j) {
            if (j >= assignment.size() || assignment[j] < 0)
                AssertFailed("HALionConsts", "SortIntoFolders", 132);
        }
        for (size_t i = 0; i < names.size(); ++i) {
            const int64_t folder = rewrite.appendFolder();
            bool first = true;
            for (size_t j = 0; j < count && j < assignment.size(); ++j) {
                if (assignment[j] != static_cast<int32_t>(i))
                    continue;
                if (first)
                    putFolderName(out, folder, names[i]);
                first = false;
                addOne(out, folder + 16);
                rewrite.appendSample(j);
            }
        }
    } else {
        GroupingPass passes[2];
        std::vector<int32_t> release(count, -1);
        bool releaseFound = false;
        std::vector<int64_t> ends(count);
        for (size_t j = 0; j < count; ++j)
            ends[j] = GetHALionStringsEnd(program, rewrite.samples[j]);
        for (int pass = 0; pass < 2; ++pass) {
            GroupingPass& grouping = passes[pass];
            grouping.folder.assign(count, -1);
            if ((pass == 0 && !keyPass) || (pass == 1 && !velocityPass))
                continue;
            const int32_t code = pass == 0 ? 263 : 262;
            const int64_t from = pass == 0 ? 0 : 236;
            const int64_t bytes = pass == 0 ? 72 : 8;
            std::vector<int64_t> windows(count);
            for (size_t j = 0; j < count; ++j) {
                windows[j] = version == 0 ? ends[j] + kVersion0Window
                                          : GetHALionSection(program, rewrite.samples[j], version, code);
            }
            if (pass == 0 && releasePass) {
                for (size_t j = 0; j < count; ++j) {
                    if (triggerSlot(program, GetHALionSection(program, rewrite.samples[j], version, 263), 2)) {
                        release[j] = 1;
                        releaseFound = true;
                    }
                }
            }
            for (size_t i = 0; i < count; ++i) {
                if (grouping.folder[i] != -1 || release[i] == 1)
                    continue;
                grouping.folder[i] = ++grouping.highest;
                const int64_t s8 = version == 0 ? 0 : GetHALionSection(program, rewrite.samples[i], version, 264);
                const int64_t crossfades = int64_t { u32be(program, s8) };
                for (size_t j = i + 1; j < count; ++j) {
                    if (grouping.folder[j] != -1 || release[j] == 1
                        || !sameBytes(program, windows[i] + from, windows[j] + from, bytes))
                        continue;
                    if (pass == 0 && version != 0) {
                        const int64_t other = GetHALionSection(program, rewrite.samples[j], version, 264);
                        if (28 * crossfades > 2147483643 || !sameBytes(program, s8, other, 4 + 28 * crossfades))
                            continue;
                    }
                    grouping.folder[j] = grouping.folder[i];
                }
            }
        }
        const GroupingPass& keys = passes[0];
        const GroupingPass& velocities = passes[1];
        if (keys.highest < 1 && velocities.highest < 1 && !releaseFound)
            return false;
        const bool twoLevels = keys.highest >= 1 && velocities.highest >= 1;
        const bool keysOutside = (flags & kHALionKeyConditionsOutside) != 0;
        // Two groupings need to know which one lies outside: without it the
        // samples would have no folder to go to.
        if (twoLevels && !keysOutside && (flags & kHALionVelocityOutside) == 0)
            return false;
        emu::put32be(out, kRootSamples, 0);
        emu::put32be(out, kRootFolders, 0);
        int32_t counter = 0;
        const auto nameOf = [&](size_t j, int32_t mode) {
            return GetHALionFolderName(program, flags, version, rewrite.samples[j], counter, mode);
        };
        if (twoLevels) {
            const GroupingPass& outer = keysOutside ? keys : velocities;
            const GroupingPass& inner = keysOutside ? velocities : keys;
            const int32_t outerMode = keysOutside ? kHALionNameKeyConditions : kHALionNameVelocity;
            const int32_t innerMode = keysOutside ? kHALionNameVelocity : kHALionNameKeyConditions;
            emu::put32be(out, kRootFolders, static_cast<uint32_t>(outer.highest + 1));
            for (int32_t o = 0; o <= outer.highest; ++o) {
                const auto outerBlock = static_cast<int64_t>(out.size());
                out.Append(rewrite.block);
                emu::put32be(out, outerBlock + 16, 0);
                bool firstOfOuter = true;
                for (int32_t m = 0; m <= inner.highest; ++m) {
                    const int64_t innerBlock = rewrite.appendFolder();
                    addOne(out, outerBlock + 20);
                    bool firstOfInner = true;
                    for (size_t j = 0; j < count; ++j) {
                        if (release[j] == 1 || outer.folder[j] != o || inner.folder[j] != m)
                            continue;
                        if (firstOfOuter)
                            putFolderName(out, outerBlock, nameOf(j, outerMode));
                        if (firstOfInner)
                            putFolderName(out, innerBlock, nameOf(j, innerMode));
                        firstOfOuter = false;
                        firstOfInner = false;
                        addOne(out, innerBlock + 16);
                        rewrite.appendSample(j);
                    }
                }
            }
        } else if (keys.highest >= 1 || velocities.highest >= 1) {
            const GroupingPass& only = keys.highest >= 1 ? keys : velocities;
            emu::put32be(out, kRootFolders, static_cast<uint32_t>(only.highest + 1));
            for (int32_t f = 0; f <= only.highest; ++f) {
                const int64_t folder = rewrite.appendFolder();
                bool first = true;
                for (size_t j = 0; j < count; ++j) {
                    if (release[j] == 1 || only.folder[j] != f)
                        continue;
                    if (first)
                        putFolderName(out, folder, nameOf(j, kHALionNameAll));
                    first = false;
                    addOne(out, folder + 16);
                    rewrite.appendSample(j);
                }
            }
        }
        if (releaseFound) {
            addOne(out, kRootFolders);
            int64_t folder = rewrite.appendFolder();
            if (keys.highest < 1 && velocities.highest < 1) {
                bool first = true;
                for (size_t j = 0; j < count; ++j) {
                    if (release[j] == 1)
                        continue;
                    if (first)
                        putFolderName(out, folder, u"Normal");
                    first = false;
                    addOne(out, folder + 16);
                    rewrite.appendSample(j);
                }
                addOne(out, kRootFolders);
                folder = rewrite.appendFolder();
            }
            bool first = true;
            for (size_t j = 0; j < count; ++j) {
                if (release[j] != 1)
                    continue;
                if (first)
                    putFolderName(out, folder, u"Release Triggers");
                first = false;
                addOne(out, folder + 16);
                rewrite.appendSample(j);
            }
        }
    }
    out.Append(rewrite.harp);
    if (out.size() & 1)
        out.Grow(1);
    const auto size = static_cast<int64_t>(out.size());
    emu::put32be(out, 4, static_cast<uint32_t>(size - 8));
    emu::put32be(out, 56, static_cast<uint32_t>(size - 60));
    program = std::move(out);
    return true;
}

void MakeHALionHeader(ByteArray& block, const std::u16string& name, int32_t version)
{
    block = halpTemplate(version, 228, 367);
    emu::put32be(block, 16, 0);
    emu::put32be(block, 20, 0);
    emu::put32be(block, 8, static_cast<uint32_t>(versionCode(version)));
    put16be(block, 36, 8);
    put16be(block, 38, 16);
    putHalfFloatPattern(block, 48);
    putHalfFloatPattern(block, 88);
    const int32_t voices = GetRegistryInt(u"", u"", u"Voices", 0, kRegistryText) - 1;
    const uint32_t perPart = voices == -1 ? 32 : voices == 0 ? 256 : static_cast<uint32_t>(ClampInt(voices, 16, 256));
    for (int64_t k = 0; k < 16; ++k)
        emu::put32be(block, 304 + 4 * k, perPart);
    putFolderName(block, 0, name);
}

} // namespace morvex
