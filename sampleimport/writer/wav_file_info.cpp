/*
 * Holds the defaults, copying and small calculations of a sample description. The constructor
 * relies on Reset to give the numeric members their first values, so a new member needs a line
 * there. Tuning is split into semitones and cents, and update translates a loop-type code through
 * one of two tables chosen by kind.
 */
#include "sampleimport/writer/wav_file_info.h"

#include <algorithm>

namespace morvex {

void CWAVFileInfo::Reset()
{
    lowKey = 0;
    highKey = 127;
    lowVelocity = 0;
    highVelocity = 127;
    channels = 1;
    coarseTune = 0;
    fineTune = 0;
    rootKey = 60;
    spare1 = 0;
    csoIndex = 0;
    csoIndex2 = 0;
    sampleRate = 44100;
    bitsPerSample = 16;
    formatPosition = 0;
    dataBytes = 0;
    spare2 = 2;
    dataOffset = 0;
    dataChunkPosition = 0;
    spare3 = 0;
    spare4 = 0;
    loopCount = 0;
    loopMode = 0;
    loopFlag = 0;
    sampleStart = 0;
    sampleEnd = 0;
    loopStart = 0;
    loopEnd = 0;
    fileKind = 1;
    spare5 = 0;
    loopTuning = 0;
    spare6 = 1;
    spare7 = 0;
    spare8 = 0;
}

void CWAVFileInfo::Copy(const CWAVFileInfo& other)
{
    if (&other == this)
        return;
    // The assignment below overwrites all members, so the two indexes are saved first and put back
    // afterwards.
    const int32_t keepCso = csoIndex;
    const int32_t keepCso2 = csoIndex2;
    *this = other;
    csoIndex = keepCso;
    csoIndex2 = keepCso2;
}

int32_t CWAVFileInfo::FrameCount() const
{
    if (dataBytes <= 0 || bitsPerSample <= 0 || channels <= 0)
        return 0;
    // Whole bytes per sample; 1 to 7 bits give 0, which must not reach the division. For 600 bytes
    // of 24-bit stereo the result is 600 / 3 / 2 = 100 frames.
    const int32_t bytesPerSample = bitsPerSample / 8;
    if (bytesPerSample == 0)
        return 0;
    return dataBytes / bytesPerSample / channels;
}

void CWAVFileInfo::SetTuneCents(int32_t cents)
{
    // Integer division truncates toward zero and the remainder keeps the
    // sign of the dividend.
    coarseTune = cents / 100;
    // For -30 cents this gives 0 semitones and -30 cents, and TuneCents joins the parts to the
    // same total.
    fineTune = cents % 100;
}

int32_t CWAVFileInfo::Transpose(int32_t n)
{
    // The sum is 64-bit so that an extreme n cannot overflow before the clamp. Clamping loses
    // information: key 120 moved by 10 becomes 127, and moving back by 10 gives 117.
    const auto shifted = [n](int32_t key) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(key) + n, 0, 127));
    };
    lowKey = shifted(lowKey);
    highKey = shifted(highKey);
    rootKey = shifted(rootKey);
    return rootKey;
}

void CWAVFileInfo::update(int32_t code, int32_t kind)
{
    struct LoopType {
        int32_t code;
        int32_t mode;
        int32_t count;
    };
    static constexpr LoopType kWav[] = {{1, 6, 1},   {38, 6, 1},  {2, 7, 0},   {32, 0, 0},  {33, 2, 1},
                                        {37, 2, 1},  {36, 3, 1},  {39, 1, 0},  {40, 10, 1}, {41, 11, 1},
                                        {42, 12, 1}};
    static constexpr LoopType kOther[] = {{0, 0, 0}, {1, 2, 1},  {5, 2, 1},  {2, 6, 1},  {6, 6, 1},
                                          {3, 7, 0}, {4, 3, 1},  {7, 1, 0},  {8, 10, 1}, {9, 11, 1},
                                          {10, 12, 1}};
    // Set before the lookup, so it remains for an unlisted code.
    loopCount = 1;
    auto apply = [&](const auto& table) {
        for (const LoopType& entry : table) {
            if (entry.code == code) {
                loopMode = entry.mode;
                loopCount = entry.count;
                return;
            }
        }
    };
    // The same code differs between the tables: 2 gives mode 7 and count 0 for kind 198, but mode
    // 6 and count 1 otherwise.
    if (kind == 198)
        apply(kWav);
    else
        apply(kOther);
}

} // namespace morvex
