#pragma once
// CZantrelStruct: the target model of one zone and of the group that holds
// it. A conversion creates one on the heap, fills it from the source
// instrument, calls Finalize once it is complete and hands it to the
// writer, which reads it and keeps nothing of it. Everything the writer
// needs about a zone, its sample, its group and the instrument-level
// defaults travels in this one record.
//
// Capacities are fixed: 100 routings, 32 controller entries, 128 values per
// velocity table, 3 envelopes and 3 bands. What would pass them (a 101st
// routing, a 33rd controller entry, more than 128 table values) is dropped
// and reported to AssertFailed (source "ZantrelStruct").
//
// Members marked "not written" are carried for the converters; the writer
// never reads them.
//
// Threads: one thread at a time (the conversion's).

#include "sampleimport/writer/eq_band.h"
#include "sampleimport/writer/flex_envelope.h"
#include "sampleimport/writer/mod_routing.h"
#include "sampleimport/writer/wav_file_info.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// One LFO of the target model (lfo1, lfo2, lfo3: the modulation sources 7,
// 8 and 26).
struct LfoSettings {
    explicit LfoSettings(float defaultFrequency = 3.0f) : frequency(defaultFrequency) {}

    // 1: the source defines this LFO.
    uint8_t on = 0;
    // Hz, when not tempo-synced.
    float frequency;
    // Seconds.
    float delay = 0.0f;
    // Seconds; not written.
    float fadeIn = 0.0f;
    // Not written (extra2 is not copied either).
    int32_t extra1 = 0;
    int32_t extra2 = 0;
    int32_t extra3 = 0;
    // Index into the writer's waveform table: 0 sine, 1 triangle, 2 saw, ...
    int32_t waveform = 1;
    // Non-zero: restarts on each note.
    int32_t retrigger = 1;
    int32_t extra4 = 0;
    int32_t extra5 = 0;
    // 1: the rate is syncNoteValue instead of frequency.
    uint8_t tempoSync = 0;
    // Not written.
    int32_t syncNumerator = 4;
    // 1 whole, 2 half, 4 quarter, 8, 16, 32, 64, 256.
    int32_t syncNoteValue = 4;
    // 1: triplet.
    uint8_t syncTriplet = 0;
};

class CZantrelStruct {
public:
    static constexpr int kMaxMods = 100;
    static constexpr int kListSlots = 32;
    static constexpr int kVelocityTableSize = 128;
    static constexpr int kEnvelopes = 3;
    static constexpr int kBands = 3;
    // flexEnv indexes.
    static constexpr int kPitchEnv = 0;
    static constexpr int kFilterEnv = 1;
    static constexpr int kVolumeEnv = 2;

    CZantrelStruct();
    CZantrelStruct(const CZantrelStruct&) = default;
    CZantrelStruct& operator=(const CZantrelStruct&) = default;
    virtual ~CZantrelStruct() = default;

    // Prepares a filled record for writing, once: repairs the loop, drops
    // flexible envelopes that are plain AHDSR shapes, cuts the amplitude and
    // filter envelope times to whole milliseconds and compacts the
    // controller lists.
    void Finalize();
    // Adds a routing, folding velocity→volume, velocity→cutoff and
    // bend→pitch into their plain values and merging it with a held routing
    // of the same source, target and source2.
    void MergeMod(CMod routing);

    // flexEnv[index] (0 pitch, 1 filter, 2 volume); another index is
    // reported and changes nothing (GetFlexEnv: the first envelope).
    void SetEnvelope(const CEnv& env, int32_t index);
    CEnv* GetFlexEnv(int32_t index);
    // Band `index`; SetEQ also sets eqOn[index] to whether both the gain
    // and the bandwidth are non-zero.
    C_EQ GetEQ(int32_t index) const;
    void SetEQ(const C_EQ& band, int32_t index);
    void SetEqBand(const C_EQ& band, int32_t index) { SetEQ(band, index); }
    uint8_t GetEQOn(int32_t index) const;
    void SetEQOn(int32_t index, uint8_t flag);
    void SetEqBandOn(int32_t index, uint8_t flag) { SetEQOn(index, flag); }

