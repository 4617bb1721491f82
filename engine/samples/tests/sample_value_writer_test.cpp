/*
 * Stores single float samples in the various sample formats and compares the bytes with those
 * python3 packs for the same value. The helper stored() writes one value and cuts out its bytes,
 * and the table test evaluates all its Python expressions in one call before comparing. A second
 * test covers the codes for which nothing is stored.
 */
#include "engine/samples/sample_value_writer.h"

#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The bytes of one stored value.
std::string stored(int32_t code, float value, bool bigEndian)
{
    // The value goes to index 1, not 0, so a writer that ignored the index would leave the 0xEE
    // filling in the bytes returned. The widest format here takes 4 bytes, so index 1 ends at byte
    // 8 of the 12.
    uint8_t data[12] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    storeSampleValue(data, 1, code, value, bigEndian);
    const int32_t n = storedSampleBytes(code);
    return std::string(reinterpret_cast<const char*>(data + n), size_t(n));
}

TEST(SampleValueWriterTest, ConversionsMatchPythonsPacking)
{
    struct Case {
        int32_t code;
        float value;
        bool bigEndian;
        const char* python; // the expected bytes
    };
    // Code 2 scales by 32,768 and limits the result: 0.5 gives 16384, 1.0 would give 32768 and is
    // held at 32767, and -0.00002 gives about -0.66, which becomes 0. Code 1 is centred on 128 and
    // scales by 127, so -1.0 gives 1.
    const Case cases[] = {
        {2, 1.0f, false, "struct.pack('<h', 32767)"},
        {2, -1.0f, false, "struct.pack('<h', -32768)"},
        {2, 0.5f, true, "struct.pack('>h', 16384)"},
        {2, -0.00002f, false, "struct.pack('<h', 0)"}, // truncated toward zero
        {4, 1.0f, false, "struct.pack('<i', 2147483647)"},
        {4, -1.0f, false, "struct.pack('<i', -2147483648)"},
        {1, 0.0f, false, "struct.pack('<B', 128)"},
        {1, -1.0f, false, "struct.pack('<B', 1)"},
        {1, 2.0f, false, "struct.pack('<B', 255)"},
        {21, -1.0f, false, "struct.pack('<b', -127)"},
        {3, float(0x123456) / 8388608.0f, true, "bytes([0x12, 0x34, 0x56])"},
        {3, -1.0f, false, "(-8388608).to_bytes(3, 'little', signed=True)"},
        {0, 0.1f, false, "struct.pack('<f', 0.1)"},
        {0, 0.1f, true, "struct.pack('>f', 0.1)"},
        {2, std::numeric_limits<float>::quiet_NaN(), false, "struct.pack('<h', -32768)"},
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(c.python);
    const std::vector<std::string> expected = zt::pythonBytes(expressions);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(stored(cases[i].code, cases[i].value, cases[i].bigEndian), expected[i]) << cases[i].python;
}

TEST(SampleValueWriterTest, BlockCodedAndUnknownCodesStoreNothing)
{
    for (int32_t code : {5, 8, 19, 9, -1}) {
        uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        storeSampleValue(data, 0, code, 0.5f, false);
        EXPECT_EQ(data[0], 1) << code;
        EXPECT_EQ(data[7], 8) << code;
        EXPECT_EQ(storedSampleBytes(code), 0) << code;
    }
}

} // namespace
