#include "fastlz/fastlz.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace QV::FastLZ {

namespace {

constexpr std::size_t kMaxLiteralRun = 32;
constexpr std::size_t kMinMatch = 3;
// Level 1: a 13-bit distance field plus one, and one length byte.
constexpr std::size_t kLevel1MaxDistance = 8192;
constexpr std::size_t kLevel1MaxMatch = 264;
// What a level 1 reference splits a longer match into; the rest is then
// still at least kMinMatch long.
constexpr std::size_t kLevel1SplitMatch = 262;
// Level 2: distances up to this use the short form; the value of the short
// form's all-ones field announces a 16-bit far distance added to 8,192.
constexpr std::size_t kLevel2NearDistance = 8191;
constexpr std::size_t kLevel2MaxDistance = 8192 + 65535;
// A far reference costs four bytes, so shorter far matches are not worth it.
constexpr std::size_t kLevel2MinFarMatch = 5;

constexpr int kHashBits = 14;
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

inline uint32_t hash3(const uint8_t* p) noexcept
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Bounded output for the compressor.
class Output {
public:
    Output(uint8_t* out, std::size_t capacity)
        : out_(out)
        , capacity_(capacity)
    {
    }

    bool put(uint8_t byte) noexcept
    {
        if (size_ >= capacity_) {
            failed_ = true;
            return false;
        }
        out_[size_++] = byte;
        return true;
    }
    bool put(const uint8_t* bytes, std::size_t count) noexcept
    {
        if (count > capacity_ - size_) {
            failed_ = true;
            return false;
        }
        std::memcpy(out_ + size_, bytes, count);
        size_ += count;
        return true;
    }
    bool failed() const noexcept { return failed_; }
    std::size_t size() const noexcept { return size_; }

private:
    uint8_t* out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool failed_ = false;
};

void putLiterals(Output& out, const uint8_t* bytes, std::size_t count) noexcept
{
    while (count > 0 && !out.failed()) {
        const std::size_t run = count < kMaxLiteralRun ? count : kMaxLiteralRun;
        out.put(uint8_t(run - 1));
        out.put(bytes, run);
        bytes += run;
        count -= run;
    }
}

// A length above 6 (match length above 8) continues in following bytes: one
// at level 1, a run of 255s closed by a smaller byte at level 2.
void putLevel1Match(Output& out, std::size_t length, std::size_t distance) noexcept
{
    while (length > kLevel1MaxMatch) {
        putLevel1Match(out, kLevel1SplitMatch, distance);
        length -= kLevel1SplitMatch;
    }
    const std::size_t code = length - 2;
    const std::size_t field = distance - 1;
    if (code < 7) {
        out.put(uint8_t(code << 5 | field >> 8));
    } else {
        out.put(uint8_t(7 << 5 | field >> 8));
        out.put(uint8_t(code - 7));
    }
    out.put(uint8_t(field & 255));
}

void putLevel2Length(Output& out, std::size_t rest) noexcept
{
    for (; rest >= 255; rest -= 255)
        out.put(255);
    out.put(uint8_t(rest));
}

void putLevel2Match(Output& out, std::size_t length, std::size_t distance) noexcept
{
    const std::size_t code = length - 2;
    const std::size_t field = distance - 1;
    const uint8_t lengthBits = uint8_t((code < 7 ? code : 7) << 5);
    if (distance <= kLevel2NearDistance) {
        out.put(uint8_t(lengthBits | field >> 8));
        if (code >= 7)
            putLevel2Length(out, code - 7);
        out.put(uint8_t(field & 255));
        return;
    }
    const std::size_t far = distance - (kLevel2NearDistance + 1);
    out.put(uint8_t(lengthBits | 31));
    if (code >= 7)
        putLevel2Length(out, code - 7);
    out.put(255);
    out.put(uint8_t(far >> 8));
    out.put(uint8_t(far & 255));
}

} // namespace

int blockLevel(const void* block, std::size_t size) noexcept
{
    if (!block || size == 0)
        return 0;
    return (*static_cast<const uint8_t*>(block) >> 5) + 1;
}

int levelForSize(std::size_t size) noexcept
{
    return size < 65536 ? 1 : 2;
}

