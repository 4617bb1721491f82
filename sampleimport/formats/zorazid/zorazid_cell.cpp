/*
 * Builds one zone from plain text searches in the kit, without parsing its structure.
 * AddZorazidSample makes a fresh zone, GetZorazidCellParams fills it, calls AddCellModulations and
 * finalizes it, and the result goes to the writer. What the layers of a cell share is read from
 * the cell's cursor, while the velocity range and the layer volume are read from the layer's. The
 * order of the steps matters: the loop step needs the sample's file info, the one-shot branch
 * overrides the loop, and reading the pan moves the cell's cursor for the reads after it.
 */
#include "sampleimport/formats/zorazid/zorazid_cell.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/xml_values.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvex {
namespace {

constexpr RoutingScale kCellScale100 { -100, 201 };
constexpr int32_t kCellSlots = 8;
// Cell sources 1..5 and destinations 1..12 as the model's codes.
constexpr int32_t kCellSources[] = { 0, 1, 2, 4, 3, 6 };
// Entry 0 of both tables is a filler that the range test in AddCellModulations keeps out of use.
// That test has the bounds 5 and 12 written out, so it has to change together with the tables.
constexpr int32_t kCellTargets[] = { 0, 2, 3, 5, 36, 6, 37, 7, 4, 22, 12, 41, 13 };

// The cursor comes in by value because GetQuotedValue takes a reference; the caller's own position
// stays where it is.
double cellNumber(const std::u16string& kit, const std::u16string& name, int32_t cursor)
{
    return ValDouble(GetQuotedValue(kit, name, cursor, true));
}
int32_t cellInt(const std::u16string& kit, const std::u16string& name, int32_t cursor)
{
    return DoubleToInt(cellNumber(kit, name, cursor));
}

// Milliseconds to seconds, within 0 .. 60 s.
float cellTime(const std::u16string& kit, const std::u16string& name, int32_t cursor)
{
    // The clamp comes before the scaling, so its limits are in milliseconds: 2500 gives 2.5 s, -10
    // gives 0 and 90000 gives 60 s.
    return static_cast<float>(std::clamp(cellNumber(kit, name, cursor), 0.0, 60000.0) * 0.001);
}

// 6 dB per doubling of a linear factor; -96 dB without a positive one.
double cellDecibels(double factor)
{
    // A factor of 1 gives 0 dB, 2 gives 6 and 0.5 gives -6. The test for a positive factor keeps
    // log2 away from zero and negative values, which have no finite result.
    return factor > 0.0 ? static_cast<double>(static_cast<float>(6.0 * std::log2(factor))) : -96.0;
}

// Octaves of a factor; 0 without a positive one.
double cellOctaves(double factor) { return factor > 0.0 ? std::log2(factor) : 0.0; }

} // namespace

std::u16string GetQuotedValue(const std::u16string& text, const std::u16string& name, int32_t& cursor, bool keep)
{
    return GetXMLAttribute(text, name, cursor, keep);
}

int32_t AddCellModulations(CZantrelStruct& zone, const std::u16string& kit, int32_t cellCursor)
{
    for (int32_t i = 0; i < kCellSlots; ++i) {
        // Slots count from 0, so the names run from modSrc0= to modSrc7=. Every search starts
        // again at the cell's cursor, which leaves the order of the attributes within the cell
        // free.
        const std::u16string n = IntToStr(i) + u"=";
        const int32_t src = cellInt(kit, u"modSrc" + n, cellCursor);
        const int32_t dst = cellInt(kit, u"modDest" + n, cellCursor);
        const int32_t amt = cellInt(kit, u"modAmt" + n, cellCursor);
        // This has to stand before the table lookups, since src and dst come straight from the
        // text and are used as indexes.
        if (src < 1 || src > 5 || dst < 1 || dst > 12 || amt == 0)
            continue;
        const int32_t source = kCellSources[src];
        const int32_t target = kCellTargets[dst];
        if (source == 1 && target == 2) {
            // An amount of 100 becomes 127. Source 1 with destination 1 leads here, and a later
            // slot with the same pair replaces the value instead of adding to it.
            zone.velToVolume = FloatToInt(static_cast<float>(amt) * 1.27f);
        } else if (source == 4 && target == 4) {
            // Source 3 with destination 8 leads here. Half the amount goes to both directions, so
            // 24 gives 12 up and 12 down.
            zone.bendUp = zone.bendDown = static_cast<float>(amt) * 0.5f;
        } else {
            zone.MergeMod(MakeZoneRouting(target, source, kCellScale100, amt));
        }
    }
    return 2;
}

