/*
 * Follows the chain of objects in a file image and, on top of that walk, finds objects by number,
 * fills the zone table for one program and works out where a sample's words begin.
 * BuildKurzweilZoneTable goes from layer segment to layer segment; for each one the fill class
 * derives key, velocity and transposition ranges, then writes one or two keymaps into the table. A
 * slot counts as taken only through the cells written to it, so the order of layers and keymaps
 * decides who gets which slot. Positions are 32-bit, and 0 stands for "none" throughout.
 */
#include "sampleimport/formats/kurzweil/kurzweil_objects.h"

#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <array>
#include <climits>

namespace morvex {
namespace {

// Covers the length at 0, the id word at 4 and the data offset at 8, so a position accepted by the
// walk can be read for its type, number and data start.
constexpr int64_t kKurzweilObjectHeader = 10;
constexpr int32_t kKurzweilLayerTag = 9;
constexpr int32_t kKurzweilParametersTag = 64;
constexpr int64_t kKurzweilLayerBytes = 16;
constexpr int64_t kKurzweilParametersBytes = 32;
constexpr int64_t kKurzweilKeymapHeader = 28;
constexpr int64_t kKurzweilSampleHeaderBytes = 32;
constexpr int32_t kKurzweilMostSampleHeaders = 1000;

bool kurzweilInside(const ByteArray& image, int64_t position, int64_t count)
{
    // The count is compared with what remains after the position, not added to it, so large values
    // cannot wrap. A count of 0 exactly at the end passes.
    return position >= 0 && count >= 0 && static_cast<uint64_t>(position) <= image.size()
        && static_cast<uint64_t>(count) <= image.size() - static_cast<uint64_t>(position);
}

// A position in the walk's own 32-bit range, or 0 when it leaves it.
int32_t kurzweilPosition(int64_t position)
{
    return position > 0 && position <= INT32_MAX ? static_cast<int32_t>(position) : 0;
}

// The walk's test of an object position: before the end of the object area
// and with its header inside the image.
int32_t kurzweilWalkStop(const ByteArray& image, int32_t base, int64_t position)
{
    // Eight bytes, because the end of the object area is read from the four bytes at base + 4.
    if (!kurzweilInside(image, base, 8))
        return 0;
    const int64_t end = int64_t { base } + GetFourMotorola(image, base + 4);
    // With an end of 100, position 94 is still accepted (99 < 100) and 95 is not.
    if (position + 5 >= end || !kurzweilInside(image, position, kKurzweilObjectHeader))
        return 0;
    return kurzweilPosition(position);
}

// Type and number share the byte at + 4: its low two bits are the number's top bits. The id word
// 0x98C8 gives type 0x98 and number 0x0C8 = 200.
int32_t kurzweilType(const ByteArray& image, int32_t object) { return image[static_cast<uint64_t>(object) + 4] & 0xFC; }
int32_t kurzweilNumber(const ByteArray& image, int32_t object) { return GetTwoMotorola(image, object + 4) & 0x3FF; }

// Layouts whose entries are never looked up per key.
bool kurzweilUnkeyedLayout(int32_t layout)
{
    return layout == 1 || layout == 5 || layout == 9 || layout == 13 || layout == 17 || layout == 21
        || layout == 25;
}

// Where an entry of the layout keeps its sample id.
int32_t kurzweilSampleIdOffset(int32_t layout)
{
    // In the layouts 11 and 19 the id directly follows the one-byte or two-byte tuning that
    // GetKurzweilEntryTuning reads at the start of the entry.
    switch (layout) {
    case 7: case 11:
        return 1;
    case 15: case 19:
        return 2;
    case 23:
        return 3;
    default:
        return 0;
    }
}

bool kurzweilSampleId(int32_t id) { return id >= kKurzweilFirstSampleId && id <= kKurzweilLastSampleId; }

// The work of one layer over one keymap.
struct KurzweilLayerRange {
    int32_t layer = 0;
    int32_t program = 0;
    // Keys and velocities include both ends. A high end below the low one is kept as it is and
    // means an empty range.
    int32_t lowKey = 0;
    int32_t highKey = 0;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 0;
    int32_t transpose = 0;
};

// Serves a single BuildKurzweilZoneTable call. It keeps references to the caller's image, table,
// wave map and flags, so it must not outlive them, and the image must not change while the two
// number indexes are in use.
class KurzweilZoneFill {
public:
    KurzweilZoneFill(const ByteArray& image, KurzweilZoneTable& table, const CWaveMap& waveMap,
        int32_t destinationType, uint8_t& cellsWritten, uint8_t& keysVisited)
        : image_(image)
        , table_(table)
        , waveMap_(waveMap)
        , destinationType_(destinationType)
        , cellsWritten_(cellsWritten)
        , keysVisited_(keysVisited)
    {
        // One walk finds, for every number, the first keymap and sample
        // object that bears it: what a walk per lookup would find.
        for (int32_t p = FirstKurzweilObject(image, 0); p != 0; p = NextKurzweilObject(image, 0, p)) {
            const int32_t type = kurzweilType(image, p);
            std::array<int32_t, 1024>* index = type == kKurzweilKeymapObject ? &keymaps_
                : type == kKurzweilSampleObject                            ? &samples_
                                                                           : nullptr;
            int32_t* first = index ? &(*index)[static_cast<std::size_t>(kurzweilNumber(image, p))] : nullptr;
            // Only the first bearer of a number is kept, as in FindKurzweilObject. Position 0 can
            // mark an empty entry because the walk starts at 32.
            if (first && *first == 0)
                *first = p;
        }
    }