std::size_t maxCompressedSize(std::size_t size) noexcept
{
    return size + (size + kMaxLiteralRun - 1) / kMaxLiteralRun;
}

std::size_t compress(int level, const void* input, std::size_t size, void* output, std::size_t capacity)
{
    if ((level != 1 && level != 2) || !input || !output || size == 0 || capacity == 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    Output out(static_cast<uint8_t*>(output), capacity);
    const std::size_t maxDistance = level == 1 ? kLevel1MaxDistance : kLevel2MaxDistance;
    std::vector<uint32_t> table(std::size_t(1) << kHashBits, kNoPosition);

    // Positions are kept in 32 bits; beyond that the table stops learning and
    // the rest goes out as literals, which is still a valid block.
    const std::size_t hashable
        = size >= kMinMatch ? std::min<std::size_t>(size - kMinMatch + 1, kNoPosition) : 0;
    // The first byte always starts a literal run: the block's level lives in it.
    std::size_t anchor = 0;
    std::size_t pos = 1;
    if (hashable > 0)
        table[hash3(in)] = 0;
    while (pos < hashable && !out.failed()) {
        const uint32_t h = hash3(in + pos);
        const uint32_t candidate = table[h];
        table[h] = uint32_t(pos);
        if (candidate == kNoPosition || pos - candidate > maxDistance
            || std::memcmp(in + candidate, in + pos, kMinMatch) != 0) {
            ++pos;
            continue;
        }
        const std::size_t distance = pos - candidate;
        std::size_t length = kMinMatch;
        while (pos + length < size && in[candidate + length] == in[pos + length])
            ++length;
        if (level == 2 && distance > kLevel2NearDistance && length < kLevel2MinFarMatch) {
            ++pos;
            continue;
        }
        putLiterals(out, in + anchor, pos - anchor);
        if (level == 1)
            putLevel1Match(out, length, distance);
        else
            putLevel2Match(out, length, distance);
        // Teach the table the last two positions of the match: most of the
        // gain of full updates at a fraction of the cost.
        const std::size_t end = pos + length;
        for (std::size_t p = end >= 2 ? end - 2 : 0; p < end && p < hashable; ++p) {
            if (p > pos)
                table[hash3(in + p)] = uint32_t(p);
        }
        pos = end;
        anchor = pos;
    }
    putLiterals(out, in + anchor, size - anchor);
    if (out.failed())
        return 0;
    static_cast<uint8_t*>(output)[0] |= uint8_t((level - 1) << 5);
    return out.size();
}

std::size_t decompress(const void* input, std::size_t size, void* output, std::size_t capacity) noexcept
{
    if (!input || !output || size == 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    const int level = blockLevel(in, size);
    if (level != 1 && level != 2)
        return 0;

    std::size_t ip = 1;
    std::size_t op = 0;
    std::size_t control = in[0] & 31;
    for (;;) {
        if (control < 32) {
            const std::size_t run = control + 1;
            if (run > size - ip || run > capacity - op)
                return 0;
            std::memcpy(out + op, in + ip, run);
            ip += run;
            op += run;
        } else {
            std::size_t length = (control >> 5) - 1;
            const std::size_t high = (control & 31) << 8;
            if (length == 6) {
                if (level == 1) {
                    if (ip >= size)
                        return 0;
                    length += in[ip++];
                } else {
                    uint8_t more = 0;
                    do {
                        if (ip >= size)
                            return 0;
                        more = in[ip++];
                        length += more;
                    } while (more == 255);
                }
            }
            if (ip >= size)
                return 0;
            const uint8_t low = in[ip++];
            std::size_t distance = high + low + 1;
            if (level == 2 && low == 255 && high == (31u << 8)) {
                if (size - ip < 2)
                    return 0;
                distance = (std::size_t(in[ip]) << 8 | in[ip + 1]) + kLevel2NearDistance + 1;
                ip += 2;
            }
            const std::size_t count = length + 3;
            if (distance > op || count > capacity - op)
                return 0;
            // Byte by byte: a reference may overlap the bytes it produces.
            const uint8_t* from = out + op - distance;
            for (std::size_t i = 0; i < count; ++i)
                out[op + i] = from[i];
            op += count;
        }
        if (ip >= size)
            break;
        control = in[ip++];
    }
    return op;
}

} // namespace QV::FastLZ
