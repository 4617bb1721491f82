/*
 * Turns one cell of a SampleCell zone table into a filled zone model and hands it to the writer.
 * The cell supplies offsets of two records in the object and the index of a wave-map entry, while
 * the caller's reference supplies keys, velocities, channel and the offset of the parameter block.
 * All three blocks are checked against the object's size before their fields are read, so the
 * reads that follow use fixed offsets without further tests. Loop points and play range also need
 * the sample file, which must already be on disk under the path in the wave map.
 */
#include "sampleimport/formats/samplecell/samplecell_zone.h"

#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <memory>

namespace morvex {
namespace {

constexpr int32_t kSampleCellCode = 227;
// 127 / 99: the front panel's 0 .. 99 on the model's 0 .. 127.
constexpr float kSampleCellPanelScale = 1.2828283f;

// Level against decibels, point by point: 99 is unity gain (0 dB), 0 is -96 dB and 120 is +12 dB.
// Both arrays must keep the same 17 entries, the count passed to InterpolateTable.
constexpr double kSampleCellVolumeIn[] = { 0, 10, 20, 30, 40, 50, 60, 70, 75, 80, 85, 90, 95, 99, 105, 115, 120 };
constexpr double kSampleCellVolumeDb[] = { -96, -40, -30, -22.5, -13, -8, -7, -6, -5.5, -4, -2.75, -1, -0.5, 0, 2, 5,
    12 };

bool scZoneFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    // The count is compared with the bytes left after `at` rather than added to it, so a large
    // offset cannot overflow the sum. A negative offset fails at once.
    return at >= 0 && at <= static_cast<int64_t>(bytes.size()) && count <= static_cast<int64_t>(bytes.size()) - at;
}

// 0 stays 0, 50 becomes 64 and 99 becomes 127.
int32_t scZonePanel(int32_t value) { return FloatToInt(static_cast<float>(value) * kSampleCellPanelScale); }

// The waveform of a source LFO waveform: values below 2 as they are (the
// writer takes any it does not know for a triangle); false keeps the
// default.
bool scZoneWave(int32_t value, int32_t& waveform)
{
    // Source waveforms 3 and 4 share one target. From 7 on `waveform` is left untouched, and
    // negative values pass through with 0 and 1.
    switch (value) {
    case 2: waveform = 4; return true;
    case 3:
    case 4: waveform = 3; return true;
    case 5: waveform = 6; return true;
    case 6: waveform = 7; return true;
    default:
        if (value >= 2)
            return false;
        waveform = value;
        return true;
    }
}

} // namespace

