/*
 * Turns a sample into a compressed file in two stages. Preparation copies the frames into one
 * int32 array per channel, padded with zeros to whole blocks of 512, and encoding turns those
 * arrays into the header, the block table and the rows of blocks. The encoder walks the data
 * twice, because the table stands ahead of the blocks whose sizes it lists: the first pass settles
 * the widths, the second packs the bits with those same widths. Nothing is shared between calls,
 * and the finished file takes its place only through the commit at the very end.
 */
#include "compressed_sample_writer.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/model/sample.h"
#include "playback_state.h"
#include "replacing_file.h"
#include "sample_frame_reader.h"
#include "sample_value_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace {

using QcwFormat = CompressedSampleFormat;

constexpr int32_t kFrames = QcwFormat::kBlockFrames;
// Frames read from the sample per request while preparing.
constexpr int32_t kReadPiece = 4096;

using engine_bytes::store16;
using engine_bytes::store32;

// The 512 deltas of a block, in wrap-around arithmetic as the decoder adds them.
void blockDeltas(const int32_t* x, int32_t* d) noexcept
{
    // Unsigned subtraction keeps an overflowing difference defined. Float bit patterns and
    // full-range 32-bit samples do overflow here.
    for (int32_t i = 0; i < kFrames - 1; ++i)
        d[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i + 1]) - static_cast<uint32_t>(x[i]));
    // The next sample belongs to another block, which stores its own first sample, so no delta has
    // to lead there.
    d[kFrames - 1] = 0;
}

// The stored width of a block: packed when narrower than the source, else raw.
int16_t storedWidth(const int32_t* deltas, int32_t bits) noexcept
{
    // A 16-bit source whose deltas need 16 bits or more gives -16, while deltas that need 9 give
    // 9. As blockWidth answers at most 32 and bits is at most 32, a packed width never exceeds 31.
    const int32_t w = blockWidth(deltas);
    return static_cast<int16_t>(w < bits ? w : -bits);
}

// 512 values of w bits take 512 * w / 8 = 64 * w bytes, raw or packed. Width 5 gives 16 + 320 =
// 336 bytes, raw 16-bit data 16 + 1024 = 1040.
uint32_t blockSize(int16_t width) noexcept
{
    return QcwFormat::kBlockHeadSize + 64u * static_cast<uint32_t>(width < 0 ? -width : width);
}

// Appends one block (head and payload) to out.
void appendBlock(std::vector<uint8_t>& out, const int32_t* x, const int32_t* d, int16_t width, bool isFloat)
{
    const size_t at = out.size();
    // The zero fill supplies the last four bytes of the block head, which no store below touches.
    // The pointer is taken after this call because resizing may move the buffer.
    out.resize(at + blockSize(width), 0);
    uint8_t* p = out.data() + at;
    store32(p, QcwFormat::kBlockMagic);
    store32(p + 4, static_cast<uint32_t>(x[0]));
    store16(p + 8, static_cast<uint16_t>(width));
    store16(p + 10, isFloat ? QcwFormat::kFloatBlockFlag : 0);
    p += QcwFormat::kBlockHeadSize;
    if (width < 0) {
        // Raw samples go out lowest byte first; a 24-bit source writes three bytes each and drops
        // the top byte, which only repeats the sign.
        const int32_t bytes = -width / 8;
        for (int32_t i = 0; i < kFrames; ++i) {
            const uint32_t v = static_cast<uint32_t>(x[i]);
            for (int32_t b = 0; b < bytes; ++b)
                *p++ = uint8_t(v >> (8 * b));
        }
        return;
    }
    // The mask cuts the sign extension off a negative delta: at width 3, -1 becomes binary 111.
    // Without it the upper ones would spill into the deltas that follow.
    const uint64_t mask = (uint64_t(1) << width) - 1;
    uint64_t acc = 0;
    int32_t held = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
        acc |= (static_cast<uint64_t>(static_cast<uint32_t>(d[i])) & mask) << held;
        held += width;
        // Fewer than 32 bits are held before each delta and at most 31 are added, so the 64-bit
        // accumulator cannot overflow. 512 * width is a multiple of 32, so the last delta empties
        // it and no flush is needed after the loop.
        if (held >= 32) {
            store32(p, static_cast<uint32_t>(acc));
            p += 4;
            acc >>= 32;
            held -= 32;
        }
    }
}

} // namespace

