#pragma once
// CZantrel: the writer of the program's own instrument format, the one
// implementation of CSampler. It builds the whole document as UTF-16 text in
// memory and touches the disk only in WriteFile, which stores one program as
// an instrument file (".zqi") or several as a bank (".zqm"), optionally
// wrapped into a monolith. It never replaces a file: a name already taken in
// the folder is numbered (" 1", " 2", ...).
//
// The members are public: the zone, group and program writers of this
// folder fill them, and tests read them back. Setup puts every per-document
// member to its default; the wave map, samplesByIndex and sourceFileType
// last for the writer's lifetime.
//
// Threads: one thread at a time (see CSampler).

#include "sampleimport/writer/flex_envelope.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/text_buffer.h"
#include "sampleimport/writer/wave_map.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace morvex {

class CZantrel : public CSampler {
public:
    // Number of voice-group slots and of merge checksums.
    static constexpr int32_t kVoiceGroupSlots = 128;
    static constexpr int32_t kGroupChecksumCapacity = 10000;
    // The program's group limit: explicit group indexes from here on are
    // refused.
    static constexpr int32_t kMaxGroups = 4096;
    // The target file-type codes of an instrument and a bank file.
    static constexpr int32_t kTypeInstrument = 271;
    static constexpr int32_t kTypeBank = 272;

    CZantrel();
    ~CZantrel() override = default;
    CZantrel(const CZantrel&) = delete;
    CZantrel& operator=(const CZantrel&) = delete;

    // Every per-document member to its default, then the three settings of
    // "morvex.ini": "Zantrel2" (logged only), "XFadeAmt" (crossfadeLength:
    // "max" in any case -2, else the number truncated; absent -1) and
    // "WriteMonolith" (exactly "yes", "true" or "1"). A value equal to the
    // not-there sentinel counts as absent.
    void Setup();

    void SetTargetType(const int32_t* targetType) override;
    int32_t AddParameters(const std::u16string& folder, const std::u16string& programName, int32_t writeNow,
                          StringVector& results) override;
    int32_t AddSample(CZantrelStruct& zone) override;
    int32_t WriteFile(const std::u16string& folder, const std::u16string& name, StringVector& results) override;
    int32_t AddWaveMap(const CWaveMap& map) override;
    int32_t AddWave(const std::u16string& name, const std::u16string& name2,
                    const std::u16string& path = std::u16string()) override;
    int32_t GetCount() override { return countValue; }
    void SetSamplesByIndex(const uint8_t* value) override;
    uint8_t GetSamplesByIndex() override { return samplesByIndex; }
    void SetSourceFileType(const int32_t* sourceType) override;
    uint8_t SetOptions(const CImportOptions* options) override;

    // The opening tag and parameter block of program `program`'s container
    // (container_sections.cpp); "outputMask" holds maxGroupOutput rounded up
    // to even in its upper 16 bits.
    CTextBuffer CreateContainerHeader(int32_t program) const;

    // The group writer: appends the group element of `zone` to groupTexts
    // (or stores it at the zone's explicit groupIndex, which the caller has
    // made room for). `residualCents` is the tune the zone could not hold;
    // the group carries it. The zone's routings, one-shot envelope and
    // bendDown may be changed on the way (see group_modulators.h).
    void AddGroup(CZantrelStruct& zone, int32_t residualCents);
    // The modulator contents of envelope_writer.h with this writer's curve
    // shapes.
    void AddEnvelope(CTextBuffer& buffer, const CEnv& envelope, int32_t role) const;
    void AddLFOFrequency(CTextBuffer& buffer, const CZantrelStruct& zone, int32_t selector) const;

    // The number of samples in the wave map.
    int32_t GetWaveCount() const { return waveMap.GetLen(); }

