#include "varave/gp/base64.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return {s.begin(), s.end()};
}

std::string decodeError(const std::string& text)
{
    try {
        QV::GP::base64Decode(text);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "(no error)";
}

// The test vectors of RFC 4648, section 10.
TEST(Base64, Rfc4648VectorsBothWays)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(QV::GP::base64Encode(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(QV::GP::base64Decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, AllByteValuesRoundTripAndMatchPython)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = uint8_t(255 - i);
    const std::string encoded = QV::GP::base64Encode(all);
    EXPECT_EQ(QV::GP::base64Decode(encoded), all);
    EXPECT_NE(encoded.find('+'), std::string::npos);
    EXPECT_NE(encoded.find('/'), std::string::npos);
    if (zt::haveProgram("python3")) {
        const auto r = zt::runCommand(
            "python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(bytes(range(255,-1,-1))).decode())'");
        EXPECT_EQ(r.output, encoded);
    }
}

TEST(Base64, DecoderErrorTexts)
{
    const std::string missing = "error: missing padding in base64 input string";
    const std::string incorrect = "error: incorrect padding in base64 input string";
    const std::string alphabet = "error: non-alphabet characters found in base64 input string";
    EXPECT_EQ(decodeError("Zm9"), missing);
    EXPECT_EQ(decodeError("Zm9vY"), missing);
    EXPECT_EQ(decodeError("Z==="), incorrect);
    EXPECT_EQ(decodeError("===="), incorrect);
    EXPECT_EQ(decodeError("Zm 9"), alphabet);
    EXPECT_EQ(decodeError("Z=9v"), alphabet); // "=" inside the text
    EXPECT_EQ(decodeError("Zm9-"), alphabet); // URL-safe alphabet is not accepted
}

} // namespace
