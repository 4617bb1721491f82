// The import library's zone translation of E-mu, Akai, Ensoniq, Roland,
// SampleCell and MPC sources. The first input byte picks the converter (ESi
// voice, EOS voice zone, S3000 or S1000 keygroup zone, .akp zone, Ensoniq
// wave sample, Roland partial, SampleCell rectangle, MPC pad layer); the
// next 12 bytes are four 3-byte
// little-endian positions and the rest is the bank, volume or program the
// positions point into (ESi: preset, mode byte, voice table; EOS: voice,
// zone; S1000/S3000: program, keygroup, sample header; .akp: keygroup;
// Ensoniq: layer, wave sample, patch select; Roland: patch, tone, partial;
// SampleCell: region, key zone, parameter block; MPC: pad, layer; the
// fourth gives the zone
// number, the key run and a multi part's settings, or the keys and the
// SampleCell cell's sample).
// Each converter runs through its entry into a writer that keeps nothing,
// with a wave map whose files do not exist. A first byte from 0xE0 to 0xE7
// picks an NN-XT zone instead: the group table, the zone record and the
// group width (bit 0: 7 or 8) with the sample kind (bit 8: WAV or AIFF).
// 0xE8 to 0xEF: an LM-4 pad line, the bytes after the positions as text
// split at ",". 0xF0 to 0xF7: a Drovane map entry, the first (position 0
// mod 64) bytes the map's header and the rest the entry, in byte order bit
// 0 of position 1 (bit 1 asks for an order that is neither), with the
// driver's key range from position 2.
// First bytes 0xC0 to 0xD7 pick the sampler-software formats: 0xC0 - 0xC7
// a GigaStudio dimension region (bit 0 the version; positions: dimension
// region list, region list, "3ewg" chunk, and the dimensions' types and
// zones from the fourth); 0xC8 - 0xCF a HALion zone record at the first
// position, with a wave map whose stored paths are those of `waves`;
// 0xD0 - 0xD7 an EXS24 parameter chunk (the input's bytes) through the
// parameter-block modulation, the filter on when bit 0 of the fourth is set.
// 0xD8 - 0xDB an EXS24 file's zone through the collecting entry (zone, group
// and sample object positions, the group number from the fourth); 0xDC -
// 0xDF a MachFive keygroup (keygroup, sample reference and performance
// record positions; the first (fourth mod 512) bytes are the performance
// data, the rest the program; bits 9 and 10 the file of a stereo pair).
// 0xF8 - 0xFB a Zorazid kit text (the bytes after the positions, one
// character each) with the cell's and the layer's cursor; 0xFC - 0xFF a
// Kurzweil file with the zone-table cell (sample id, layer, keymap entry and
// layout, keymap flag, program) the positions and the fourth give.
//
// First-byte map: 0x00 - 0xBF (and any byte no range below takes) modulo 9
// ESi, EOS, S3000, S1000, .akp, Ensoniq, Roland, SampleCell, MPC; 0xC0 -
// 0xC7 GigaStudio, 0xC8 - 0xCF HALion, 0xD0 - 0xD7 EXS24 parameters, 0xD8 -
// 0xDB EXS24 zones, 0xDC - 0xDF MachFive; 0xE0 - 0xE7 NN-XT, 0xE8 - 0xEF
// LM-4, 0xF0 - 0xF7 Drovane; 0xF8 - 0xFB Zorazid, 0xFC - 0xFF Kurzweil.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/formats/drovane/drovane_zone.h"
#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/lm4/lm4_zone.h"
#include "sampleimport/formats/nnxt/nnxt_zone.h"
#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/formats/halion/halion_zone.h"
#include "sampleimport/formats/kurzweil/kurzweil_zone.h"
#include "sampleimport/formats/machfive/machfive_zone.h"
#include "sampleimport/formats/zorazid/zorazid_cell.h"
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace morvex;

namespace {

class DiscardingWriter : public CSampler {
public:
    void SetTargetType(const int32_t*) override {}
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, StringVector&) override { return 2; }
    int32_t AddSample(CZantrelStruct&) override { return 2; }
    int32_t WriteFile(const std::u16string&, const std::u16string&, StringVector&) override { return 2; }
    int32_t AddWaveMap(const CWaveMap&) override { return 0; }
    int32_t AddWave(const std::u16string&, const std::u16string&, const std::u16string&) override { return 0; }
    int32_t GetCount() override { return 0; }
    void SetSamplesByIndex(const uint8_t*) override {}
    uint8_t GetSamplesByIndex() override { return 0; }
    void SetSourceFileType(const int32_t*) override {}
    uint8_t SetOptions(const CImportOptions*) override { return 0; }
};

