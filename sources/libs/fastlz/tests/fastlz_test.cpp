#include "fastlz/fastlz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#ifdef ZANTREL_HAVE_FASTLZ_REFERENCE
extern "C" {
int fastlz_compress_level(int level, const void* input, int length, void* output);
int fastlz_decompress(const void* input, int length, void* output, int maxout);
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

enum class Content { Random, Zeros, Words, Repeated };

std::string contentName(Content c)
{
    switch (c) {
    case Content::Random:
        return "random";
    case Content::Zeros:
        return "zeros";
    case Content::Words:
        return "words";
    case Content::Repeated:
        return "repeated";
    }
    return "?";
}

Bytes makeInput(Content content, std::size_t size, uint32_t seed)
{
    Bytes out(size);
    std::mt19937 rng(seed);
    switch (content) {
    case Content::Random:
        for (auto& b : out)
            b = uint8_t(rng());
        break;
    case Content::Zeros:
        break;
    case Content::Words: {
        static const char* words[]
            = { "kick ", "snare ", "hat ", "velocity ", "zone ", "group ", "loop ", "\x01\x02" };
        std::size_t at = 0;
        while (at < size) {
            const char* w = words[rng() % 8];
            for (; *w && at < size; ++w)
                out[at++] = uint8_t(*w);
        }
        break;
    }
    case Content::Repeated: {
        // Random blocks of 30,000 bytes repeated: matches 30,000 bytes back,
        // beyond the short distance form of level 2 and out of level 1's reach.
        Bytes block(30000);
        for (auto& b : block)
            b = uint8_t(rng());
        for (std::size_t i = 0; i < size; ++i)
            out[i] = block[i % block.size()];
        break;
    }
    }
    return out;
}

Bytes ourCompress(int level, const Bytes& in)
{
    Bytes out(QV::FastLZ::maxCompressedSize(in.size()));
    const std::size_t n = QV::FastLZ::compress(level, in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

// Decodes into a buffer of exactly the expected size, so that any write past
// it is caught by AddressSanitizer; the block, too, sits in a buffer of its
// own exact size.
std::size_t ourDecompress(const Bytes& block, Bytes& out)
{
    const Bytes exact(block);
    return QV::FastLZ::decompress(exact.data(), exact.size(), out.data(), out.size());
}

TEST(FastLZ, LevelSitsInTheFirstByteAndFollowsTheInputSize)
{
    const Bytes input = makeInput(Content::Words, 1000, 1);
    for (int level : { 1, 2 }) {
        const Bytes block = ourCompress(level, input);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(block[0] >> 5, level - 1);
        EXPECT_EQ(QV::FastLZ::blockLevel(block.data(), block.size()), level);
    }
    EXPECT_EQ(QV::FastLZ::levelForSize(65535), 1);
    EXPECT_EQ(QV::FastLZ::levelForSize(65536), 2);
    EXPECT_EQ(QV::FastLZ::blockLevel(nullptr, 0), 0);
}

TEST(FastLZ, RoundTripsEveryContentAtBothLevels)
{
    for (Content content : { Content::Random, Content::Zeros, Content::Words, Content::Repeated }) {
        for (std::size_t size : { std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(72),
                 std::size_t(1000), std::size_t(65535), std::size_t(65536), std::size_t(200000) }) {
            const Bytes input = makeInput(content, size, uint32_t(size));
            for (int level : { 1, 2 }) {
                SCOPED_TRACE(
                    contentName(content) + " " + std::to_string(size) + " level " + std::to_string(level));
                const Bytes block = ourCompress(level, input);
                ASSERT_FALSE(block.empty());
                EXPECT_LE(block.size(), QV::FastLZ::maxCompressedSize(size));
                Bytes out(size);
                ASSERT_EQ(ourDecompress(block, out), size);
                EXPECT_EQ(out, input);
            }
        }
    }
}

TEST(FastLZ, CompressesWhatRepeats)
{
    const Bytes zeros = makeInput(Content::Zeros, 100000, 0);
    // Level 1 copies at most 262 bytes per three-byte reference; level 2
    // writes one reference with a run of length bytes.
    EXPECT_LT(ourCompress(1, zeros).size(), 1200u);
    EXPECT_LT(ourCompress(2, zeros).size(), 500u);
    // Only level 2 reaches 30,000 bytes back.
    const Bytes repeated = makeInput(Content::Repeated, 90000, 5);
    EXPECT_LT(ourCompress(2, repeated).size(), 40000u);
    EXPECT_GT(ourCompress(1, repeated).size(), 85000u);
}

TEST(FastLZ, RefusesWhatItCannotDo)
{
    const Bytes input = makeInput(Content::Random, 1000, 3);
    Bytes out(input.size());
    // The block of random bytes is longer than its input.
    EXPECT_EQ(QV::FastLZ::compress(1, input.data(), input.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(QV::FastLZ::compress(3, input.data(), input.size(), out.data(), 4096), 0u);
    EXPECT_EQ(QV::FastLZ::compress(1, input.data(), 0, out.data(), out.size()), 0u);
    // Output too small for the decoded bytes.
    const Bytes block = ourCompress(2, makeInput(Content::Words, 5000, 3));
    Bytes small(4999);
    EXPECT_EQ(ourDecompress(block, small), 0u);
}

TEST(FastLZ, DamagedBlocksFailCleanly)
{
    const Bytes input = makeInput(Content::Words, 3000, 9);
    for (int level : { 1, 2 }) {
        const Bytes block = ourCompress(level, input);
        // Every cut: either a clean failure or fewer bytes (a cut between two
        // instructions is a shorter valid block), never the whole input.
        for (std::size_t cut = 1; cut < block.size(); ++cut) {
            Bytes out(input.size());
            const std::size_t n
                = ourDecompress(Bytes(block.begin(), block.begin() + std::ptrdiff_t(cut)), out);
            EXPECT_LT(n, input.size()) << "cut " << cut;
        }
    }
    Bytes out(64);
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        // One literal, then a reference 100 bytes back.
        { "far-reaching level 1", { 0x00, 'a', 0x20, 99 } },
        { "far-reaching level 2 far form", { 0x20, 'a', 0x3F, 0xFF, 0x00, 0x00 } },
        { "reference right before the start", { 0x00, 'a', 0x20, 1 } },
        { "level 3", { 0x40, 'a' } },
        { "level 8", { 0xE0, 'a' } },
        { "literal run longer than the block", { 0x05, 'a', 'b' } },
        { "length byte missing", { 0x00, 'a', 0xE0 } },
        { "level 2 length run cut", { 0x20, 'a', 0xE0, 0xFF, 0xFF } },
        { "level 2 far distance cut", { 0x20, 'a', 0x3F, 0xFF, 0x00 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ourDecompress(c.block, out), 0u) << c.name;
    // A reference to the byte just written repeats it (a run).
    Bytes run(5);
    EXPECT_EQ(ourDecompress({ 0x00, 'z', 0x40, 0x00 }, run), 5u);
    EXPECT_EQ(std::string(run.begin(), run.end()), "zzzzz");
}

#ifdef ZANTREL_HAVE_FASTLZ_REFERENCE

TEST(FastLZ, ReferenceAndOursDecodeEachOther)
{
    for (Content content : { Content::Random, Content::Zeros, Content::Words, Content::Repeated }) {
        for (std::size_t size : { std::size_t(72), std::size_t(4096), std::size_t(65535), std::size_t(65536),
                 std::size_t(65537), std::size_t(300000), std::size_t(1) << 20 }) {
            const Bytes input = makeInput(content, size, uint32_t(size) ^ 0x5A5A);
            for (int level : { 1, 2 }) {
                SCOPED_TRACE(
                    contentName(content) + " " + std::to_string(size) + " level " + std::to_string(level));
                // Ours into the reference.
                const Bytes ours = ourCompress(level, input);
                ASSERT_FALSE(ours.empty());
                Bytes out(size);
                ASSERT_EQ(
                    fastlz_decompress(ours.data(), int(ours.size()), out.data(), int(out.size())), int(size));
                EXPECT_EQ(out, input);
                // The reference into ours; it wants 5 % more than the input
                // and never less than 66 bytes.
                Bytes theirs(size + size / 20 + 66);
                const int n = fastlz_compress_level(level, input.data(), int(size), theirs.data());
                ASSERT_GT(n, 0);
                theirs.resize(std::size_t(n));
                std::fill(out.begin(), out.end(), uint8_t(0xAA));
                ASSERT_EQ(ourDecompress(theirs, out), size);
                EXPECT_EQ(out, input);
            }
        }
    }
}

#endif

} // namespace