// Answers 2 for a complete zone and 1 for one that must not be used. On 1 the model may be partly
// filled already, since channel, sample index and names are set before the last check.
int32_t GetSampleCellParams(CZantrelStruct& zone, const ByteArray& bytes, const std::vector<int32_t>& zoneTable,
    const CWaveMap& waveMap, const SampleCellZoneRef& ref)
{
    // 1. Byte order.
    const bool big = scZoneFits(bytes, 512, 4) && bytes.data()[512] == 'F' && bytes.data()[513] == 'O'
        && bytes.data()[514] == 'R' && bytes.data()[515] == 'M';
    // One "FORM" tag at byte 512 settles the byte order for the whole object, so each field below
    // goes through these two readers.
    const auto R2 = [&](int64_t at) {
        return big ? GetTwoMotorolaSigned(bytes, at) : GetTwoIntelSigned(bytes, at);
    };
    const auto R4 = [&](int64_t at) { return big ? GetFourMotorola(bytes, at) : GetFourIntel(bytes, at); };

    // 2. The cell of (layer, low key, high velocity).
    if (ref.layer < 0 || ref.layer >= kSampleCellLayers || ref.keyLow < 0 || ref.keyLow > 127
        || ref.velocityHigh < 0 || ref.velocityHigh > 127)
        return 1;
    const int64_t cell = FlatIndex4(ref.layer, ref.keyLow, ref.velocityHigh, 0);
    if (cell < 0 || cell + kSampleCellCellValues > static_cast<int64_t>(zoneTable.size()))
        return 1;
    // The first two values of the cell are byte offsets into the object, of the region record and
    // of the key-zone record. The parameter block comes from the reference instead.
    const int64_t A = zoneTable[size_t(cell)];
    const int64_t B = zoneTable[size_t(cell + 1)];
    const int64_t D = ref.paramPos;
    // From channels counted from 1 to channels counted from 0.
    zone.midiChannel = ref.midiChannel - 1;
    CWAVFileInfo& s = zone.sample;
    s.csoIndex = zoneTable[size_t(cell + 4)];
    if (s.csoIndex < 0) {
        AssertFailed("SampleCellZone", "GetSampleCellParams", __LINE__);
        return 1;
    }
    if (!scZoneFits(bytes, A, kSampleCellRegionBytes) || !scZoneFits(bytes, B, kSampleCellKeyZoneBytes)
        || !scZoneFits(bytes, D, kSampleCellParamBytes))
        return 1;

    // 3. Names: a drive path keeps the entry's own name.
    const std::u16string path = waveMap.Get(s.csoIndex, CWaveMap::kName);
    // A colon as second character marks a drive path. Any other path serves as the name itself.
    s.name = MidStr(path, 2, 1) == u":" ? waveMap.Get(s.csoIndex, CWaveMap::kName2) : path;
    zone.sampleFile = path;
    if (path.empty())
        return 1;

    // 4, 5. Keys, velocities and tuning.
    s.lowKey = ref.keyLow;
    s.highKey = ref.keyHigh;
    s.lowVelocity = ref.velocityLow;
    s.highVelocity = ref.velocityHigh;
    s.rootKey = R2(B + 16);
    // The tuning at D + 20 is centred on 63. A stored 93 gives 30 cents, and with 200 at A + 54
    // the sum is 230: coarse tune 2, fine tune 30. The remainder keeps the sign of the sum, so
    // -230 leaves -30.
    const int32_t cents = static_cast<int16_t>(R2(D + 20) - 63 + R2(A + 54));
    s.coarseTune = FloatToInt(static_cast<float>(cents) * 0.01f);
    s.fineTune = cents % 100;

    // 6. The sample file's loop, the region and the play start.
    if (FileExists(path)) {
        CWAVFileInfo description;
        int32_t type = GetFileTypeCode(path);
        ReadWAVFileInfo(path, description, type);
        // The object's loop count is used only when the sample file itself has a loop, because the
        // loop points further down come from the file.
        if (description.loopCount > 0) {
            s.loopCount = R2(A + 56);
            if (s.loopCount > 0)
                s.loopMode = 2;
        }
        s.loopFlag = ClampInt(s.loopCount, 0, 1);
        if (R4(A + 4) >= 0) {
            // Wrapped to 32 bits like the fields they fill, never overflowing.
            const int64_t start = R4(A + 10);
            // The range is stored relative to the region's start, and the offset in bytes. With
            // start 1000, end 5000 and 1 in the cell's sixth value, the end becomes 4000 and the
            // offset 1000 * 2 * 2 = 4000.
            s.sampleEnd = static_cast<int32_t>(static_cast<uint32_t>(R4(A + 14) - start));
            s.dataOffset = static_cast<int32_t>(
                static_cast<uint64_t>(start * (int64_t { zoneTable[size_t(cell + 5)] } + 1) * 2));
        }
        // The factor is 1/128, so the stored value is a fraction of the play length: 64 with an
        // end of 4000 starts at 2000. It has to follow the assignment of `sampleEnd` above.
        s.sampleStart = FloatToInt(static_cast<float>(R2(B + 14)) * 0.0078125f * static_cast<float>(s.sampleEnd));
        s.loopStart = description.loopStart;
        s.loopEnd = description.loopEnd;
    }
    // 7. No loop, played backwards.
    if (R2(B + 12) == 1) {
        s.loopMode = 7;
        s.loopCount = 0;
    }

    // 8 .. 11. Key tracking, pan, volume, voice mode, bend, velocity.
    zone.keyTracking = R2(D + 24);
    zone.keyTrackingPercent = R2(D + 24) * 100;
    zone.pan = scZonePanel(R2(D + 46));
    // The key zone's level scales the parameter block's volume in 99ths: 99 leaves it about as it
    // is, 0 brings it to 0 and so to -96 dB. The product is looked up once, so the scaling happens
    // on the panel scale and not in decibels.
    const int32_t x = FloatToInt(static_cast<float>(R2(D + 54)) * (static_cast<float>(R2(B + 10)) * 0.01010101f));
    zone.zoneVolume = static_cast<float>(InterpolateTable(kSampleCellVolumeIn, 17, kSampleCellVolumeDb, x));
    zone.monoMode = R2(D + 26);
    zone.bendDown = static_cast<float>(R2(D + 60));
    // The object stores one bend range, used for both directions.
    zone.bendUp = zone.bendDown;
    zone.velToVolume = scZonePanel(R2(D + 62));

    // 12. Amplitude envelope.
    zone.ampAttack = ToTime(R2(D + 112), kSampleCellCode);
    zone.ampDecay = ToTime(R2(D + 114), kSampleCellCode);
    zone.ampSustain = scZonePanel(R2(D + 116));
    zone.ampRelease = ToTime(R2(D + 120), kSampleCellCode);
    zone.ampEnvIntensity = scZonePanel(R2(D + 126));

    // 13. Filter and its envelope.
    const int32_t cutoff = R2(D + 66);
    // A cutoff of 240 or more means no filter, and the other filter fields then keep the model's
    // defaults. Below that the scale is linear: 120 gives 10000.
    if (cutoff > 239) {
        zone.filterOn = 0;
    } else {
        zone.filterOn = 1;
        zone.filterPoles = 2;
        zone.filterCutoff = FloatToInt(static_cast<float>(cutoff) * 83.333336f);
        zone.filterAttack = ToTime(R2(D + 96), kSampleCellCode);
        zone.filterDecay = ToTime(R2(D + 98), kSampleCellCode);
        zone.filterSustain = scZonePanel(R2(D + 100));
        zone.filterRelease = ToTime(R2(D + 104), kSampleCellCode);
        zone.filterEnvIntensity = scZonePanel(R2(D + 110));
    }

    // 14, 15. The two LFOs.
    LfoSettings* lfos[2] = { &zone.lfo1, &zone.lfo2 };
    for (int64_t i = 0; i < 2; ++i) {
        LfoSettings& lfo = *lfos[i];
        // The LFO blocks are 8 bytes each, at D + 140 and D + 148, with four 16-bit fields: rate,
        // depth, flags and waveform.
        const int64_t at = D + 140 + 8 * i;
        lfo.on = 1;
        lfo.frequency = ToLFOTime(R2(at), kSampleCellCode);
        LfoDepth(lfo) = scZonePanel(R2(at + 2));
        // Only bit 1 of the flags counts: 2 and 3 switch the retrigger on, 1 does not.
        lfo.retrigger = (R2(at + 4) >> 1) & 1;
        // The answer can be ignored, because an unknown waveform leaves the model's default in
        // place.
        scZoneWave(R2(at + 6), lfo.waveform);
    }
    return 2;
}

int32_t AddSampleCellSample(CSampler& writer, const ByteArray& bytes, const std::vector<int32_t>& zoneTable,
    const CWaveMap& waveMap, const SampleCellZoneRef& ref)
{
    // On the heap: the model is large (its routing and table arrays).
    auto zone = std::make_unique<CZantrelStruct>();
    // A zone that could not be completed never reaches the writer. Otherwise the writer's own
    // answer is passed on.
    if (GetSampleCellParams(*zone, bytes, zoneTable, waveMap, ref) != 2)
        return 1;
    return writer.AddSample(*zone);
}

} // namespace morvex