    // The triple into slot ctlCount (and, as the first, into ctlNumber,
    // ctlLow, ctlHigh); then ctlCount + 1.
    void AddListEntry(int32_t number, int32_t low, int32_t high);
    // The entries whose number is above 0, in order, from slot 0; ctlCount
    // is their count and the slots after them are 0. ctlNumber, ctlLow and
    // ctlHigh stay. Lists of different lengths count as long as the shortest.
    void SetLists(const std::vector<int32_t>& numbers, const std::vector<int32_t>& lows,
                  const std::vector<int32_t>& highs);
    // The first ctlCount entries (empty lists when ctlCount is 0).
    void GetLists(std::vector<int32_t>& numbers, std::vector<int32_t>& lows, std::vector<int32_t>& highs) const;
    // Equal counts, and every in-use triple of this record among the
    // in-use triples of `other` (at any position).
    bool ListsEqual(const CZantrelStruct& other) const;
    bool HasSameConditions(const CZantrelStruct& other) const { return ListsEqual(other); }

    // count = modCount; the in-use routings copied into `out`.
    void CopyModsTo(CMod* out, int32_t& count) const;
    // Copies of the 128-value velocity tables.
    void GetVelVolumeTable(std::vector<double>& values) const;
    void GetVelFilterTable(std::vector<double>& values) const;
    // Marks the table in use, sets the velocity intensity to 90 and copies
    // the first n values (at most 128; more are dropped and reported).
    void SetVelVolumeTable(const double* values, int32_t n);
    void SetVelFilterTable(const double* values, int32_t n);

    // Whether flexEnv[index] is a plain AHDSR shape: its last point is the
    // one after the loop point and every point before the loop point has a
    // level and a time of 0 or less. A loop point beyond the points that
    // GetPoints gives means not simple.
    bool IsSimpleFlexEnv(int32_t index) const;

    // Channel pressure (3) routings become polyphonic pressure (16); the
    // other way round; or every pressure routing is taken out of use
    // (source and target 0).
    void MonoToPolyPressure();
    void PolyToMonoPressure();
    void DropPressureMods();
    void PolyPressureFromChannel() { MonoToPolyPressure(); }
    void DropPressureRoutings() { DropPressureMods(); }

    // One step of 100 cents from the fine to the coarse tune when the fine
    // tune is below -50 or above +50.
    void NormalizeFineTune();
    void NormalizeTune() { NormalizeFineTune(); }

    // The first in-use routing with that source / target / both; without
    // one, a report and the first slot of mods.
    CMod* GetModFromSrc(int32_t sourceCode);
    CMod* GetModFromDest(int32_t targetCode);
    CMod* GetModFromBoth(int32_t sourceCode, int32_t targetCode);

    // The group's start conditions as text: "KSW: <note>; ", "CTL: n lo hi; "
    // per controller entry, "BEND: lo hi; ", "RR: n; ", "RT; ".
    std::u16string BuildGroupName() const;

    // ---- Header and sample ----
    // In-use entries of mods (0..100).
    int32_t modCount = 0;
    CWAVFileInfo sample;
    // Crossfade widths at the four edges of the key/velocity rectangle.
    int32_t fadeLowVelo = 0;
    int32_t fadeHighVelo = 0;
    int32_t fadeLowKey = 0;
    int32_t fadeHighKey = 0;
    // Loop crossfade in frames; -3 = not given.
    int32_t xfadeLength = -3;
    // Full path of the zone's sample file; empty = nothing to write.
    std::u16string sampleFile;
    uint8_t importMark = 0;
    int32_t spareA = 0;

