/*
 * Moves sample bytes from a source's layout to a target's. ExtractSampleData cuts out the data
 * range, then splits or joins stereo through SplitStereo and Interleave and swaps byte order where
 * source and target differ. Swap modes are bit masks throughout: 1 for the left channel, 2 for the
 * right, 3 for both. The width conversions and the two loop renderers work separately from it and
 * take 16-bit, 24-bit, 8-bit or float data as their code assumes. Arrays are mostly changed in
 * place and can change size, so earlier sizes and pointers must not be reused.
 */
#include "sampleimport/samples/sample_transforms.h"

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace morvex {
namespace {

bool isOneOf(int32_t value, std::initializer_list<int32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Whole bytes only: 12 bits give 1, and a depth below 8 gives 0. The split and join code tests for
// 0, which would otherwise be a divisor.
int32_t bytesPerSample(int32_t bits) { return bits > 0 ? bits / 8 : 0; }

// Copies `count` bytes from `offset` of `source` into `out` (already sized),
// cut to what both arrays hold.
void copyRange(const ByteArray& source, int64_t offset, ByteArray& out, uint64_t outIndex, int64_t count)
{
    // The sign is tested before the cast, since a negative offset would turn into a huge unsigned
    // one. When nothing can be copied, out keeps what it held.
    if (offset < 0 || count <= 0 || static_cast<uint64_t>(offset) >= source.size() || outIndex >= out.size())
        return;
    // Asking for 100 bytes at offset 950 of a 1,000-byte source copies 50.
    const uint64_t n = std::min({static_cast<uint64_t>(count), source.size() - static_cast<uint64_t>(offset),
                                 out.size() - outIndex});
    std::memcpy(out.data() + outIndex, source.data() + offset, n);
}

void reverseBytes(unsigned char* sample, int32_t b) { std::reverse(sample, sample + b); }

// Swaps the 16-bit words of [from, from + count) of the array.
void swapWords16(ByteArray& array, uint64_t from, uint64_t count)
{
    // An odd last byte has no partner and stays where it is.
    for (uint64_t i = from; i + 1 < from + count && i + 1 < array.size(); i += 2)
        std::swap(array[i], array[i + 1]);
}

// 16-bit word w of the data at `base` of `source`, 0 past its end.
void putWord(ByteArray& out, uint64_t outWord, const ByteArray& source, int64_t base, int64_t word)
{
    const int64_t at = base + word * 2;
    const bool inside = at >= 0 && static_cast<uint64_t>(at) + 1 < source.size();
    // Reads are checked but writes are not: the caller must have sized out for each word it puts.
    out[outWord * 2] = inside ? source[static_cast<uint64_t>(at)] : 0;
    out[outWord * 2 + 1] = inside ? source[static_cast<uint64_t>(at) + 1] : 0;
}

// Puts a 3-byte field back into the caller's record, so that it describes the rendered loop. A
// field that would reach past the end is skipped.
void writeRecordField(ByteArray& source, int64_t at, int32_t value)
{
    if (at >= 0 && static_cast<uint64_t>(at) + 3 <= source.size())
        SetFourSwapNo(source, at, value, 3);
}

} // namespace

// Mono or joined data, or the left channel, end up in out. When a mono or interleaved source is
// not split, right is left as it was passed in.
void ExtractSampleData(int32_t sourceType, int32_t targetType, const ByteArray& source, ByteArray& out,
                       ByteArray& right, const CWAVFileInfo& info, bool split)
{
    const int32_t byteOrder = info.spare2;
    // Big-endian data are swapped for the first list, little-endian data for the second. Data
    // marked 2 are thus swapped for WAV (198) but not for AIFF (199). An order other than 1 or 2,
    // or a target in neither list, means no swap.
    const bool swap =
        (byteOrder == 2 && isOneOf(targetType, {198, 201, 206, 209, 210, 258, 303, 374, 424, 432, 433, 434})) ||
        (byteOrder == 1 && isOneOf(targetType, {192, 199, 212, 217, 289, 354, 363, 441}));
    const int32_t swapMode = swap ? 3 : 0;
    const int64_t offset = info.dataOffset;
    // These two types are loaded from the file named in info, so the length of the source array
    // says nothing about their size.
    const bool fromFile = sourceType == 258 || sourceType == 424;

    // The bytes present decide the size: a header's data size is not trusted.
    int64_t size = std::max<int64_t>(info.dataBytes, 0);
    // A stated 5,000 bytes at offset 44 of a 3,044-byte source become 3,000.
    if (!fromFile)
        size = offset < 0 ? 0 : std::min<int64_t>(size, std::max<int64_t>(0, static_cast<int64_t>(source.size()) - offset));

    // out gets its full size before any data arrive, and keeps it when the load fails or brings
    // fewer bytes.
    auto loadInterleaved = [&] {
        out.Allocate(static_cast<uint64_t>(size));
        if (!fromFile) {
            copyRange(source, offset, out, 0, size);
            return;
        }
        ByteArray loaded;
        if (offset >= 0 && LoadFile(info.name, loaded, offset, size))
            copyRange(loaded, 0, out, 0, size);
    };

    if (info.channels != 2) {
        loadInterleaved();
        if (swap)
            SwapArray(out, info.bitsPerSample);
        return;
    }
    if (isOneOf(sourceType, {198, 199, 289, 354, 258, 424})) {
        loadInterleaved();
        if (split)
            SplitStereo(out, right, info.bitsPerSample, swapMode);
        else if (swap)
            SwapArray(out, info.bitsPerSample);
        return;
    }
    // These types store all left samples before the right ones. The half comes from the stated
    // size, not from the bytes present, because it also places the right channel: if 8,000 bytes
    // are stated and 6,000 present, right still starts at 4,000 and receives 2,000. Both arrays
    // get the same size so that they can be joined sample by sample.
    if (isOneOf(sourceType, {240, 363, 433, 434})) {
        const int64_t half = std::max<int64_t>(info.dataBytes, 0) / 2;
        const int64_t present = std::max<int64_t>(0, static_cast<int64_t>(source.size()) - std::max<int64_t>(offset, 0));
        const int64_t leftSize = offset < 0 ? 0 : std::min(half, present);
        out.Allocate(static_cast<uint64_t>(leftSize));
        right.Allocate(static_cast<uint64_t>(leftSize));
        copyRange(source, offset, out, 0, leftSize);
        copyRange(source, offset + half, right, 0, leftSize);
        if (!split) {
            Interleave(out, right, info.bitsPerSample, swapMode);
            right.Clear();
        } else if (swap) {
            SwapArray(out, info.bitsPerSample);
            SwapArray(right, info.bitsPerSample);
        }
        return;
    }
    out.Allocate(static_cast<uint64_t>(size));
}

// Leaves the left channel in data and the right in a new array: L0 R0 L1 R1 becomes L0 L1 and R0
// R1. Left samples can be packed in the same array because the write place never gets ahead of the
// frame being read.
void SplitStereo(ByteArray& data, ByteArray& right, int32_t bits, int32_t swapMode)
{
    const uint64_t half = data.size() / 2;
    right.Allocate(half);
    const uint64_t b = static_cast<uint64_t>(bytesPerSample(bits));
    if (b > 0) {
        const uint64_t frames = data.size() / (2 * b);
        for (uint64_t k = 0; k < frames; ++k) {
            std::memcpy(right.data() + k * b, data.data() + 2 * b * k + b, b);
            // For frame 0 source and destination are the same bytes, which memcpy does not allow.
            std::memmove(data.data() + k * b, data.data() + 2 * b * k, b);
        }
    }
    data.ResizePreserve(half);
    if (swapMode == 1 || swapMode == 3)
        SwapArray(data, bits);
    if (swapMode == 2 || swapMode == 3)
        SwapArray(right, bits);
}

// Like SplitStereo, but both channels stay in one array, left half first. A scratch array is
// needed because right samples would land on frames not yet read.
void SplitStereoInPlace(ByteArray& data, int32_t bits, int32_t swapMode)
{
    const uint64_t n = data.size();
    const uint64_t half = n / 2;
    ByteArray scratch;
    scratch.Allocate(n);
    const uint64_t b = static_cast<uint64_t>(bytesPerSample(bits));
    if (b > 0) {
        const uint64_t frames = n / (2 * b);
        for (uint64_t k = 0; k < frames; ++k) {
            std::memcpy(scratch.data() + k * b, data.data() + 2 * b * k, b);
            std::memcpy(scratch.data() + half + k * b, data.data() + 2 * b * k + b, b);
        }
    }
    data = std::move(scratch);
    if (swapMode == 3) {
        SwapArray(data, bits);
        return;
    }
    if (swapMode != 1 && swapMode != 2)
        return;
    // SwapArray works on a whole array, so the one half to swap is copied out, swapped and put
    // back.
    ByteArray block;
    block.Allocate(half);
    const uint64_t from = swapMode == 1 ? 0 : half;
    block.CopyMem(0, data, from, half);
    SwapArray(block, bits);
    data.CopyMem(from, block, 0, half);
}

// Replaces left with the joined channels, twice its length. The left size rules: a shorter right
// is filled up with zeros and a longer one is cut. Besides the swap bits, mode bit 4 places the
// channels one behind the other instead of alternating.
void Interleave(ByteArray& left, const ByteArray& right, int32_t bits, int32_t mode)
{
    const uint64_t n = left.size();
    ByteArray out;
    out.Allocate(2 * n);
    auto rightByte = [&](uint64_t i) -> unsigned char { return i < right.size() ? right[i] : 0; };

    // Single bytes have no order to swap. This case comes first, so mode has no effect on 8-bit
    // data, bit 4 included.
    if (bits == 8) {
        for (uint64_t k = 0; k < n; ++k) {
            out[2 * k] = left[k];
            out[2 * k + 1] = rightByte(k);
        }
    } else if ((mode & 4) != 0) {
        out.CopyMem(0, left.data(), n);
        for (uint64_t i = 0; i < n; ++i)
            out[n + i] = rightByte(i);
        if ((mode & 1) != 0)
            swapWords16(out, 0, n);
        if ((mode & 2) != 0)
            swapWords16(out, n, n);
    } else {
        const int32_t b = bytesPerSample(bits);
        const int32_t swaps = mode & 3;
        // Without swaps any whole-byte width can be joined; with swaps only 16, 24 and 32 bits.
        // Otherwise just the left bytes are copied, to the front of the result.
        const bool convertible = b > 0 && (swaps == 0 || bits == 16 || bits == 24 || bits == 32);
        if (!convertible) {
            out.CopyMem(0, left.data(), n);
        } else {
            const uint64_t ub = static_cast<uint64_t>(b);
            const uint64_t frames = n / ub;
            for (uint64_t k = 0; k < frames; ++k) {
                unsigned char* frame = out.data() + 2 * ub * k;
                std::memcpy(frame, left.data() + ub * k, ub);
                for (uint64_t i = 0; i < ub; ++i)
                    frame[ub + i] = rightByte(ub * k + i);
                if ((swaps & 1) != 0)
                    reverseBytes(frame, b);
                if ((swaps & 2) != 0)
                    reverseBytes(frame + ub, b);
            }
        }
    }
    left = std::move(out);
}

void Convert24To32(ByteArray& data, int32_t sourceOrder, int32_t targetOrder)
{
    const uint64_t samples = data.size() / 3;
    ByteArray out;
    out.Allocate(samples * 4);
    // Order 0 is little-endian, 1 big-endian. With any other value the array gets its new size but
    // no converted samples.
    const bool known = (sourceOrder == 0 || sourceOrder == 1) && (targetOrder == 0 || targetOrder == 1);
    for (uint64_t k = 0; known && k < samples; ++k) {
        const int64_t at = static_cast<int64_t>(3 * k);
        const int32_t value = sourceOrder == 0 ? GetIntelBytes(data, at, 3) : GetFourSwap(data, at, 3);
        // Moving the sample to the top three bytes keeps its level: 0x123456 becomes 0x12345600.
        // The shift is done unsigned so that negative samples and the sign bit cause no signed
        // overflow.
        const int32_t word = static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
        if (targetOrder == 0)
            SetFourIntel(out, static_cast<int64_t>(4 * k), word);
        else
            SetFourMotorola(out, static_cast<int64_t>(4 * k), word);
    }
    data = std::move(out);
}

void ConvertFloatTo24(ByteArray& data, int32_t sourceOrder, int32_t targetOrder)
{
    constexpr float kFullScale = 8388608.0f;
    const uint64_t n = data.size();
    const bool known = (sourceOrder == 0 || sourceOrder == 1) && (targetOrder == 0 || targetOrder == 1);
    // Works in one array from the front: sample k is written from byte 3k, behind the next float
    // to be read at 4k + 4, so no unread float is overwritten.
    for (uint64_t k = 0; known && k < n / 4; ++k) {
        const int64_t from = static_cast<int64_t>(4 * k);
        const float f = sourceOrder == 0 ? GetFloatIntel(data, from) : GetFloatMotorola(data, from);
        // 0.5 gives 4,194,304; 1.0 gives 8,388,608, one too many for 24 bits, and is limited to
        // 8,388,607.
        const int32_t value = RoundClampInt(f * kFullScale, -8388608, 8388607);
        if (targetOrder == 0)
            SetFourSwapNo(data, static_cast<int64_t>(3 * k), value, 3);
        else
            SetFourSwap(data, static_cast<int64_t>(3 * k), value, 3);
    }
    data.ResizePreserve(n * 3 / 4);
}

void Convert8To16(ByteArray& data, int32_t targetOrder, bool isSigned)
{
    const uint64_t n = data.size();
    ByteArray out;
    out.Allocate(2 * n);
    if (targetOrder == 0 || targetOrder == 1) {
        const unsigned char* in = data.data();
        unsigned char* to = out.data();
        // s × 256 always lies inside 16 bits: its high byte is the sample
        // as a signed byte and its low byte is 0.
        const int hi = targetOrder == 0 ? 1 : 0;
        for (uint64_t k = 0; k < n; ++k) {
            // Unsigned samples have their zero at 128: 200 becomes 72, stored as 72 × 256 =
            // 18,432. Only the high byte is written, so the low one depends on Allocate handing
            // out zeros.
            const int32_t s = isSigned ? SignedByte(in[k]) : static_cast<int32_t>(in[k]) - 128;
            to[2 * k + static_cast<uint64_t>(hi)] = static_cast<unsigned char>(s & 0xFF);
        }
    }
    data = std::move(out);
}

// Writes a back-and-forth loop out as a forward one, for 16-bit frames with loopEnd as the last
// frame played. A loop of 2 to 5 becomes 0 1 2 3 4 5 4 3 with a new end of 7. Frames behind the
// old end are dropped, and a range that makes no sense leaves everything unchanged.
void UnrollAlternatingLoop(ByteArray& data, int32_t loopStart, int32_t& loopEnd, int32_t channels)
{
    if (channels <= 0 || loopStart < 0 || loopEnd < loopStart)
        return;
    const int64_t frameBytes = 2 * static_cast<int64_t>(channels);
    const int64_t s = loopStart;
    const int64_t e = loopEnd;
    const int64_t d = e - s + 1;
    // The mirrored part leaves out both turning frames: e is already the last
    // frame played forward and s the first, so playing them again would hold
    // each turn for one frame too long.
    const int64_t mirrored = std::max<int64_t>(d - 2, 0);
    ByteArray out;
    out.Allocate(static_cast<uint64_t>((e + 1 + mirrored) * frameBytes));
    copyRange(data, 0, out, 0, (e + 1) * frameBytes);
    for (int64_t i = 0; i < mirrored; ++i)
        copyRange(data, (e - 1 - i) * frameBytes, out, static_cast<uint64_t>((e + 1 + i) * frameBytes), frameBytes);
    data = std::move(out);
    loopEnd = static_cast<int32_t>(e + mirrored);
}

// Reads loop points, counted in 16-bit words, from a record in source and acts on its mode byte.
// Modes 5 and 6 reverse the data within source; mode 4 with flag 0 renders into out and rewrites
// record fields. Otherwise out stays at 12 bytes. As source can change, a second call on the same
// record would start from altered data.
void RenderRolandLoop(ByteArray& source, ByteArray& out, int64_t recordOffset, int64_t dataOffset, int32_t& start,
                      int32_t& length, int32_t& loopLength, int32_t& end, int32_t flag)
{
    const int64_t p = recordOffset;
    const int64_t q = dataOffset;
    const int64_t S = GetIntelBytes(source, p + 17, 3);
    const int64_t L = GetIntelBytes(source, p + 21, 3);
    const int64_t E = GetIntelBytes(source, p + 25, 3);
    const int64_t E2 = GetIntelBytes(source, p + 33, 3);
    const int32_t mode = p >= 0 && static_cast<uint64_t>(p) + 36 < source.size() ? source[static_cast<uint64_t>(p + 36)] : 0;

    out.Allocate(12);
    start = static_cast<int32_t>(S);
    // E is the last word, counted from 0, so E = 99 means 200 bytes.
    length = static_cast<int32_t>(((mode == 1 || mode == 3) ? E2 : E) * 2 + 2);
    end = static_cast<int32_t>(E);

    if (mode == 5 || mode == 6) {
        // Reverse only the words present.
        const int64_t present = q < 0 ? 0 : std::max<int64_t>(0, static_cast<int64_t>(source.size()) - q);
        const int64_t span = std::min<int64_t>(length, present);
        // Swaps whole words from both ends inwards and keeps the byte order within each: words 1 2
        // 3 4 become 4 3 2 1.
        for (int64_t i = 0; i < (span - 1) / 2; i += 2) {
            const uint64_t a = static_cast<uint64_t>(q + i);
            const uint64_t b = static_cast<uint64_t>(q + span - 2 - i);
            std::swap(source[a], source[b]);
            std::swap(source[a + 1], source[b + 1]);
        }
        loopLength = static_cast<int32_t>(mode == 6 ? L : E - L);
        return;
    }
    // L must not lie behind E, or the backward part and the sizes below would go negative.
    const bool renderable = mode == 4 && flag == 0 && S >= 0 && L >= 0 && L <= E;
    if (renderable && S <= L) {
        // Plays from word 0 to E, then back to L. With L = 6 and E = 10 that is 11 + 4 = 15 words.
        const int64_t words = 2 * E - L + 1;
        out.Allocate(static_cast<uint64_t>(words * 2));
        uint64_t w = 0;
        for (int64_t i = 0; i <= E; ++i)
            putWord(out, w++, source, q, i);
        for (int64_t i = E - 1; i >= L; --i)
            putWord(out, w++, source, q, i);
        const int64_t newEnd = 2 * E - L - 3;
        end = static_cast<int32_t>(newEnd);
        loopLength = static_cast<int32_t>(newEnd - L);
        writeRecordField(source, p + 25, static_cast<int32_t>(newEnd));
        length = static_cast<int32_t>(out.size());
        return;
    }
    if (renderable && S <= E) {
        // Play starts inside the loop, so words before S are dropped: S to E, back to L, then L to
        // E again. With S = 8, L = 6 and E = 10 this is 3 + 4 + 5 = 12 words. The loop then runs
        // from word 3 to word 11, nine words, and start becomes 0.
        const int64_t N = E - L + 1;
        out.Allocate(static_cast<uint64_t>((2 * N - S + E) * 2));
        uint64_t w = 0;
        for (int64_t i = S; i <= E; ++i)
            putWord(out, w++, source, q, i);
        for (int64_t i = E - 1; i >= L; --i)
            putWord(out, w++, source, q, i);
        for (int64_t i = L; i <= E; ++i)
            putWord(out, w++, source, q, i);
        const int64_t newLoop = E - S + 1;
        const int64_t newEnd = E - S - 1 + 2 * N;
        writeRecordField(source, p + 17, 0);
        writeRecordField(source, p + 21, static_cast<int32_t>(newLoop));
        writeRecordField(source, p + 25, static_cast<int32_t>(newEnd));
        start = 0;
        end = static_cast<int32_t>(newEnd);
        loopLength = static_cast<int32_t>(newEnd - newLoop + 1);
        length = static_cast<int32_t>(out.size());
        return;
    }
    // Reached for the other modes, and for mode 4 when flag is set or the points are out of order.
    // The data stay as stored: L = 40 and E = 100 give an end of 99 and a loop length of 59.
    end = static_cast<int32_t>(E - 1);
    loopLength = static_cast<int32_t>(E - 1 - L);
}

} // namespace morvex
