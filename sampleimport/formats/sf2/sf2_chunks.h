#pragma once
// SoundFont 2 bank reader: the "pdta" records of a bank image (the bank
// without its sample data, LoadFileSoundFont), the sample headers, and the
// resolution of a zone's generators into the 59 effective values.
//
// Positions are byte offsets in the image. Every index the file holds
// (preset, bag, generator, instrument, sample) is checked against its chunk:
// what lies outside reads as nothing, never as bytes of another chunk or of
// memory past the image.
//
// Generator resolution follows the SoundFont 2.04 rules: an instrument zone
// starts from the defaults, takes its instrument's global zone and then its
// own values (each replacing the one before); a preset's global zone and
// then its own zone give offsets (the local one replacing the global one)
// that are added to the instrument's values. Generators the standard does
// not allow at preset level (the sample offsets 0 to 4, 12, 45 to 47, 50,
// sampleModes, exclusiveClass, overridingRootKey, the ranges and the links
// 41 and 53), unused and reserved generators, and operators above 58 (all 16
// bits compared) are ignored. The sum is clamped to the generator's range
// when it has both limits and is not -1 (the "not set" value of 46, 47, 58)
// nor exclusiveClass 0 (no class).
//
// Threads: stateless functions over the caller's image.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <array>
#include <cstdint>

namespace morvex {

inline constexpr int32_t kSoundFontGeneratorCount = 59;
using SoundFontGenerators = std::array<int32_t, kSoundFontGeneratorCount>;

// Generator operators the readers test.
inline constexpr int32_t kGenKeyRange = 43;
inline constexpr int32_t kGenVelRange = 44;
inline constexpr int32_t kGenInstrument = 41;
inline constexpr int32_t kGenSampleId = 53;
inline constexpr int32_t kGenSampleModes = 54;

// Record sizes of the standard.
inline constexpr int32_t kPresetHeaderSize = 38;
inline constexpr int32_t kInstrumentHeaderSize = 22;
inline constexpr int32_t kSampleHeaderSize = 46;
inline constexpr int32_t kBagSize = 4;
inline constexpr int32_t kGeneratorSize = 4;

// Sample type bit of samples that live in a sound ROM: their start and end
// address ROM, not "smpl".
inline constexpr int32_t kSampleTypeRom = 0x8000;

// Default, minimum and maximum of each generator; a limit absent from the
// standard's table is `kNoLimit`.
inline constexpr int32_t kNoLimit = INT32_MIN;
struct SoundFontGeneratorRange {
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
};
const std::array<SoundFontGeneratorRange, kSoundFontGeneratorCount>& SoundFontGeneratorTable();

// One zone's generator list: position of its first record and its length
// in bytes (0 when it has none).
struct SoundFontZoneSpan {
    int64_t position = 0;
    int32_t bytes = 0;
};

// The chunks of one bank image and the records that lie wholly inside the
// image. Counts include the terminal record.
class SoundFontBank {
public:
    // Finds "phdr", "pbag", "pgen", "inst", "ibag", "igen" and "shdr" (FindTag
    // from 12). valid() is false when one is missing.
    explicit SoundFontBank(const ByteArray& image);

    bool valid() const { return valid_; }
    const ByteArray& image() const { return image_; }

    // Positions of the chunk ids.
    int64_t phdr() const { return phdr_; }
    int64_t pbag() const { return pbag_; }
    int64_t pgen() const { return pgen_; }
    int64_t inst() const { return inst_; }
    int64_t ibag() const { return ibag_; }
    int64_t igen() const { return igen_; }
    int64_t shdr() const { return shdr_; }

    // Presets, instruments and samples before the terminal record.
    int32_t presetCount() const { return presetRecords_ > 0 ? presetRecords_ - 1 : 0; }
    int32_t instrumentCount() const { return instrumentRecords_ > 0 ? instrumentRecords_ - 1 : 0; }
    int32_t sampleCount() const { return sampleRecords_ > 0 ? sampleRecords_ - 1 : 0; }

    int64_t presetRecord(int32_t index) const { return phdr_ + 8 + int64_t(kPresetHeaderSize) * index; }
    int64_t instrumentRecord(int32_t index) const { return inst_ + 8 + int64_t(kInstrumentHeaderSize) * index; }
    int64_t sampleRecord(int32_t index) const { return shdr_ + 8 + int64_t(kSampleHeaderSize) * index; }