    // ---- Instrument-level values ----
    int32_t progLowKey = 0;
    int32_t progHighKey = 127;
    int32_t progLowVelocity = 0;
    int32_t progHighVelocity = 127;
    // dB; added to the writer's default of -6 dB, or replacing it when
    // volumeAbsolute is 1.
    int32_t volumeDb = 0;
    // -127 (left) .. 127 (right).
    int32_t progPan = 0;
    int32_t progTune = 0;
    // Polyphony of the group's voice group.
    int32_t maxVoices = 32;
    uint8_t volumeAbsolute = 0;
    // -1 = not set.
    int32_t midiChannel = -1;
    int32_t progSpare = 0;
    int32_t progOutput = 0;

    // ---- Zone and group values ----
    // dB; the writer clamps it to -36..12.
    float zoneVolume = 0.0f;
    int32_t pan = 0;
    int32_t levelSpare = 0;
    int32_t keyTracking = 1;
    int32_t keyTrackingPercent = 100;
    int32_t reverse = 0;
    uint8_t releaseTrigger = 0;
    uint8_t releaseTriggerAlt = 0;
    int32_t releaseTriggerTime = 350;
    int32_t spareB = 0;
    int32_t spareC = 0;
    // Round-robin / random position, 1-based; 0 = none.
    int32_t cycleClass = 0;
    // 0 round robin, 1 random, 2 none.
    int32_t cycleMode = 0;
    int32_t spareD = 0;
    // keySwitchHigh 0 = no key switch.
    int32_t keySwitchLow = 0;
    int32_t keySwitchHigh = 0;
    // First controller entry: number (0 = none), lowest and highest value.
    int32_t ctlNumber = 0;
    int32_t ctlLow = 0;
    int32_t ctlHigh = 127;
    int32_t spareE = 0;
    // In-use entries of the controller lists.
    int32_t ctlCount = 0;
    uint8_t bendCriterion = 0;
    int32_t bendLow = -128;
    int32_t bendHigh = 127;
    uint8_t spareF = 0;
    int32_t spareG = 0;
    int32_t spareH = 127;
    uint8_t spareI = 0;
    int32_t oneShot = 0;
    // >= 1 one voice; 2 also no filter-envelope retrigger.
    int32_t monoMode = 0;
    int32_t sourceModeCode = 0;
    int32_t exclusiveClass = -1;
    // 1-based voice group; 0 = automatic.
    int32_t voiceGroup = 0;
    int32_t spareJ = -1;
    float spareTime = 0.0f;
    uint8_t paramsApplied = 0;

    // ---- Amplitude envelope (seconds, levels 0..127) ----
    int32_t ampEnvOn = 1;
    int32_t ampEnvIntensity = 127;
    float ampDelay = 0.0f;
    int32_t ampStartLevel = 0;
    float ampAttack = 0.0f;
    float ampHold = 0.0f;
    float ampDecay = 0.5f;
    int32_t ampSustain = 127;
    float ampRelease = 0.3f;
    int32_t ampRetrigger = 1;
    // -127..127.
    int32_t velToVolume = 50;
    // 1: flexEnv[2] instead of the AHDSR values.
    int32_t ampFlex = 0;
    int32_t velVolumeUseTable = 0;
    int32_t spareK = 0;
    int32_t spareL = 0;
    int32_t spareM = 0;

    // ---- Filter ----
    // Hz.
    int32_t filterCutoff = 20000;
    int32_t filterResonance = 0;
    int32_t filterPoles = 2;
    // 0 low-pass, 1 high-pass, 2 band-pass, 3 band-reject.
    int32_t filterType = 0;
    int32_t filterOn = 0;
    int32_t filter2Cutoff = 20000;
    int32_t filter2Resonance = 0;
    int32_t filter2Poles = 2;
    int32_t filter2Type = 0;
    int32_t filter2On = 0;
    int32_t spareN = 0;