    void layer(int32_t layer, int32_t program);

private:
    // Fills the keymap's cells; its stereo state (0 nothing found, 1 only
    // stereo samples, 2 a mono one first, 3 stereo after mono).
    int32_t keymap(const KurzweilLayerRange& range, int32_t id, bool first);
    int32_t freeSlot(const KurzweilLayerRange& range) const;
    bool sameEntries(int64_t table, int32_t size, int32_t a, int32_t b) const;
    // The first object of the type with the number `id`; 0 for none.
    int32_t sampleObject(int32_t id) const { return id >= 0 && id < 1024 ? samples_[static_cast<std::size_t>(id)] : 0; }
    int32_t keymapObject(int32_t id) const { return id >= 0 && id < 1024 ? keymaps_[static_cast<std::size_t>(id)] : 0; }

    const ByteArray& image_;
    KurzweilZoneTable& table_;
    const CWaveMap& waveMap_;
    int32_t destinationType_;
    uint8_t& cellsWritten_;
    uint8_t& keysVisited_;
    std::array<int32_t, 1024> keymaps_ {};
    std::array<int32_t, 1024> samples_ {};
};

void KurzweilZoneFill::layer(int32_t layer, int32_t program)
{
    if (!kurzweilInside(image_, layer, kKurzweilLayerBytes))
        return;
    const auto at = [&](int64_t offset) { return image_[static_cast<uint64_t>(layer + offset)]; };
    if (at(13) >= 10)
        return;
    KurzweilLayerRange range;
    range.layer = layer;
    range.program = program;
    range.lowKey = ClampInt(at(4), 12, 127);
    range.highKey = ClampInt(at(5), 12, 127);
    // Byte 6 holds both limits in steps of 16: 0x1A has 3 in bits 3 to 5 and 2 in bits 0 to 2,
    // giving velocities 48 to 95.
    range.lowVelocity = ((at(6) >> 3) & 7) * 16;
    range.highVelocity = 127 - (at(6) & 7) * 16;
    // Here the limits are single velocities: byte 1 = -32 and byte 11 = -16 give 32 to 111.
    if (at(7) == 0x82) {
        range.lowVelocity = SignedByte(at(1)) + 64;
        range.highVelocity = SignedByte(at(11)) + 127;
    }
    // Velocities are the table's third index: nothing may fall outside it.
    range.lowVelocity = ClampInt(range.lowVelocity, 0, 127);
    range.highVelocity = ClampInt(range.highVelocity, 0, 127);

    const int32_t parameters = NextSegment(image_, layer, kKurzweilParametersTag);
    if (parameters == 0 || !kurzweilInside(image_, parameters, kKurzweilParametersBytes))
        return;
    range.transpose = SignedByte(image_[static_cast<uint64_t>(parameters) + 2])
        + SignedByte(image_[static_cast<uint64_t>(parameters) + 16]);
    // The first keymap must be written before the second looks for a slot, so that the second sees
    // those cells as taken. Only the result 1 suppresses the second; a first keymap that was
    // dropped returns 0 and still lets it in.
    const int32_t stereo = keymap(range, GetTwoMotorolaSigned(image_, parameters + 12), true);
    if ((at(9) & 0x20) && stereo != 1)
        keymap(range, GetTwoMotorolaSigned(image_, parameters + 8), false);
}

// Tests the whole key and velocity rectangle but nothing outside it, so layers on keys 12 to 59
// and 60 to 127 can share slot 0. An empty range fits in slot 0 because no cell will be written;
// -1 means that all slots are occupied somewhere in the range.
int32_t KurzweilZoneFill::freeSlot(const KurzweilLayerRange& range) const
{
    if (range.highKey < range.lowKey)
        return 0;
    for (int32_t slot = 0; slot < KurzweilZoneTable::kSlots; ++slot) {
        bool free = true;
        for (int32_t key = range.lowKey; free && key <= range.highKey; ++key)
            for (int32_t v = range.lowVelocity; free && v <= range.highVelocity; ++v)
                free = table_.isFree(slot, key, v);
        if (free)
            return slot;
    }
    return -1;
}

bool KurzweilZoneFill::sameEntries(int64_t table, int32_t size, int32_t a, int32_t b) const
{
    // An index outside the 128 entries counts as different, as do bytes beyond the image, which
    // makes keymap() start a new run.
    if (a < 0 || a > 127 || b < 0 || b > 127)
        return false;
    const int64_t first = table + int64_t { a } * size;
    const int64_t second = table + int64_t { b } * size;
    if (!kurzweilInside(image_, first, size) || !kurzweilInside(image_, second, size))
        return false;
    return std::equal(image_.data() + first, image_.data() + first + size, image_.data() + second);
}

int32_t KurzweilZoneFill::keymap(const KurzweilLayerRange& range, int32_t id, bool first)
{
    if (id < 1)
        return 0;
    const int32_t object = keymapObject(id);
    if (object == 0)
        return 0;
    const int32_t data = KurzweilObjectData(image_, object);
    if (!kurzweilInside(image_, data, kKurzweilKeymapHeader))
        return 0;
    const int32_t keymapSample = GetTwoMotorolaSigned(image_, data);
    const int32_t layout = image_[static_cast<uint64_t>(data) + 3];
    const int32_t entrySize = image_[static_cast<uint64_t>(data) + 11];
    const int64_t entries = int64_t { data } + kKurzweilKeymapHeader;

    const bool perKey = keymapSample < 1;
    // The layout is refused only when each key needs its own sample id. A keymap with one sample
    // for all keys passes with any layout, since its entries are not searched for ids.
    if (perKey ? kurzweilUnkeyedLayout(layout) : !kurzweilSampleId(keymapSample))
        return 0;
    const int32_t slot = freeSlot(range);
    if (slot < 0)
        return 0;

    struct Zone {
        int32_t offset;
        int32_t low;
        int32_t high;
    };
    std::vector<Zone> zones;
    if (IsKurzweilStepRun(image_, data + 12)) {
        zones.push_back({ 0, range.lowVelocity, range.highVelocity });
    } else {
        for (int32_t k = 0; k < 8; ++k) {
            // For velocities 40 to 70 the zones 2, 3 and 4 remain, cut to 40-47, 48-63 and 64-70.
            if (16 * k > range.highVelocity || 16 * k + 15 < range.lowVelocity)
                continue;
            // Each pointer counts from its own place, 16 - 2k bytes before the first table. In the
            // run 16, 14, ..., 2 the pointer for k = 3 is 10, and 6 - 16 + 10 = 0: every zone
            // lands on the first table, which is why the branch above needs only one.
            const int32_t offset = 2 * k - 16 + GetTwoMotorolaSigned(image_, entries + 2 * k - 16);
            zones.push_back({ offset, ClampInt(16 * k, range.lowVelocity, range.highVelocity),
                ClampInt(16 * k + 15, range.lowVelocity, range.highVelocity) });
        }
    }

    const int32_t t = range.transpose;
    int32_t runKey = perKey ? 12 : ClampInt(range.lowKey + t, 12, 127);
    int32_t stereo = 0;
    for (const Zone& zone : zones) {
        const int64_t table = entries + zone.offset;
        for (int32_t key = range.lowKey; key <= range.highKey; ++key) {
            // Set before the sample is looked up, so keys whose samples are all missing still
            // count as visited while cellsWritten_ stays as it was.
            keysVisited_ = 1;
            int32_t sample = keymapSample;
            if (perKey) {
                // Entry 0 belongs to key 12. Key 60 without transposition reads entry 48; key 12
                // with -5 is held at entry 0.
                const int32_t entry = ClampInt(key + t - 12, 0, 127);
                sample = GetTwoMotorolaSigned(image_, table + int64_t { entry } * entrySize
                    + kurzweilSampleIdOffset(layout));
                // Equal neighbours share the position of their first entry: with no transposition,
                // if entries 28 to 31 match each other but not the run before, keys 40 to 43 all
                // store entry 28.
                if (!sameEntries(table, entrySize, runKey + t - 12, entry))
                    runKey = key;
            }
            if (!kurzweilSampleId(sample))
                continue;
            const int32_t sampleAt = sampleObject(sample);
            if (sampleAt == 0)
                continue;
            const bool stereoSample = image_[static_cast<uint64_t>(KurzweilObjectData(image_, sampleAt)) + 6] & 1;
            // Once a mono sample is met the state never returns to 1: stereo, stereo stays 1;
            // stereo, mono gives 2; mono, stereo gives 3.
            if (!stereoSample)
                stereo = 2;
            else if (stereo == 0 || stereo == 2)
                stereo += 1;
            // This comes after the stereo state is updated, so a sample skipped here still helps
            // decide whether the layer's second keymap is visited.
            if (destinationType_ != kKurzweilGigTarget && waveMap_.Get(sample, CWaveMap::kName2).empty())
                continue;
            const int64_t entryAt = table + int64_t { runKey + t - 12 } * entrySize;
            for (int32_t v = zone.low; v <= zone.high; ++v) {
                int32_t* values = table_.cell(slot, key, v);
                // The id is at least 200, so this write is what makes the cell taken for later
                // freeSlot calls.
                values[0] = sample;
                values[1] = range.layer;
                values[2] = static_cast<int32_t>(std::clamp<int64_t>(entryAt, INT32_MIN, INT32_MAX));
                values[3] = layout;
                values[4] = first ? 1 : 0;
                values[5] = range.program;
                cellsWritten_ = 1;
            }
        }
    }
    return stereo;
}

} // namespace

int32_t FirstKurzweilObject(const ByteArray& image, int32_t base)
{
    return kurzweilWalkStop(image, base, int64_t { base } + kKurzweilFirstObject);
}

int32_t NextKurzweilObject(const ByteArray& image, int32_t base, int32_t position)
{
    // The stored length is negative: -100 at position 32 leads to 132. Zero or a positive value
    // would stand still or go back, and the test below then ends the walk instead of looping.
    const int64_t next = int64_t { position } - GetFourMotorola(image, position);
    if (next <= position)
        return 0;
    return kurzweilWalkStop(image, base, next);
}

int32_t KurzweilObjectData(const ByteArray& image, int32_t position)
{
    // An object at 32 with 26 in its offset word has its data at 66. A result other than 0 does
    // not promise that the bytes there exist.
    return kurzweilPosition(int64_t { position } + 8 + GetTwoMotorolaSigned(image, int64_t { position } + 8));
}

int32_t FindKurzweilObject(const ByteArray& image, uint8_t type, int32_t id, int32_t base)
{
    for (int32_t p = FirstKurzweilObject(image, base); p != 0; p = NextKurzweilObject(image, base, p))
        if (kurzweilType(image, p) == type && kurzweilNumber(image, p) == id)
            return p;
    return 0;
}

KurzweilZoneTable::KurzweilZoneTable()
    : values_(static_cast<std::size_t>(kSlots) * kKeys * kVelocities * kValues, -1)
{
}

void KurzweilZoneTable::Reset() { std::fill(values_.begin(), values_.end(), -1); }

int32_t* KurzweilZoneTable::cell(int32_t slot, int32_t key, int32_t velocity)
{
    return values_.data() + FlatIndex4(slot, key, velocity, 0);
}

const int32_t* KurzweilZoneTable::cell(int32_t slot, int32_t key, int32_t velocity) const
{
    return values_.data() + FlatIndex4(slot, key, velocity, 0);
}

void BuildKurzweilZoneTable(const ByteArray& image, int32_t program, KurzweilZoneTable& table,
    const CWaveMap& waveMap, int32_t destinationType, uint8_t& cellsWritten, uint8_t& keysVisited)
{
    if (!kurzweilInside(image, program, 3))
        return;
    KurzweilZoneFill fill(image, table, waveMap, destinationType, cellsWritten, keysVisited);
    const int32_t layers = image[static_cast<uint64_t>(program) + 2];
    int32_t layer = program;
    for (int32_t n = 0; n < layers; ++n) {
        // Each search starts from the layer just found, so a layer that the fill skips does not
        // stop the walk. A count larger than the number of layer segments simply ends it early.
        layer = NextSegment(image, layer, kKurzweilLayerTag);
        if (layer == 0)
            return;
        fill.layer(layer, program);
    }
}

int32_t GetKurzweilSampleStart(const ByteArray& image, int32_t address)
{
    int32_t headers = 0;
    bool below = false;
    int32_t largestBelow = 0;
    for (int32_t p = FirstKurzweilObject(image, 0); p != 0 && headers < kKurzweilMostSampleHeaders;
         p = NextKurzweilObject(image, 0, p)) {
        if (kurzweilType(image, p) != kKurzweilSampleObject)
            continue;
        const int64_t data = KurzweilObjectData(image, p);
        if (data == 0 || !kurzweilInside(image, data, 7))
            continue;
        const int32_t last = image[static_cast<uint64_t>(data) + 6];
        for (int32_t h = 0; h <= last && headers < kKurzweilMostSampleHeaders; ++h) {
            const int64_t header = data + 12 + kKurzweilSampleHeaderBytes * h;
            // 24 bytes reach just past the second address, so a final header cut off after it
            // still counts.
            if (!kurzweilInside(image, header, 24))
                break;
            ++headers;
            const int32_t end = std::max(GetFourMotorola(image, header + 12), GetFourMotorola(image, header + 20));
            // The comparison is strict: with ends 999 and 4999, address 3000 gives 1000, while
            // address 999 has no end below it and gives 999. The flag is needed because 0 can
            // itself be an end address.
            if (end < address && (!below || end > largestBelow)) {
                below = true;
                largestBelow = end;
            }
        }
    }
    if (headers < 2)
        return 0;
    const int64_t start = below ? int64_t { largestBelow } + 1 : address;
    return start < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
}

} // namespace morvex
