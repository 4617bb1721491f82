#pragma once
// CWAVFileInfo: the description of one sample file and of the zone that
// plays it: key and velocity range, tuning, root key, names, format, data
// size and loop. The sample reader fills it from a WAV or AIFF file, every
// target model carries one, and the sample writer reads it for a header.
//
// Threads: one thread at a time.

#include <cstdint>
#include <string>

namespace morvex {

// The highest sample rate, in Hz, a rate read from a file may state; a rate
// of 0 or above it makes that sample unreadable.
inline constexpr int32_t kLargestSampleRate = 768000;

class CWAVFileInfo {
public:
    CWAVFileInfo() { Reset(); }
    CWAVFileInfo(const CWAVFileInfo&) = default;
    CWAVFileInfo& operator=(const CWAVFileInfo&) = default;
    virtual ~CWAVFileInfo() = default;

    // Every value member back to its default; the two names are kept.
    void Reset();
    void Init() { Reset(); }
    // Copies every member but csoIndex and csoIndex2, which keep their values.
    void Copy(const CWAVFileInfo& other);
    // dataBytes / bytes per sample / channels (integer division); 0 unless
    // all three are above 0, and 0 for depths below 8 bits.
    int32_t FrameCount() const;
    // coarseTune * 100 + fineTune.
    int32_t TuneCents() const { return coarseTune * 100 + fineTune; }
    int32_t GetTuneCents() const { return TuneCents(); }
    // Whole semitones and the remaining cents, both with the sign of
    // `cents` (-250: -2 and -50).
    void SetTuneCents(int32_t cents);
    void SetTune(int32_t cents) { SetTuneCents(cents); }
    // Adds n to lowKey, highKey and rootKey, each clamped to 0..127; returns
    // the new rootKey.
    int32_t Transpose(int32_t n);
    // Sets loopCount 1, then loopMode and loopCount from a loop-type code:
    // kind 198 is the "smpl" loop type of a MachFive/UVI WAV, any other kind
    // the AIFF "Mch5" or SD2 "UviA" code. An unlisted code keeps loopMode.
    void update(int32_t code, int32_t kind);

    int32_t lowKey;
    int32_t highKey;
    int32_t lowVelocity;
    int32_t highVelocity;
    // 2 = stereo.
    int32_t channels;
    // Semitones.
    int32_t coarseTune;
    // Cents.
    int32_t fineTune;
    int32_t rootKey;
    // The sample's stored name, else the file name.
    std::u16string name;
    // The file's base name cut to 12 characters.
    std::u16string shortName;
    int32_t spare1;
    // Index of the data in a compressed-sample container, per channel
    // (the second for the right channel of a stereo sample).
    int32_t csoIndex;
    int32_t csoIndex2;
    // Frames per second.
    int32_t sampleRate;
    int32_t bitsPerSample;
    // File position of the format chunk.
    int32_t formatPosition;
    // Size of the sample data in bytes.
    int32_t dataBytes;
    int32_t spare2;
    // File position of the first sample byte, and of the data chunk.
    int32_t dataOffset;
    int32_t dataChunkPosition;
    int32_t spare3;
    int32_t spare4;
    // 0 no loop; 1 loop without limit; n >= 2 the loop plays n times.
    int32_t loopCount;
    // Index into the writer's loop-mode table: 0 no loop, 2 until end, ...
    int32_t loopMode;
    // Loop kind as read; 1 for a kept and 0 for a removed loop after Finalize.
    int32_t loopFlag;
    // Frames from the start of the sample data; sampleEnd <= 0 = not known.
    int32_t sampleStart;
    int32_t sampleEnd;
    // First and last (inclusive) frame of the loop.
    int32_t loopStart;
    int32_t loopEnd;
    // Kind of file header as read.
    int32_t fileKind;
    int32_t spare5;
    // Cents.
    int32_t loopTuning;
    uint8_t spare6;
    int32_t spare7;
    int32_t spare8;
};

} // namespace morvex
