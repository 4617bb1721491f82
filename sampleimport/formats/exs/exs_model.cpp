/*
 * Takes an EXS24 image apart into lists of chunks, moves zones that use an output of their own
 * into groups on that output, and puts the image together again. Each chunk is a copy of the
 * object's raw bytes, so an edit changes single fields and everything else in the copy goes back
 * as it came. Groups and zones also point at each other; those links stay valid while the lists
 * grow because the chunks live on the heap, but only the bytes are written. SplitEXSOutputGroups
 * runs the whole path: read, move, rename, cut key ranges, write.
 */
#include "sampleimport/formats/exs/exs_model.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/support/array_work.h"

#include <algorithm>
#include <array>
#include <string>

namespace morvex {

namespace {

constexpr int64_t kModelHeaderBytes = 124;
constexpr int64_t kModelParamBytes = 388;
// With long sample chunks only these first bytes of each sample object are kept, so audio carried
// behind them is not in the model. The payload left is 420 - 84 = 336, one short of the size at
// which GetEXSSampleFileName turns to the long name.
constexpr int64_t kModelWaveBytes = 420;
constexpr int64_t kModelChunkHeader = 84;

constexpr int64_t kModelLowKey = 90;
constexpr int64_t kModelHighKey = 91;
constexpr int64_t kModelGroupIndex = 172;
constexpr int64_t kModelZoneOptions = 84;
constexpr int64_t kModelZoneOutput = 166;
constexpr uint8_t kModelOwnOutput = 0x40;
constexpr int64_t kModelGroupName = 20;
constexpr int64_t kModelGroupNameBytes = 64;
constexpr int64_t kModelGroupOutput = 158;

constexpr std::array<const char*, 11> kModelOutputNames = { "Main", "3-4", "5-6", "7-8", "9-10", "11", "12", "13",
    "14", "15", "16" };

// The `length` bytes at `at` into `out`; false (and `out` untouched) when
// they do not lie whole inside the image.
bool copyModelChunk(const ByteArray& image, int64_t at, int64_t length, ByteArray& out)
{
    // Position 0 is refused because the instrument header lies there and because it is the answer
    // for an object that was not found.
    if (at <= 0 || length <= 0 || !emu::fits(image, at, length))
        return false;
    out.Allocate(static_cast<uint64_t>(length));
    out.CopyMem(0, image.data() + at, static_cast<uint64_t>(length));
    return true;
}

void putModelWord(ByteArray& bytes, int64_t at, uint32_t value, bool bigEndian)
{
    if (bigEndian)
        emu::put32be(bytes, at, value);
    else
        emu::put32le(bytes, at, value);
}

std::string groupNameOf(const CEXS24Group& group)
{
    std::string name;
    for (int64_t i = 0; i < kModelGroupNameBytes; ++i) {
        const uint8_t c = group.GetByte(kModelGroupName + i);
        if (c == 0)
            break;
        name += static_cast<char>(c);
    }
    return name;
}

// The field cleared, then the name in it, cut to the field.
void setGroupName(CEXS24Group& group, const std::string& name)
{
    // All 64 bytes are written, so nothing of a longer old name remains. A name that fills the
    // field has no terminator, which groupNameOf allows for by stopping after 64 bytes.
    for (int64_t i = 0; i < kModelGroupNameBytes; ++i)
        group.SetByte(kModelGroupName + i, i < static_cast<int64_t>(name.size()) ? static_cast<uint8_t>(name[i]) : 0);
}

// The output's name; null for a code without one (the group keeps its name).
const char* outputNameOf(const CEXS24Group& group)
{
    const uint8_t code = group.GetByte(kModelGroupOutput);
    return code < kModelOutputNames.size() ? kModelOutputNames[code] : nullptr;
}

void appendOutputName(CEXS24Group& group, bool unlessPresent)
{
    const char* output = outputNameOf(group);
    if (!output)
        return;
    const std::string name = groupNameOf(group);
    // Only the end of the name is compared: "Kick 3-4" on output code 1 stays as it is, while
    // "Kick" becomes "Kick 3-4". This keeps a second run over an image that was split before from
    // adding the name twice.
    if (unlessPresent && name.ends_with(output))
        return;
    setGroupName(group, name + " " + output);
}

bool ownOutput(const CEXS24Zone& zone)
{
    return (zone.GetByte(kModelZoneOptions) & kModelOwnOutput) != 0;
}

} // namespace

uint8_t CEXS24Chunk::GetByte(int64_t offset) const
{
    return static_cast<uint8_t>(emu::u8(bytes, offset));
}

void CEXS24Chunk::SetByte(int64_t offset, uint8_t value)
{
    emu::put8(bytes, offset, value);
}

// The order comes from the chunk's own flag, so code that creates a chunk must set the flag before
// it uses GetInt or SetInt.
int32_t CEXS24OrderedChunk::GetInt(int64_t offset) const
{
    return static_cast<int32_t>(bigEndian == 1 ? emu::u32be(bytes, offset) : emu::u32le(bytes, offset));
}

void CEXS24OrderedChunk::SetInt(int64_t offset, int32_t value)
{
    putModelWord(bytes, offset, static_cast<uint32_t>(value), bigEndian == 1);
}

// The lists are only appended to, so the model must come in empty. Groups are read before zones
// because each zone looks up its group by index.
int32_t ReadEXSModel(CEXS24& model, const ByteArray& image)
{
    EXSLayout layout;
    GetEXSLayout(image, layout);
    model.bigEndian = layout.bigEndian ? 1 : 0;
    model.extendedLayout = layout.longRecords ? 1 : 0;
    model.longSampleChunks = layout.longSamples ? 1 : 0;

    // An image too short for the header leaves insts empty, and WriteEXSModel then answers 1
    // without touching its output.
    if (emu::fits(image, 0, kModelHeaderBytes)) {
        auto inst = std::make_unique<CEXS24Inst>();
        inst->bytes.Allocate(kModelHeaderBytes);
        inst->bytes.CopyMem(0, image.data(), kModelHeaderBytes);
        model.insts.push_back(std::move(inst));
    }
    if (layout.paramCount > 0) {
        auto param = std::make_unique<CEXS24Param>();
        if (copyModelChunk(image, layout.paramPos, kModelParamBytes, param->bytes))
            model.params.push_back(std::move(param));
    }
    for (int64_t i = 0; i < layout.groupCount; ++i) {
        auto group = std::make_unique<CEXS24Group>();
        group->bigEndian = model.bigEndian;
        // The first object that does not lie whole inside the image ends the loop, so a count that
        // is too large costs no more than the missing objects.
        if (!copyModelChunk(image, layout.groupPos + i * layout.groupLength, layout.groupLength, group->bytes))
            break;
        model.groups.push_back(std::move(group));
    }
    for (int64_t i = 0; i < layout.zoneCount; ++i) {
        auto zone = std::make_unique<CEXS24Zone>();
        zone->bigEndian = model.bigEndian;
        if (!copyModelChunk(image, layout.zonePos + i * layout.zoneLength, layout.zoneLength, zone->bytes))
            break;
        // A zone with an index outside the list gets no group link but stays in the model and is
        // written back.
        const int32_t g = zone->GetInt(kModelGroupIndex);
        if (g >= 0 && static_cast<size_t>(g) < model.groups.size()) {
            zone->group = model.groups[static_cast<size_t>(g)].get();
            zone->group->zones.push_back(zone.get());
        }
        model.zones.push_back(std::move(zone));
    }
    int64_t at = layout.samplePos;
    for (int64_t i = 0; i < layout.sampleCount; ++i) {
        auto wave = std::make_unique<CEXS24Wave>();
        if (model.longSampleChunks) {
            if (!copyModelChunk(image, at, kModelWaveBytes, wave->bytes))
                break;
            // The size is little-endian whatever the file's byte order.
            at += int64_t { emu::u32le(image, at + 4) } + kModelChunkHeader;
        } else if (!copyModelChunk(image, layout.samplePos + i * layout.sampleLength, layout.sampleLength,
                       wave->bytes)) {
            break;
        }
        model.waves.push_back(std::move(wave));
    }
    // Unused groups are dropped from the end only: removing one in the middle would shift the
    // indices that zones hold in their bytes.
    while (!model.groups.empty() && model.groups.back()->zones.empty())
        model.groups.pop_back();
    return 2;
}

// Cuts zones that start on the same key at the shortest one's high key; the rest becomes a new
// zone starting one key higher. Keys must go upward so that such a rest is met again and cut
// further. Zones 36-40, 36-48 and 36-60 become three of 36-40, two of 41-48 and one of 49-60.
// Zones that overlap but start on different keys are not cut against each other.
void SplitEXSZoneRanges(CEXS24& model)
{
    for (int32_t key = 0; key < 128; ++key) {
        std::vector<size_t> starting;
        uint8_t lowest = 128;
        for (size_t i = 0; i < model.zones.size(); ++i) {
            if (model.zones[i]->GetByte(kModelLowKey) == key) {
                starting.push_back(i);
                lowest = std::min(lowest, model.zones[i]->GetByte(kModelHighKey));
            }
        }
        for (const size_t i : starting) {
            CEXS24Zone& zone = *model.zones[i];
            if (zone.GetByte(kModelHighKey) <= lowest)
                continue;
            // The new zone has its group index in the copied bytes but is not entered in the
            // group's zone list, so this step belongs after all work that uses those lists.
            auto rest = std::make_unique<CEXS24Zone>();
            rest->bytes = zone.bytes;
            rest->bigEndian = model.bigEndian;
            rest->SetByte(kModelLowKey, static_cast<uint8_t>(lowest + 1));
            zone.SetByte(kModelHighKey, lowest);
            model.zones.push_back(std::move(rest));
        }
    }
}

int32_t WriteEXSModel(const CEXS24& model, ByteArray& image)
{
    if (model.insts.empty())
        return 1;
    const bool bigEndian = model.bigEndian == 1;
    // Sized once: appending chunk by chunk would copy the image each time.
    uint64_t total = model.insts.front()->bytes.size();
    const auto measure = [&](const auto& list) {
        for (const auto& chunk : list)
            total += chunk->bytes.size();
    };
    measure(model.zones);
    measure(model.groups);
    measure(model.waves);
    measure(model.params);
    ByteArray out;
    out.Allocate(total);
    uint64_t at = 0;
    const auto put = [&](const ByteArray& bytes) {
        out.CopyMem(at, bytes.data(), bytes.size());
        at += bytes.size();
    };
    put(model.insts.front()->bytes);
    const auto count = [&](int64_t offset, size_t n) {
        putModelWord(out, offset, static_cast<uint32_t>(n), bigEndian);
    };
    count(84, model.insts.size());
    count(88, model.zones.size());
    count(92, model.groups.size());
    count(96, model.waves.size());
    count(100, model.params.size());
    for (const auto& zone : model.zones)
        put(zone->bytes);
    for (const auto& group : model.groups)
        put(group->bytes);
    for (const auto& wave : model.waves) {
        // The stored size must match the shortened chunk, or a reader would step past the next
        // sample: 420 bytes give 336. The correction is made in the output, not in the model.
        const uint64_t start = at;
        put(wave->bytes);
        if (model.longSampleChunks)
            putModelWord(out, static_cast<int64_t>(start) + 4,
                static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(wave->bytes.size()) - kModelChunkHeader)),
                bigEndian);
    }
    for (const auto& param : model.params)
        put(param->bytes);
    image = std::move(out);
    return 2;
}