// Both extremes start at 0, so a block of one sign still gets a range that includes 0. Deltas from
// -4 to 3 need 3 bits, a largest delta of 4 needs 4, and a block of equal samples gets the minimum
// of 2.
int32_t blockWidth(const int32_t* deltas) noexcept
{
    int32_t lo = 0;
    int32_t hi = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
        lo = std::min(lo, deltas[i]);
        hi = std::max(hi, deltas[i]);
    }
    // Bits of the magnitude plus the sign bit; ~lo maps -2^(w-1) onto 2^(w-1) - 1.
    const int32_t forHi = std::bit_width(static_cast<uint32_t>(hi)) + 1;
    const int32_t forLo = lo < 0 ? std::bit_width(static_cast<uint32_t>(~lo)) + 1 : 1;
    return std::max({2, forHi, forLo});
}

int32_t prepareCompressedSampleSource(CompressedSampleSource& source, const BSample& sample)
{
    const PlaybackState& facts = sample.playback;
    const int32_t bits = sampleFormatBits(facts.formatCode);
    if (bits != 16 && bits != 24 && bits != 32)
        return QcwFormat::kCannotEncode;
    // The header stores the channel count in 16 bits, hence the upper limit. No frames at all is
    // allowed and gives a file without rows.
    if (facts.channelCount < 1 || facts.channelCount > 0xFFFF || facts.frameCount < 0)
        return QcwFormat::kCannotEncode;
    // Rounds up to whole blocks in 64 bits: 1000 frames become 1511 / 512 * 512 = 1024, and 512
    // stay 512.
    const int64_t padded = (int64_t(facts.frameCount) + kFrames - 1) / kFrames * kFrames;
    if (padded > INT32_MAX)
        return QcwFormat::kCannotEncode;
    // Built aside and moved in whole: a failed allocation leaves the
    // caller's arrays as they were.
    CompressedSampleSource fresh;
    fresh.frameCount = facts.frameCount;
    fresh.paddedFrameCount = int32_t(padded);
    fresh.channelCount = facts.channelCount;
    fresh.bitsPerSample = bits;
    fresh.sampleRate = facts.sampleRate;
    fresh.isFloat = facts.formatCode == 0 || facts.formatCode == 8;
    const int32_t integerCode = bits == 16 ? 2 : bits == 24 ? 3 : 4;
    try {
        fresh.channels.assign(size_t(facts.channelCount), std::vector<int32_t>(size_t(padded), 0));
        std::vector<float> piece(static_cast<size_t>(kReadPiece));
        for (int32_t c = 0; c < facts.channelCount; ++c) {
            int32_t* out = fresh.channels[size_t(c)].data();
            for (int32_t first = 0; first < facts.frameCount; first += kReadPiece) {
                const int32_t n = std::min(kReadPiece, facts.frameCount - first);
                // One channel is requested at a time, so the piece holds n consecutive values of
                // channel c.
                readFramesOrSilence(sample, first, n, c, c + 1, piece.data());
                for (int32_t i = 0; i < n; ++i) {
                    // Float samples are copied bit for bit, so they survive exactly; a numeric
                    // conversion would lose their fraction.
                    if (fresh.isFloat)
                        std::memcpy(&out[first + i], &piece[size_t(i)], 4);
                    else
                        out[first + i] = integerSampleValue(piece[size_t(i)], integerCode);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return QcwFormat::kCannotEncode;
    }
    source = std::move(fresh);
    return QcwFormat::kOk;
}

// Folds each refusal into 1, including a channel or frame count that cannot be encoded.
int32_t loadWholeSampleChannels(CompressedSampleSource& source, const BSample& sample)
{
    return prepareCompressedSampleSource(source, sample) == QcwFormat::kOk ? 0 : 1;
}

int32_t encodeCompressedSample(const CompressedSampleSource& source, BFileBase& file)
{
    const int32_t rows = source.paddedFrameCount / kFrames;
    const int32_t channels = source.channelCount;
    if (channels < 1 || rows < 0 || int64_t(source.channels.size()) != channels)
        return QcwFormat::kCannotEncode;
    // Both passes index the arrays by row without further checks, so a channel shorter than the
    // rows claim has to be refused here.
    for (const auto& samples : source.channels) {
        if (int64_t(samples.size()) < int64_t(rows) * kFrames)
            return QcwFormat::kCannotEncode;
    }
    std::vector<int32_t> deltas(static_cast<size_t>(kFrames));
    // First pass: every block's width, for the table that precedes the data.
    std::vector<int16_t> widths(size_t(rows) * size_t(channels));
    std::vector<uint32_t> table(size_t(rows) + 1);
    uint64_t dataSize = 0;
    for (int32_t r = 0; r < rows; ++r) {
        // A row's offset is the size of all rows before it. The limit is tested after each row, so
        // this cast never cuts a value.
        table[size_t(r)] = static_cast<uint32_t>(dataSize);
        for (int32_t c = 0; c < channels; ++c) {
            blockDeltas(source.channels[size_t(c)].data() + size_t(r) * kFrames, deltas.data());
            const int16_t w = storedWidth(deltas.data(), source.bitsPerSample);
            widths[size_t(r) * size_t(channels) + size_t(c)] = w;
            dataSize += blockSize(w);
        }
        if (dataSize > UINT32_MAX)
            return QcwFormat::kCannotEncode;
    }
    table[size_t(rows)] = static_cast<uint32_t>(dataSize);
    // The data starts behind the header and R + 1 table entries: 1000 frames make 2 rows, so 120 +
    // 12 = 132.
    const uint64_t dataOffset = QcwFormat::kHeaderSize + 4ull * (uint64_t(rows) + 1);
    if (dataOffset + dataSize > UINT32_MAX)
        return QcwFormat::kCannotEncode;

    // The reserved header bytes are never stored to and rely on this zero fill.
    std::vector<uint8_t> out(dataOffset, 0);
    uint8_t* h = out.data();
    store32(h, QcwFormat::kFileMagic);
    store32(h + 4, QcwFormat::kVersion);
    store16(h + 8, uint32_t(channels));
    store16(h + 10, uint32_t(source.bitsPerSample));
    store32(h + 12, uint32_t(source.sampleRate));
    store32(h + 16, uint32_t(source.frameCount));
    store32(h + 20, QcwFormat::kHeaderSize);
    store32(h + 24, uint32_t(dataOffset));
    store32(h + 28, uint32_t(dataSize));
    store32(h + 32, source.isFloat ? 1u : 0u);
    for (size_t i = 0; i < table.size(); ++i)
        store32(h + QcwFormat::kHeaderSize + 4 * i, table[i]);
    if (file.write(out.data(), uint32_t(out.size())) != out.size())
        return QcwFormat::kCannotEncode;

    // Second pass: one write per row.
    for (int32_t r = 0; r < rows; ++r) {
        out.clear();
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t* x = source.channels[size_t(c)].data() + size_t(r) * kFrames;
            blockDeltas(x, deltas.data());
            // The width has to be the one from the first pass, since the table already written was
            // summed from it.
            appendBlock(out, x, deltas.data(), widths[size_t(r) * size_t(channels) + size_t(c)], source.isFloat);
        }
        if (file.write(out.data(), uint32_t(out.size())) != out.size())
            return QcwFormat::kCannotEncode;
    }
    return QcwFormat::kOk;
}

int32_t writeCompressedSample(const BSample& sample, const BPath& path)
{
    // Renaming the new file over one marked read-only would replace it
    // whatever its mode.
    if (isReadOnlyFile(path))
        return QcwFormat::kCannotOpen;
    // Opened before the sample is loaded, so a path that cannot be created answers 1 without
    // reading any frames.
    BReplacingFile target;
    if (!target.open(path))
        return QcwFormat::kCannotOpen;
    CompressedSampleSource source;
    int32_t result = prepareCompressedSampleSource(source, sample);
    if (result == QcwFormat::kOk)
        result = encodeCompressedSample(source, target.file());
    // Commit is reached only after a complete encoding, so a failed one never replaces the file at
    // the path.
    if (result == QcwFormat::kOk && !target.commit())
        result = QcwFormat::kCannotEncode;
    return result;
}