    // ---- Filter envelope ----
    int32_t filterEnvOn = 0;
    int32_t filterEnvIntensity = 127;
    float filterDelay = 0.0f;
    int32_t filterStartLevel = 0;
    float filterAttack = 0.0f;
    float filterHold = 0.0f;
    float filterDecay = 0.5f;
    int32_t filterSustain = 127;
    float filterRelease = 2.0f;
    int32_t filterRetrigger = 1;
    // 1: flexEnv[1].
    int32_t filterFlex = 0;
    // -127..127.
    int32_t velToFilter = 0;
    uint8_t velFilterUseTable = 0;
    int32_t spareO = 0;
    int32_t spareP = 0;

    // ---- Pitch envelope ----
    int32_t pitchEnvOn = 0;
    int32_t pitchEnvIntensity = 0;
    float pitchDelay = 0.0f;
    int32_t pitchStartLevel = 0;
    float pitchAttack = 0.0f;
    float pitchHold = 0.0f;
    float pitchDecay = 0.0f;
    int32_t pitchSustain = 0;
    float pitchRelease = 0.0f;
    int32_t pitchRetrigger = 1;
    // 1: flexEnv[0].
    int32_t pitchFlex = 0;
    int32_t spareQ = 0;

    // ---- LFOs: pitch, amplitude and filter LFO of the source ----
    LfoSettings lfo1{ 5.0f };
    LfoSettings lfo2{ 3.0f };
    LfoSettings lfo3{ 3.0f };

    // ---- Pitch wheel, glide, slices, group identity ----
    // Semitones.
    float bendUp = 2.0f;
    float bendDown = 2.0f;
    // Seconds.
    float glideTime = 0.0f;
    uint8_t glideOn = 0;
    int32_t glideMode = 0;
    uint8_t sliceMode = 0;
    std::u16string sliceText;
    // Only the sixth is read (non-zero: one extra effect kind is used).
    std::array<int32_t, 11> beatValues{};
    // Beats per minute.
    float sliceTempo = 120.0f;
    int32_t spareR = 0;
    int32_t spareS = 0;
    int32_t meterNumerator = 4;
    int32_t meterDenominator = 4;
    int32_t groupOutput = 0;
    // 0-based; negative = a new group after the last one.
    int32_t groupIndex = -1;
    int32_t spareT = -1;
    std::u16string groupName;
    int32_t groupVolumeGiven = 0;
    double groupVolumeDb = 0.0;
    int32_t spareU = 0;
    int32_t spareV = 0;
    double zoneVolumeDb = 0.0;
    int32_t spareW = 0;
    int32_t spareX = 0;
    double spareDouble = 0.0;
    std::array<int32_t, 5> spareY{};
    int32_t spareZ = 0;

    // ---- Tables, companions and lists ----
    std::array<double, kVelocityTableSize> velVolumeTable{};
    std::array<double, kVelocityTableSize> velFilterTable{};
    // 0 pitch, 1 filter cutoff, 2 volume.
    std::array<CEnv, kEnvelopes> flexEnv{};
    std::array<C_EQ, kBands> eq{};
    // The first modCount are in use.
    std::array<CMod, kMaxMods> mods{};
    std::array<uint8_t, kBands> eqOn{};
    // Controller number, lowest and highest value of each start condition.
    std::vector<int32_t> ctlNumbers;
    std::vector<int32_t> ctlLows;
    std::vector<int32_t> ctlHighs;

private:
    void compactLists();
    CMod* findMod(bool bySource, int32_t sourceCode, bool byTarget, int32_t targetCode);
};

// Copies a template record into `to`. `to` keeps its own voiceGroup,
// spareJ, second filter and spareN, each LFO's extra2, sliceText,
// groupOutput, groupIndex, spareT, groupName, group volume values and
// spares (groupVolumeGiven .. spareY), eqOn, and the sample's csoIndex
// values. The controller lists go through SetLists; routings through
// CMod::Assign, so each keeps its second amount and extraValue.
void CopyZantrelStruct(CZantrelStruct& to, const CZantrelStruct& from);

} // namespace morvex