int32_t SplitEXSOutputGroups(CEXS24& model, ByteArray& image)
{
    ReadEXSModel(model, image);
    // Files without the extended layout are left exactly as they came.
    if (!model.extendedLayout)
        return 1;

    // A single group with a 2 in one of these bytes turns the cutting of key ranges on for the
    // whole instrument, though it takes place only when a zone was moved or had its own output
    // cleared.
    bool rangeSplit = false;
    for (const auto& group : model.groups)
        rangeSplit = rangeSplit || group->GetByte(168) == 2 || group->GetByte(176) == 2 || group->GetByte(177) == 2;

    bool split = false;
    // The count is fixed before groups are added. The added ones need no visit, since their zones
    // no longer have the own-output bit.
    const size_t loaded = model.groups.size();
    for (size_t g = 0; g < loaded; ++g) {
        IntVector codes;
        for (const CEXS24Zone* zone : model.groups[g]->zones) {
            if (ownOutput(*zone))
                FindOrAddInt(codes, zone->GetByte(kModelZoneOutput));
        }
        if (codes.empty())
            continue;
        split = true;
        for (const int32_t code : codes) {
            // The list may grow below: the group is found again each time.
            CEXS24Group& first = *model.groups[g];
            std::unique_ptr<CEXS24Group> added;
            // This is the place the new group will take when it is appended. Zones get the number
            // before that happens, so no other group may be added in between.
            const auto index = static_cast<int32_t>(model.groups.size());
            // Zones whose own output equals the group's stay where they are and only lose the
            // setting. In a group on output 0, zones with code 0 stay and zones with code 2 move
            // to a copy of the group.
            if (code != first.GetByte(kModelGroupOutput)) {
                added = std::make_unique<CEXS24Group>();
                added->bytes = first.bytes;
                added->bigEndian = model.bigEndian;
                added->SetByte(kModelGroupOutput, static_cast<uint8_t>(code));
                first.indices.push_back(index);
            }
            // Going backwards lets a zone be erased without shifting those still to be visited.
            // The new group's list ends up in reverse order, but the file keeps its order because
            // it is written from model.zones.
            for (size_t z = first.zones.size(); z-- > 0;) {
                CEXS24Zone& zone = *first.zones[z];
                if (!ownOutput(zone) || zone.GetByte(kModelZoneOutput) != code)
                    continue;
                zone.SetByte(kModelZoneOutput, 0);
                zone.SetByte(kModelZoneOptions, static_cast<uint8_t>(zone.GetByte(kModelZoneOptions) & ~kModelOwnOutput));
                if (!added)
                    continue;
                // The index in the bytes is what reaches the file, the pointer and the lists are
                // what this code works with; all must change together.
                zone.SetInt(kModelGroupIndex, index);
                zone.group = added.get();
                added->zones.push_back(&zone);
                first.zones.erase(first.zones.begin() + static_cast<std::ptrdiff_t>(z));
            }
            if (added && !added->zones.empty())
                model.groups.push_back(std::move(added));
        }
    }

    if (split) {
        for (const auto& group : model.groups)
            appendOutputName(*group, false);
        if (rangeSplit)
            SplitEXSZoneRanges(model);
    } else {
        // Without a split, names are added only when some group leaves output 0, and then to all
        // groups: "Kick" on 0 and "Pads" on 1 become "Kick Main" and "Pads 3-4".
        const bool routed = std::any_of(model.groups.begin(), model.groups.end(),
            [](const auto& group) { return group->GetByte(kModelGroupOutput) > 0; });
        if (routed) {
            for (const auto& group : model.groups)
                appendOutputName(*group, true);
        }
    }
    // The image is rebuilt even when nothing was split, so an answer of 1 does not mean that it is
    // unchanged: names may differ and unused groups at the end are gone.
    WriteEXSModel(model, image);
    return split ? 2 : 1;
}

} // namespace morvex