const CWaveMap& waves()
{
    static CWaveMap* map = [] {
        auto* m = new CWaveMap;
        const std::u16string missing = u"/nonexistent/zone.wav";
        for (int32_t i = 0; i < 1000; ++i)
            if (i % 5 != 3)
                m->Set(i, missing, u"ZONE", i, missing);
        return m;
    }();
    return *map;
}

// The SampleCell driver's table of 8 layers x 128 keys x 128 velocities x
// 6 values; the input fills the cell of layer 0, key 0, velocity 0.
std::vector<int32_t>& sampleCellTable()
{
    static std::vector<int32_t>* table = new std::vector<int32_t>(size_t(8) * 128 * 128 * 6, 0);
    return *table;
}

int64_t position(const uint8_t* data, int at)
{
    return int64_t { data[at] } | (int64_t { data[at + 1] } << 8) | (int64_t { data[at + 2] } << 16);
}

// ---- GigaStudio, HALion, EXS24 ----

void fuzzGigaRegion(CSampler& writer, const ByteArray& bytes, uint8_t selector, int64_t p0, int64_t p1, int64_t p2,
    int64_t p3)
{
    static constexpr int32_t kTypes[] = { 11, 64, 130, 132, 133, 134, 135, 137 };
    GigaDimensionRegion region;
    region.version = (selector & 1) != 0 ? 3 : 2;
    region.listPos = p0;
    region.regionPos = p1;
    region.instrumentPos = p2;
    region.zoneInfo.csoIndex = int32_t(p3 % 1000);
    region.zoneInfo.lowKey = 0;
    region.zoneInfo.highKey = 127;
    region.zoneInfo.lowVelocity = 0;
    region.zoneInfo.highVelocity = 127;
    region.zoneInfo.sampleEnd = int32_t(p3 >> 4);
    // Up to nine dimensions, so that the refused count is reached too.
    const int32_t count = int32_t((p3 >> 10) % 10);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bits = 1 + int32_t((p3 >> (i % 8)) & 3);
        region.types.push_back(kTypes[(p3 >> (2 * i)) & 7]);
        region.splitCounts.push_back(1 << bits);
        region.zoneCounts.push_back((1 << bits) + int32_t((p3 >> 20) & 1) - int32_t((p3 >> 21) & 1));
        region.lows.push_back(int32_t((p3 >> i) & 127));
        region.highs.push_back(127);
    }
    region.startTrims.assign(1000, int32_t(p2 & 0xFF));
    AddGigaSample(writer, bytes, region, waves());
}

void fuzzSoftwareZone(CSampler& writer, const ByteArray& bytes, uint8_t selector, int64_t p0, int64_t p1, int64_t p2,
    int64_t p3)
{
    if (selector < 0xC8)
        fuzzGigaRegion(writer, bytes, selector, p0, p1, p2, p3);
    else if (selector < 0xD0)
        AddHALionSample(writer, bytes, waves(), p0 + (p3 & 0xFF));
    else {
        CEXSParams params;
        params.WriteChunk(bytes);
        CZantrelStruct zone;
        zone.filterOn = int32_t(p3 & 1);
        SetEXSMods(zone, params);
    }
}

// ---- EXS24 zones, MachFive, Zorazid, Kurzweil ----

void fuzzEXSZone(CSampler& writer, const ByteArray& bytes, int64_t p0, int64_t p1, int64_t p2, int64_t p3)
{
    const EXSZoneRef ref { int32_t(p0), int32_t(p1), int32_t(p2), int32_t(p3 & 0xFF) };
    ZoneList zones;
    if (CollectEXSSample(zones, bytes, waves(), ref, CEXSParams {}) == 2)
        writer.AddSample(*zones.front());
}

void fuzzMachFive(CSampler& writer, const uint8_t* data, size_t size, int64_t p0, int64_t p1, int64_t p2, int64_t p3)
{
    const size_t perfBytes = std::min(size, size_t(p3 & 0x1FF));
    const ByteArray perf = fuzz::importBytes(data, perfBytes);
    const ByteArray image = fuzz::importBytes(data + perfBytes, size - perfBytes);
    MachFiveZoneRef ref;
    ref.sampleFolder = u"/nonexistent";
    ref.keygroupPos = p0;
    ref.sampleRecordPos = p1;
    ref.perfPos = p2;
    ref.sampleIndex = int32_t((p3 >> 9) & 1);
    ref.sampleCount = 1 + int32_t((p3 >> 10) & 1);
    AddMachFiveSample(writer, image, perf, ref);
}

