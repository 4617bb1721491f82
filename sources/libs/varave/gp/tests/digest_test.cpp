/*
 * Checks the digests of strings, bytes, pieces and streams against known values and against each
 * other, and the mapping between digest types and names. Unknown types and closed streams must
 * give empty results or null rather than fail loudly.
 */
#include "varave/gp/digest.h"

#include "varave/gp/stream.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::GP;

TEST(Digest, PublishedVectorsOfAbc)
{
    // RFC 1321, RFC 3174 and FIPS 180-2 test vectors.
    EXPECT_EQ(digestHexOfString("abc", kDigestMD5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(digestHexOfString("abc", kDigestSHA1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digestHexOfString("abc", kDigestSHA256),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestHexOfString("abc", 4), "");
    EXPECT_EQ(digestHexOfString("abc", 0), "");
    // A null pointer counts as empty input whatever the length says: this is the MD5 of no bytes.
    EXPECT_EQ(digestHexOfBytes(nullptr, 5, kDigestMD5), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(computeDigest("abc", 3, kDigestMD5).size(), 16u);
    EXPECT_EQ(createDigestContext(7), nullptr);
}

TEST(Digest, ContextFedInPiecesEqualsOneShot)
{
    std::string text(3000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    auto context = createDigestContext(kDigestSHA256);
    ASSERT_NE(context, nullptr);
    // Four pieces of 700 bytes and a last one of 200. As 700 is no multiple of SHA-256's 64-byte
    // block, the context has to carry partial blocks from one update to the next.
    for (size_t i = 0; i < text.size(); i += 700)
        context->update(text.data() + i, std::min<size_t>(700, text.size() - i));
    EXPECT_EQ(zt::toHex(context->finish()), digestHexOfString(text, kDigestSHA256));
}

TEST(Digest, StreamDigestsTheRestFromThePosition)
{
    MemoryStream stream;
    std::string data = "skip:abc";
    stream.memoryStorage().openExternal(kModeRead, data.data(), data.size());
    // Position 5 is just behind "skip:", so only "abc" is digested.
    stream.storage()->seek(5, kSeekStart);
    EXPECT_EQ(digestHexOfStream(stream, kDigestMD5), "900150983cd24fb0d6963f7d28e17f72");

    MemoryStream closed;
    EXPECT_TRUE(digestOfStream(closed, kDigestMD5).empty());
}

TEST(Digest, TypeNames)
{
    EXPECT_EQ(digestTypeName(1), "md5");
    EXPECT_EQ(digestTypeName(2), "sha-1");
    EXPECT_EQ(digestTypeName(3), "");
    // Case does not matter in names. Zero is the answer for an unknown name, and SHA-256 has none
    // here although it can be computed.
    EXPECT_EQ(digestTypeFromName("SHA-1"), 2);
    EXPECT_EQ(digestTypeFromName("Md5"), 1);
    EXPECT_EQ(digestTypeFromName("sha-256"), 0);
    EXPECT_EQ(digestTypeFromName(""), 0);
}

} // namespace