    // The bags of preset / instrument `index` as [first, end): from its bag
    // index to the next header's, cut to the bags that have a successor
    // (whose generator index ends their list). Empty for an index outside
    // the chunk or indexes that run backwards.
    void presetBags(int32_t index, int32_t& first, int32_t& end) const;
    void instrumentBags(int32_t index, int32_t& first, int32_t& end) const;
    // The generator list of one bag, cut to the generator chunk.
    SoundFontZoneSpan presetZone(int32_t bag) const;
    SoundFontZoneSpan instrumentZone(int32_t bag) const;

    // Operator (all 16 bits) and amount of the generator record at `position`.
    int32_t generatorOperator(int64_t position) const;
    int32_t generatorAmount(int64_t position) const;
    // The sample type of sample `index` (signed 16-bit); 0 outside the chunk.
    int32_t sampleType(int32_t index) const;

    // Whether the file ends inside one of the chunks: some chunk states more
    // bytes than the image holds after it.
    bool cutShort() const { return cutShort_; }
    // Whether preset `index` needs a record that the end of a file cut short
    // took away (one of its bags or generators, an instrument it names or
    // one of that instrument's bags, generators or samples): converted, it
    // would lack zones. False for a whole file and for an index outside the
    // chunk.
    bool presetLosesRecords(int32_t index) const;

private:
    void bags(int64_t headers, int32_t headerSize, int32_t bagOffset, int32_t records, int64_t bagChunk,
              int32_t bagRecords, int32_t index, int32_t& first, int32_t& end) const;
    SoundFontZoneSpan zone(int64_t bagChunk, int32_t bagRecords, int64_t genChunk, int32_t genRecords,
                           int32_t bag) const;
    bool instrumentLosesRecords(int32_t index) const;

    const ByteArray& image_;
    bool valid_ = false;
    bool cutShort_ = false;
    int64_t phdr_ = 0, pbag_ = 0, pgen_ = 0, inst_ = 0, ibag_ = 0, igen_ = 0, shdr_ = 0;
    int32_t presetRecords_ = 0, presetBagRecords_ = 0, presetGenRecords_ = 0;
    int32_t instrumentRecords_ = 0, instrumentBagRecords_ = 0, instrumentGenRecords_ = 0;
    int32_t sampleRecords_ = 0;
};

// Name, rate, root key, pitch correction (fineTune), channels (2 for a type
// above 1 as a signed value, else 1) and the points relative to the sample's
// start (start 0, end = length, clamped loop) of sample `index`. False, and
// `info` untouched, for an index outside the chunk.
bool GetSoundFontSampleInfo(const ByteArray& image, int32_t index, CWAVFileInfo& info);
inline bool GetSoundFontSampleHeader(const ByteArray& image, int32_t index, CWAVFileInfo& info)
{
    return GetSoundFontSampleInfo(image, index, info);
}
// The absolute start, end, loop start and loop end (end of loop - 1) of the
// record at `record`, the loop points clamped into [start, end - 1].
void GetSoundFontLoopPoints(const ByteArray& image, int64_t record, CWAVFileInfo& info);
inline void ReadSoundFontSampleInfo(const ByteArray& image, int64_t record, CWAVFileInfo& info)
{
    GetSoundFontLoopPoints(image, record, info);
}
// The four address offsets of resolved generators: fine + 32768 × coarse
// (0 + 4, 1 + 12, 2 + 45, 3 + 50) into sampleStart, sampleEnd, loopStart,
// loopEnd.
void GetSoundFontAddressOffsets(const SoundFontGenerators& generators, CWAVFileInfo& info);
inline void GetSoundFontSampleOffsets(const SoundFontGenerators& generators, CWAVFileInfo& info)
{
    GetSoundFontAddressOffsets(generators, info);
}

// The global zone of the instrument / preset that owns the zone whose
// generator list starts at `position`: the position of its generators and
// their length in `length`; 0 when the owner's first zone is an ordinary
// one (its last generator is sampleID / instrument), has no generators, or
// no zone starts there.
int64_t FindInstrumentGlobalZone(const SoundFontBank& bank, int64_t position, int32_t& length);
int64_t FindPresetGlobalZone(const SoundFontBank& bank, int64_t position, int32_t& length);

// The effective generators of one cell of the zone table: `cell` holds its
// six values (0 preset zone position, 1 instrument zone position, 4 and 5
// the instrument and preset zone lengths; a position of 0 or less is no
// zone).
void GetSoundFontGenerators(const SoundFontBank& bank, const int32_t* cell, SoundFontGenerators& generators);

} // namespace morvex