int32_t GetZorazidCellParams(CZantrelStruct& zone, const std::u16string& kit, const ZorazidLayerRef& ref)
{
    // A local copy, because the pan step moves it while ref stays constant. The lambda c captures
    // it by reference, so its reads follow the move.
    int32_t cell = ref.cellCursor;
    const int32_t layer = ref.layerCursor;
    const auto c = [&](const char16_t* name) { return cellInt(kit, name, cell); };
    CWAVFileInfo& s = zone.sample;

    // 1 - 3. Sample and label.
    int32_t type = GetFileTypeCode(ref.samplePath);
    // Has to run before the loop step, which looks at the loopCount and sampleEnd held in s, and
    // before the key, velocity and tuning values that are set from the kit below.
    ReadWAVFileInfo(ref.samplePath, s, type);
    s.csoIndex = ref.waveMapIndex;
    zone.sampleFile = ref.samplePath;
    zone.groupName = GetQuotedValue(kit, u"label=", cell, true);

    // 4 - 7. Status, mute group, channel and ranges.
    const int32_t status = c(u"status=");
    // Gives 0 or 1 for one status bit. Bit 1 is the amplitude envelope, 3 key tracking, 4 reverse,
    // 6 a plain loop, 8 the pitch envelope, 10 a loop with its own range and 11 the crossfades. A
    // status of 1032 (1024 + 8) therefore sets key tracking and the ranged loop.
    const auto bit = [&](int32_t n) { return (status >> n) & 1; };
    if (c(u"muteGroup=") > 0)
        zone.exclusiveClass = c(u"muteGroup=");
    const int32_t channel = c(u"midiChannel=");
    // The kit counts channels from 0 and the zone from 1, so 9 becomes 10; 16 is the special case
    // stored as -1. The sum is made in 64 bits so that the largest int32 can't overflow.
    zone.midiChannel = channel == 16 ? -1 : SaturateToInt32(int64_t { channel } + 1);
    s.lowKey = c(u"lowKey=");
    s.highKey = c(u"highKey=");
    // The velocity range belongs to the layer and the key range to the cell, hence the different
    // cursors.
    s.lowVelocity = cellInt(kit, u"lowVelo=", layer);
    s.highVelocity = cellInt(kit, u"highVelo=", layer);
    s.rootKey = c(u"rootKey=");

    // 8, 9. Tuning, key tracking, direction.
    const int32_t cents = RoundToInt(static_cast<float>(1200.0 * cellOctaves(cellNumber(kit, u"pitch=", cell))));
    // Integer division truncates toward zero, so both parts share a sign. A factor of 1.5 is 702
    // cents, giving 7 and 2; a factor of 0.9 is -182 cents, giving -1 and -82.
    s.coarseTune = cents / 100;
    s.fineTune = cents - 100 * s.coarseTune;
    zone.keyTracking = bit(3);
    zone.keyTrackingPercent = bit(3) ? 100 : 0;
    zone.reverse = bit(4);

    // 10. Loop.
    if (bit(10)) {
        const int32_t start = c(u"fxstart=");
        const int32_t count = c(u"fxcount=");
        s.loopStart = start;
        // Start 1000 and length 500 end the loop at 1500. The 64-bit sum is held to the int32
        // range.
        s.loopEnd = SaturateToInt32(int64_t { start } + c(u"fxlength="));
        s.loopCount = count == 127 ? 1 : count;
    } else if (bit(6)) {
        // A loop already present in the sample's info is kept. Without one the whole sample loops:
        // a sampleEnd of 44100 gives 0 to 44099.
        if (s.loopCount == 0) {
            s.loopCount = 1;
            s.loopStart = 0;
            s.loopEnd = SaturateToInt32(int64_t { s.sampleEnd } - 1);
        }
    } else {
        s.loopCount = 0;
    }
    // Flag and mode are derived from the count after all three branches, so a ranged loop with a
    // count of 0 leaves both off.
    s.loopFlag = s.loopCount > 0 ? 1 : 0;
    s.loopMode = s.loopCount > 0 ? 2 : 0;
    zone.fadeLowKey = zone.fadeHighKey = 0;

    // 11. Velocity crossfades with the cell's other layers; the walk ends
    // at the cell's end, or at the text's when a layer lacks its high value.
    zone.fadeLowVelo = zone.fadeHighVelo = 0;
    if (bit(11)) {
        const int32_t A = s.lowVelocity;
        const int32_t B = s.highVelocity;
        // Without a closing marker e is 0 and the walk does not start. The walk pairs values by
        // text order, so it relies on lowVelo= standing before highVelo= in each layer.
        int32_t w = InStrFrom(cell, kit, u"<Sample ");
        const int32_t e = InStrFrom(cell, kit, u"</SampleSlot>");
        while (w != 0 && w < e) {
            const int32_t lv = cellInt(kit, u"lowVelo=", w);
            // Clearing keep moves w past this layer's highVelo=, so the next lowVelo= found
            // belongs to a following layer.
            const int32_t hv = DoubleToInt(ValDouble(GetQuotedValue(kit, u"highVelo=", w, false)));
            if (w == 1)
                break;
            // Skips the layer itself, along with others of the same range, and those that do not
            // overlap it. For a layer 0..100 beside one at 80..127, the high fade is 100 - 80 =
            // 20; seen from the other layer, the low fade is 20 too. When several layers overlap
            // on one side, the last one in the text decides.
            if (!(lv == A && hv == B) && lv < B && hv > A) {
                if (lv > A)
                    zone.fadeHighVelo = SaturateToInt32(int64_t { B } - lv);
                else if (hv < B)
                    zone.fadeLowVelo = SaturateToInt32(int64_t { hv } - A);
            }
            const int32_t next = InStrFrom(w, kit, u"lowVelo=");
            if (next == 0 || next >= e)
                break;
        }
    }

    // 12, 13. Volumes, then the pan, which moves the cell's cursor.
    zone.groupVolumeDb = cellDecibels(cellNumber(kit, u"volume=", cell));
    zone.zoneVolumeDb = cellDecibels(cellNumber(kit, u"layerVolume=", layer));
    const double pan = ValDouble(GetQuotedValue(kit, u"pan=", cell, false));
    // 0.5 is the centre and gives 0; 0 and 1 give -63.5 and 63.5 before the conversion to an
    // integer.
    zone.pan = DoubleToInt((pan - 0.5) * 127.0);

    // 14. Amplitude envelope, or a one-shot.
    if (bit(1)) {
        zone.ampEnvIntensity = 127;
        zone.ampAttack = cellTime(kit, u"vattack=", cell);
        zone.ampHold = cellTime(kit, u"vhold=", cell);
        zone.ampDecay = cellTime(kit, u"vdecay=", cell);
        zone.ampSustain = c(u"vsustain=");
        zone.ampRelease = cellTime(kit, u"vrelease=", cell);
        zone.oneShot = 0;
    } else {
        // This branch overwrites the mode and count of the loop step, so it has to stay after it.
        zone.oneShot = 1;
        s.loopMode = 1;
        s.loopCount = 0;
    }

    // 15. What the kit does not carry.
    zone.filterOn = 0;
    zone.filterCutoff = 20000;
    zone.filterResonance = 0;
    zone.filterPoles = 2;
    zone.filterEnvOn = 0;
    zone.filterEnvIntensity = 0;
    zone.filterAttack = zone.filterDecay = zone.filterRelease = 0.0f;
    zone.filterSustain = 127;
    zone.glideOn = 0;
    zone.glideTime = 0.0f;
    for (LfoSettings* lfo : { &zone.lfo1, &zone.lfo2 }) {
        lfo->waveform = 0;
        lfo->delay = 0.0f;
        lfo->frequency = 3.0f;
    }
    zone.monoMode = 0;

    // 16. Pitch envelope.
    if (bit(8)) {
        zone.pitchEnvOn = 1;
        // A factor of 2 gives 42.3 and 8 gives the full 127; 16 would give 169.3 and is held to
        // 127.
        const double amount = 127.0 * cellOctaves(cellNumber(kit, u"pamount=", cell)) / 3.0;
        zone.pitchEnvIntensity = DoubleToInt(std::clamp(amount, -127.0, 127.0));
        zone.pitchAttack = zone.pitchDecay = zone.pitchRelease = 0.0f;
        zone.pitchSustain = 127;
    }

    // 17 - 19.
    AddCellModulations(zone, kit, cell);
    zone.Finalize();
    return 2;
}

int32_t AddZorazidSample(CSampler& writer, const std::u16string& kit, const ZorazidLayerRef& ref)
{
    auto zone = std::make_unique<CZantrelStruct>();
    const int32_t result = GetZorazidCellParams(*zone, kit, ref);
    // Set after the conversion, which leaves the group alone. The zone is freed when this function
    // returns.
    zone->groupIndex = ref.cellNumber;
    return result == 2 ? writer.AddSample(*zone) : 1;
}

} // namespace morvex