void fuzzZorazid(CSampler& writer, const uint8_t* data, size_t size, int64_t p0, int64_t p1, int64_t p3)
{
    std::u16string kit;
    kit.reserve(size);
    for (size_t i = 0; i < size; ++i)
        kit += char16_t(data[i]);
    ZorazidLayerRef ref;
    ref.samplePath = u"/nonexistent/zone.wav";
    ref.waveMapIndex = int32_t(p3 & 0x3FF);
    ref.cellNumber = int32_t((p3 >> 10) & 0x3F);
    ref.cellCursor = 1 + int32_t(p0 % int64_t(size + 1));
    ref.layerCursor = 1 + int32_t(p1 % int64_t(size + 1));
    AddZorazidSample(writer, kit, ref);
}

// The Kurzweil driver's zone table; the input fills the cell of layer 0,
// key 0, velocity 0.
KurzweilZoneTable& kurzweilTable()
{
    static KurzweilZoneTable* table = new KurzweilZoneTable;
    return *table;
}

void fuzzKurzweil(CSampler& writer, const ByteArray& bytes, int64_t p0, int64_t p1, int64_t p2, int64_t p3)
{
    KurzweilZoneTable& table = kurzweilTable();
    const int32_t values[6] = { 200 + int32_t(p3 % 800), int32_t(p0), int32_t(p1), int32_t((p3 >> 10) & 31),
        int32_t((p3 >> 15) & 1), int32_t(p2) };
    std::copy(values, values + 6, table.cell(0, 0, 0));
    const KurzweilRectangle rectangle { 0, 0, int32_t((p3 >> 16) & 0x7F), 0, 127 };
    AddKurzweilSample(writer, bytes, table, waves(), rectangle);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    waves();
    kurzweilTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 13)
        return 0;
    const int64_t p0 = position(data, 1), p1 = position(data, 4), p2 = position(data, 7), p3 = position(data, 10);
    const ByteArray bytes = fuzz::importBytes(data + 13, size - 13);
    DiscardingWriter writer;
    if (data[0] >= 0xC0 && data[0] <= 0xD7) {
        fuzzSoftwareZone(writer, bytes, data[0], p0, p1, p2, p3);
        return 0;
    }
    if (data[0] >= 0xD8 && data[0] <= 0xDB) {
        fuzzEXSZone(writer, bytes, p0, p1, p2, p3);
        return 0;
    }
    if (data[0] >= 0xDC && data[0] <= 0xDF) {
        fuzzMachFive(writer, data + 13, size - 13, p0, p1, p2, p3);
        return 0;
    }
    if (data[0] >= 0xF8 && data[0] <= 0xFB) {
        fuzzZorazid(writer, data + 13, size - 13, p0, p1, p3);
        return 0;
    }
    if (data[0] >= 0xFC) {
        fuzzKurzweil(writer, bytes, p0, p1, p2, p3);
        return 0;
    }
    if (data[0] >= 0xE0 && data[0] <= 0xE7) {
        NNXTZoneRef ref;
        ref.groupTablePos = p0;
        ref.zonePos = p1;
        ref.groupRecordSize = (p2 & 1) != 0 ? 8 : 7;
        ref.samplePath = (p2 & 0x100) != 0 ? u"/nonexistent/zone.wav" : u"/nonexistent/zone.aif";
        ref.waveMapIndex = int32_t(p3 & 0xFFF);
        NNXTZoneList zones;
        if (CollectNNXTSample(zones, bytes, ref) == 2)
            writer.AddSample(*zones.front());
        return 0;
    }
    if (data[0] >= 0xE8 && data[0] <= 0xEF) {
        StringVector fields(1);
        for (size_t i = 13; i < size; ++i) {
            if (data[i] == ',')
                fields.emplace_back();
            else
                fields.back() += char16_t(data[i]);
        }
        AddLM4Sample(writer, fields, waves());
        return 0;
    }
    if (data[0] >= 0xF0 && data[0] <= 0xF7) {
        const size_t header = std::min(size - 13, size_t(p0 % 64));
        const ByteArray map = fuzz::importBytes(data + 13, header);
        const ByteArray entry = fuzz::importBytes(data + 13 + header, size - 13 - header);
        DrovaneEntryRef ref;
        ref.mapFolder = u"/nonexistent";
        ref.byteOrder = int32_t(p1 & 3) == 2 ? 2 : int32_t(p1 & 1);
        ref.waveIndex = int32_t(p3 & 0x3FF);
        ref.lowKey = int32_t(p2 & 0x7F);
        ref.highKey = int32_t((p2 >> 8) & 0x7F);
        AddDrovaneMapSample(writer, entry, map, waves(), ref);
        return 0;
    }
    switch (data[0] % 9) {
    case 0: {
        E3BankLayout layout;
        GetE3BankLayout(bytes, layout);
        ESiVoiceRef ref;
        ref.preset = p0;
        ref.groupModePos = p1;
        ref.voiceTableStart = p2;
        ref.voiceIndex = int32_t(p3 & 0xFF);
        ref.keyLowIndex = int32_t((p3 >> 8) % 88);
        ref.keyHighIndex = int32_t(ref.keyLowIndex + (p3 >> 16) % (88 - ref.keyLowIndex));
        ref.first = uint8_t(p3 & 1);
        AddESiSample(writer, bytes, waves(), ref, layout);
        break;
    }
    case 1: {
        EOSZoneRef ref;
        ref.voice = p0;
        ref.zone = p1;
        AddEmuVoiceSample(writer, bytes, waves(), ref);
        break;
    }
    case 2:
    case 3: {
        AkaiZoneRef ref;
        ref.programPos = p0;
        ref.keygroupPos = p1;
        ref.sampleHeaderPos = p2;
        ref.zoneNumber = int32_t(p3 & 3);
        ref.formatCode = data[0] % 9 == 2 ? kAkaiS3000Code : kAkaiS1000Code;
        AddAkaiProgramSample(writer, bytes, ref, waves(), AkaiPartSettings {});
        break;
    }
    case 5: {
        EnsoniqZoneRef ref;
        ref.layerPos = p0;
        ref.wavePos = p1;
        ref.patchSelect = int32_t(p2 % 5) - 1;
        ref.sampleNumber = int32_t(p3 & 0x3FF);
        ref.fileEntry = int32_t((p3 >> 4) & 0x3FF);
        ref.keyLow = int32_t((p3 >> 8) & 0x7F);
        ref.keyHigh = ref.keyLow + int32_t((p3 >> 15) & 0x3F);
        ref.rootKey = int32_t(p3 >> 16) & 0xFF;
        ref.pitch = int32_t(p2 >> 8) - 0x8000;
        AddEnsoniqSample(writer, bytes, waves(), ref);
        break;
    }
    case 8: {
        MPCZoneRef ref;
        ref.singleSample = int32_t(p3 & 1);
        ref.padPos = p0;
        ref.layerPos = p1;
        ref.keyLow = int32_t(p3 >> 8) & 0x7F;
        ref.keyHigh = int32_t(p3 >> 16) & 0x7F;
        AddMPCSample(writer, bytes, waves(), ref);
        break;
    }
    case 7: {
        std::vector<int32_t>& table = sampleCellTable();
        table[0] = int32_t(p0);
        table[1] = int32_t(p1);
        table[4] = int32_t(p3 & 0x7FF) - 24;
        table[5] = int32_t(p3 >> 11);
        SampleCellZoneRef ref;
        ref.keyLow = 0;
        ref.keyHigh = int32_t(p3 >> 16) & 0x7F;
        ref.velocityLow = 0;
        ref.velocityHigh = 0;
        ref.paramPos = p2;
        ref.midiChannel = int32_t(p3 & 15) + 1;
        AddSampleCellSample(writer, bytes, table, waves(), ref);
        break;
    }
    case 6: {
        RolandZoneRef ref;
        ref.patchPos = p0;
        ref.tonePos = p1;
        ref.partialPos = p2;
        ref.keyLowIndex = int32_t(p3 & 0x7F) % 88;
        ref.keyHighIndex = ref.keyLowIndex + int32_t((p3 >> 8) & 0x7F) % (88 - ref.keyLowIndex);
        ref.zoneTuneFlag = uint8_t((p3 >> 16) & 1);
        ref.midiChannel = int32_t((p3 >> 17) & 15);
        AddRolandSample(writer, bytes, waves(), ref);
        break;
    }
    default: {
        AkaiZoneRef ref;
        ref.keygroupPos = p1;
        ref.zoneNumber = int32_t(p3 & 3);
        ref.formatCode = kAkaiProgramFileCode;
        AkaiPartSettings part;
        part.isPart = int32_t((p3 >> 2) & 1);
        part.transpose = int32_t((p3 >> 8) & 0x3F) - 32;
        part.keyLow = int32_t((p3 >> 16) & 0x7F);
        part.keyHigh = 127;
        part.level = int32_t(p2 & 0x7F);
        part.panOffset = int32_t((p2 >> 8) & 0xFF) - 128;
        AddAkaiProgramSample(writer, bytes, ref, waves(), part);
        break;
    }
    }
    return 0;
}