    // --- Document state (in this order, with Setup's defaults) ---
    std::vector<CTextBuffer> groupTexts;
    std::vector<CTextBuffer> zoneTexts;
    std::vector<CTextBuffer> programTexts;
    StringVector programNames;
    std::vector<int32_t> programMidiChannels; // 1-based, 0 = none
    std::vector<int32_t> programOutputs;
    // The zones and groups of the closed programs, which the file's header
    // carries for the browser.
    int32_t documentZoneCount = 0;
    int32_t documentGroupCount = 0;
    // The sample data bytes of the closed programs, each file counted once
    // per program, and the files the open program has counted so far.
    int64_t documentSampleBytes = 0;
    int64_t programSampleBytes = 0;
    std::set<std::u16string> programSampleFiles;
    std::vector<int32_t> groupChecksums = std::vector<int32_t>(kGroupChecksumCapacity, 0);
    int32_t groupChecksumCount = 0;
    int32_t lastProgramIndex = -1;
    std::array<std::u16string, 15> loopModeNames;
    std::array<std::u16string, 15> lfoWaveNames;
    uint8_t writeAllModulators = 0;
    uint8_t preferStreaming = 1;
    int32_t programVolume = 0; // dB
    double programPan = 0;     // -1 .. 1
    double programTune = 0;
    int32_t programOutput = -1;
    int32_t programLowVelocity = 1;
    int32_t programHighVelocity = 127;
    int32_t programLowKey = 0;
    int32_t programHighKey = 127;
    int32_t programMaxVoices = 32;
    int32_t programMidiChannel = -1; // 0-based; -1 not yet set
    std::u16string registryCompany;
    std::u16string registrySection;
    int32_t volumeOffset = -6; // dB
    int32_t formatGeneration = 3;
    int32_t formatRevision = 2;
    std::vector<int32_t> voiceGroupMaxVoices;
    std::vector<int32_t> voiceGroupExclusive;
    std::bitset<kVoiceGroupSlots> voiceGroupUsed;
    CTextBuffer voiceGroupText;
    double attackCurve = 0.8;
    double decayCurve = 0.4;
    double releaseCurve = 0.3;
    uint8_t nameGroupsByVelocity = 1;
    CWaveMap waveMap;
    int32_t countValue = 0;
    int32_t effectMask = 0;
    uint8_t needsSamplerMode = 0;
    uint8_t alternateLoopMode = 0;
    int32_t samplerModeChecks = 2;
    uint8_t samplesByIndex = 0;
    int32_t sourceFileType = 0;
    std::vector<uint8_t> groupWritten;
    int32_t crossfadeLength = -1; // -1 from the zone, -2 from the loop start, else this length
    uint8_t writeMonolith = 0;
    int32_t tuneRange = 3600; // cents
    uint8_t outputsRouted = 1;
    int32_t routingSetting = 16;
    int32_t outputIndexBase = 0;
    int32_t maxGroupOutput = -1;

private:
    // The slots' bodies (zone_writer.cpp, program_writer.cpp).
    int32_t addSample(CZantrelStruct& zone);
    int32_t addParameters(const std::u16string& folder, const std::u16string& programName, int32_t writeNow,
                          StringVector& results);
    // The voice-group slot of a group with `voices` voices and the zone's
    // voiceGroup (1-based; 0 automatic), writing the voice group the first
    // time a slot is taken; -1 when no slot can be given (a number past the
    // table, or every slot taken by other voice counts).
    int32_t allocateVoiceGroup(int32_t voices, int32_t requested);
    // The values a closed program leaves behind: checksums, volume, pan,
    // tune, output and MIDI channel.
    void resetProgramValues();
    // WriteFile's work: 2 stored, 1 nothing stored.
    int32_t storeDocument(const std::u16string& folder, const std::u16string& name, StringVector& results);
    // Sets "midiChannel_slot<slot>" of the bank's multi sections to the
    // program's channel; unchanged when that pair is not in the text.
    void setSlotMidiChannel(CTextBuffer& sections, int32_t slot) const;
};

// The gain of a level in dB, clamped to lowest..highest first: 2.71828 to
// the power ln 2 * dB / 6 in single precision, as the program computes it
// (0 dB 1.000000, -6 dB 0.500000, 12 dB 3.999996).
double DecibelGain(double decibels, double lowest, double highest);

// A program name as a file name: SanitizeFileName, then every character
// whose low byte is 128 or more becomes "_".
std::u16string FileSafeProgramName(const std::u16string& name);

} // namespace morvex
