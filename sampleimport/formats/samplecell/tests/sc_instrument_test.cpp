// First-generation SampleCell instruments into the second generation: the
// chunks' layout, key ranges and layers, shared sample files, and sources
// whose blocks run past their end.

#include "sampleimport/formats/samplecell/sc_instrument.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

ByteArray scArray(const std::vector<uint8_t>& bytes)
{
    ByteBuilder b;
    b.bytes = bytes;
    return b.array();
}

uint32_t be(const ByteArray& bytes, int64_t at, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | bytes.data()[at + i];
    return v;
}

std::string text(const ByteArray& bytes, int64_t at, int64_t count)
{
    return std::string(bytes.data() + at, bytes.data() + at + count);
}

int64_t chunk(const ByteArray& bytes, const char16_t* tag)
{
    return FindTagInRange(bytes, tag, 12, true);
}

SC1Layer layer(int16_t a, int16_t used, int16_t c = 7, int16_t d = 8, int16_t e = 9)
{
    SC1Layer l;
    l.values[0] = a;
    l.values[1] = used;
    l.values[2] = c;
    l.values[3] = d;
    l.values[4] = e;
    return l;
}

SC1Instrument piano()
{
    SC1Instrument instrument;
    instrument.annotation = "Grand";
    // Splits 5 and 10 before a layer value of 200: three layers.
    instrument.ranges.push_back({ 60, { 5, 10 }, { layer(200, 2), layer(201, 3), layer(202, 4, 11, 12, 13) } });
    // One layer (the value at +2 is 16 or more), and one whose +2 is 1.
    instrument.ranges.push_back({ 72, {}, { layer(300, 2) } });
    instrument.ranges.push_back({ 84, { 3 }, { layer(400, 1), layer(401, 0) } });
    instrument.samples = { { "Piano C4", 20, "AIFF" }, { "Piano E4", 21, "SFIL" }, { "", 0, "AIFF" },
        { "Piano C4", 20, "AIFF" } };
    instrument.general[38] = 0;
    instrument.general[39] = 99;
    return instrument;
}

