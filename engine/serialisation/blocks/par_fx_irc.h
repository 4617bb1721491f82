#pragma once
// BParFXIRC: the convolution sub-block of BParFX (effect type 33): the
// impulse-response file and how it is played.
//
// Stored (versions 96 and 112, the same layout): f32 sample-rate decimation
// factor, i32 convolution block size, the eight f32 pre-delay .. early/late
// crossover, the five bools reverse .. envelope on, the envelope times and
// the envelope levels as counted f32 arrays (8 written, at most 8 taken),
// then the impulse response as an i32 index into the context's third file
// table (-1: none).
//
// Writing registers the file with the IR path flag as its table value: a
// file inside the program's support folder in the common-files form
// whatever the path mode, any other file (the save path when one is set)
// under the path mode. Reading takes the entry's path and sets the flag
// exactly when the entry's value is 1; an index at or beyond the table
// throws SER::BWrongValue. After a read the block size is clamped to
// 0..1024, and a read with the context's merge-shaping flag set (snapshots)
// resolves the path against the impulse-response folder of the program
// being read (resolveImpulseResponsePath).
//
// Threads: control thread.

#include "engine/serialisation/blocks/par_fx_part.h"
#include "engine/serialisation/chunk_ids.h"

#include "engine/paths/path.h"

#include <cstdint>

class BParFXIRC : public BParFXPart<BParFXIRC, SER::ChunkId::BParFXIRC, SER::ChunkVersion::BParFXIRC, 96> {
public:
    static constexpr int32_t kMaxBlockSize = 1024;
    static constexpr int kEnvelopePoints = 8;

    BParFXIRC();

    template <class V>
    void fields(V& v, uint16_t)
    {
        v(sampleRateDecFactor);
        v(convolutionBlockSize);
        for (float* value : {&preDelay, &lengthRatio_ER, &freqHighPass_ER, &freqLowPass_ER, &lengthRatio_LR,
                 &freqHighPass_LR, &freqLowPass_LR, &er_lr_XPoint})
            v(*value);
        for (bool* flag : {&reverse, &autoGain, &preserveLengthIR, &bypassLatencyCompensation, &envActive})
            v(*flag);
        v.array(envTimes);
        v.array(envLevels);
    }

    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    // The impulse-response file; empty for none.
    BPath irPath;
    // When not empty, written in place of irPath (where a save puts the file).
    BPath irSavePath;
    // The file lies in the program's own impulse-response folder.
    bool irPathFlag = false;
    float sampleRateDecFactor = -1.0f;
    int32_t convolutionBlockSize = 0;
    float preDelay = 0.0f; // ms
    float lengthRatio_ER = 1.0f;
    float freqHighPass_ER = 20.0f; // Hz
    float freqLowPass_ER = 20000.0f; // Hz
    float lengthRatio_LR = 1.0f;
    float freqHighPass_LR = 20.0f;
    float freqLowPass_LR = 20000.0f;
    float er_lr_XPoint = -1.0f;
    bool reverse = false;
    bool autoGain = true;
    bool preserveLengthIR = true;
    bool bypassLatencyCompensation = true;
    bool envActive = false;
    // 0, 1/7 .. 1 and 0, -40, -60, -70, -75, -77.5, -78.75, -79.375 dB.
    float envTimes[kEnvelopePoints];
    float envLevels[kEnvelopePoints];
};

// Where a convolution's file is looked for once the program's impulse-
// response folder is known: with the IR path flag the file name is taken
// into that folder, unless the stored file exists and the folder (empty,
// or without that file) does not offer it, when the stored path stays; the
// path is cleared when neither is there. Without the flag the path stays
// when the file exists and is cleared otherwise.
void resolveImpulseResponsePath(BParFXIRC& block, const BPath& folder);
