#pragma once
// One voice of an Emulator III, E3X or ESi-32 preset as one zone of the
// target model: its sample, keys, velocities, crossfade, tuning, loop,
// volume, pan, envelopes, filter and LFO (GetESiParams), and the voice's and
// the preset's modulation (SetESiMods). AddESiSample runs the converter on
// a fresh model and hands it to the writer.
//
// The bank bytes are an EFE image (e3_bank.h), little-endian. A voice
// record is 48 bytes at V = voice table start + 48 x voice index; preset
// byte n is the byte at P + n. The preset driver passes the position G of
// the voice group's mode byte (bits 0-2 layer mode, bit 3 the lower voice),
// the run of key indexes (0 is MIDI key 21), the velocity range it worked
// out, and `first` (1 for the group's first voice, 0 for the second).
//
// Records that do not fit in the bytes give 1 and no zone.
//
// Threads: the calling conversion's thread.

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kESiVoiceBytes = 48;
// Preset bytes the converter and the modulation read (0 .. 43).
inline constexpr int32_t kESiPresetBytesRead = 44;

// The source code of an E-mu realtime-controller number: 1 pitch bend (4),
// 2 modulation wheel (2), 3 channel pressure (3), 4 controller 4 (260), 7
// and 8 the sources 18 and 19; any other number 0 (no routing).
int32_t EmuControllerSource(int32_t number);

// Adds the modulation of the voice at `voice` of the preset at `preset` to
// `zone`: the preset's velocity-to-pitch-envelope amount, its controller
// crossfade (only when the low three bits of the byte at `modePos` are 4;
// `secondLayer` non-zero fades the other way), the auxiliary envelope
// routing, the velocity sensitivities, the voice LFO (a zone LFO per target,
// through AssignLFO), key tracking of the filter and the preset's realtime
// controller rows. The caller has set the filter cutoff, the zone volume
// and LFO 1 and cleared the three LFOs' in-use bytes. Returns 2.
int32_t SetESiMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t preset, int64_t modePos, int64_t voice,
    uint8_t secondLayer);

// What the preset driver passes for one voice.
struct ESiVoiceRef {
    int64_t preset = 0;
    int64_t groupModePos = 0;
    int64_t voiceTableStart = 0;
    int32_t voiceIndex = 0;
    int32_t keyLowIndex = 0;
    int32_t keyHighIndex = 0;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
    uint8_t first = 1;
};

// Fills `zone` from the voice. 2 when filled; 1 when the wave map has no
// non-empty entry at the voice's sample number (none among the indexes 0 ..
// 999, or a voice without a sample) or a record does not fit in the bytes.
// The zone's wave-map index is the entry's ordinal among the non-empty
// entries.
int32_t GetESiParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, const ESiVoiceRef& voice,
    const E3BankLayout& bank);
inline int32_t GetESiPresetParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const ESiVoiceRef& voice, const E3BankLayout& bank)
{
    return GetESiParams(zone, bytes, waveMap, voice, bank);
}

// GetESiParams on a fresh model handed to `writer`: the writer's answer
// when the converter gave 2, else 1 (the writer is not called).
int32_t AddESiSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const ESiVoiceRef& voice,
    const E3BankLayout& bank);
inline int32_t ConvertESiZone(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap,
    const ESiVoiceRef& voice, const E3BankLayout& bank)
{
    return AddESiSample(writer, bytes, waveMap, voice, bank);
}

} // namespace morvex