TEST(SampleCellConversion, MonoInstrumentChunks)
{
    ByteArray result;
    EXPECT_EQ(ConvertSC1ToSC2(scArray(sc1Bytes(piano())), result), 2);
    ASSERT_GT(result.size(), 100u);
    EXPECT_EQ(text(result, 0, 4), "FORM");
    EXPECT_EQ(be(result, 4, 4), result.size() - 8);
    EXPECT_EQ(text(result, 8, 4), "SCin");
    EXPECT_EQ(text(result, 12, 12), std::string("FVER\0\0\0\4Monk", 12));
    EXPECT_EQ(text(result, 24, 4), "ANNO");
    // The annotation block's bytes from its second on: the text itself.
    EXPECT_EQ(be(result, 28, 4), 5u);
    EXPECT_EQ(text(result, 32, 5), "Grand");

    // Two sample-list entries naming one file share its FILP entry.
    const int64_t filp = chunk(result, u"FILP");
    ASSERT_EQ(filp, 37);
    EXPECT_EQ(be(result, filp + 4, 4), 8u + 2 * 68);
    EXPECT_EQ(be(result, filp + 8, 4), 2u);
    EXPECT_EQ(be(result, filp + 12, 4), 68u);
    const int64_t e1 = filp + 16 + 68;
    EXPECT_EQ(text(result, filp + 16, 12), "\x0bMacintoshHD");
    EXPECT_EQ(be(result, e1 + 28, 4), 21u);
    EXPECT_EQ(text(result, e1 + 32, 9), "\x08Piano E4");
    EXPECT_EQ(text(result, e1 + 64, 4), "SFIL");

    const int64_t keys = chunk(result, u"KeyS");
    ASSERT_EQ(keys, filp + 8 + 8 + 2 * 68);
    EXPECT_EQ(be(result, keys + 8, 4), 3u);
    EXPECT_EQ(be(result, keys + 12, 4), 64u);
    const int64_t key0 = keys + 20;
    EXPECT_EQ(be(result, key0, 4), 0u);
    EXPECT_EQ(be(result, key0 + 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(be(result, key0 + 8, 2), 1u);
    EXPECT_EQ(text(result, key0 + 18, 9), "\x08Piano C4");
    EXPECT_EQ(result.data()[key0 + 50], 0xA0);
    EXPECT_EQ(be(result, key0 + 64, 4), 1u);
    EXPECT_EQ(be(result, key0 + 128, 4), 0u); // the second "Piano C4"

    // Key ranges: three layers with splits 0, 5, 10; one layer; none.
    const int64_t keyP = chunk(result, u"KeyP");
    EXPECT_EQ(be(result, keyP + 8, 2), 3u);
    EXPECT_EQ(be(result, keyP + 10, 2), 6u);
    EXPECT_EQ(be(result, keyP + 12, 2), 14u);
    int64_t at = keyP + 14;
    EXPECT_EQ(be(result, at, 2), 60u);
    EXPECT_EQ(be(result, at + 2, 2), 11u); // bytes 4, 5 of the last layer record
    ASSERT_EQ(be(result, at + 4, 2), 3u);
    const uint32_t splits[] = { 0, 5, 10 };
    for (int l = 0; l < 3; ++l) {
        const int64_t entry = at + 6 + 18 * l;
        EXPECT_EQ(be(result, entry, 4), uint32_t(l));
        EXPECT_EQ(be(result, entry + 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(be(result, entry + 8, 2), splits[l]);
        EXPECT_EQ(be(result, entry + 10, 2), 200u + l);
    }
    at += 6 + 3 * 18;
    EXPECT_EQ(be(result, at, 2), 72u);
    EXPECT_EQ(be(result, at + 4, 2), 1u);
    at += 6 + 18;
    EXPECT_EQ(be(result, at, 2), 84u);
    EXPECT_EQ(be(result, at + 4, 2), 0u);
    EXPECT_EQ(be(result, keyP + 4, 4), uint32_t(at + 6 - keyP - 8));

    const int64_t genP = chunk(result, u"GenP");
    EXPECT_EQ(genP, at + 6);
    EXPECT_EQ(be(result, genP + 4, 4), 60u);
    EXPECT_EQ(be(result, genP + 46, 2), 0u); // 99 becomes 0
    EXPECT_EQ(be(result, genP + 66, 2), 240u);

    struct Data {
        const char16_t* tag;
        uint32_t count;
        uint32_t width;
        uint32_t length;
    };
    for (const Data& d : { Data { u"EnvP", 2, 16, 32 }, Data { u"LFOP", 2, 8, 16 }, Data { u"Ramp", 4, 2, 8 },
             Data { u"TrkP", 1, 10, 10 }, Data { u"ModP", 3, 8, 24 } }) {
        const int64_t c = chunk(result, d.tag);
        ASSERT_GT(c, genP) << WideToUtf8(d.tag);
        EXPECT_EQ(be(result, c + 4, 4), d.length + 4);
        EXPECT_EQ(be(result, c + 8, 2), d.count);
        EXPECT_EQ(be(result, c + 10, 2), d.width);
    }
}

TEST(SampleCellConversion, StereoAndEmptyParts)
{
    SC1Instrument instrument;
    instrument.stereo = true;
    instrument.ranges.push_back({ 60, { 8 }, { layer(100, 2), layer(101, 2) } });
    instrument.samples = { { "L1", 1, "AIFF" }, { "L2", 1, "AIFF" } };
    instrument.rightRanges = instrument.ranges;
    instrument.rightSamples = { { "R1", 1, "AIFF" }, { "L2", 1, "AIFF" } };
    instrument.data[3] = {}; // an empty tracking block
    ByteArray result;
    ConvertSC1ToSC2(scArray(sc1Bytes(instrument)), result);
    EXPECT_EQ(text(result, 8, 4), "SCsi");
    // No annotation: ANNO is empty and FILP follows the header.
    EXPECT_EQ(be(result, 28, 4), 0u);
    const int64_t filp = chunk(result, u"FILP");
    EXPECT_EQ(filp, 32);
    EXPECT_EQ(be(result, filp + 8, 4), 3u); // L1, L2, R1
    const int64_t keys = chunk(result, u"KeyS");
    EXPECT_EQ(be(result, keys + 8, 4), 4u);
    EXPECT_EQ(be(result, keys + 20 + 3 * 64, 4), 1u); // the right "L2" shares the left one's file
    const int64_t keyP = chunk(result, u"KeyP");
    EXPECT_EQ(be(result, keyP + 14 + 6 + 4, 4), 2u); // right channel of layer 0
    EXPECT_EQ(be(result, keyP + 14 + 6 + 18 + 4, 4), 3u);
    const int64_t trk = chunk(result, u"TrkP");
    EXPECT_EQ(be(result, trk + 4, 4), 4u);
    EXPECT_EQ(be(result, trk + 8, 2), 0u);
    EXPECT_EQ(be(result, trk + 10, 2), 0u);
}

// Sources cut short anywhere, and block sizes pointing far past the end,
// give an instrument of what is there and read nothing outside.
TEST(SampleCellConversion, TruncatedAndOversizedSources)
{
    const std::vector<uint8_t> whole = sc1Bytes(piano());
    for (size_t cut : { size_t(0), size_t(100), size_t(258), size_t(300), size_t(400), whole.size() - 30 }) {
        ByteArray result;
        EXPECT_EQ(ConvertSC1ToSC2(scArray(std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), result), 2);
        ASSERT_GE(result.size(), 32u) << cut;
        EXPECT_EQ(be(result, 4, 4), result.size() - 8);
    }
    std::vector<uint8_t> oversized = whole;
    // The sample list's block (the fifth) claims 2 GiB.
    size_t at = 256;
    for (int b = 0; b < 4; ++b)
        at += 4 + ((oversized[at] << 24) | (oversized[at + 1] << 16) | (oversized[at + 2] << 8) | oversized[at + 3]);
    oversized[at] = 0x7F;
    ByteArray result;
    ConvertSC1ToSC2(scArray(oversized), result);
    const int64_t filp = chunk(result, u"FILP");
    EXPECT_EQ(be(result, filp + 8, 4), 2u); // the entries that are there
    EXPECT_EQ(be(result, chunk(result, u"EnvP") + 4, 4), 4u); // the blocks behind it are missing
}

} // namespace
} // namespace morvex::test
