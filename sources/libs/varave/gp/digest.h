#pragma once
// MD5, SHA-1 and SHA-256 digests of memory, texts, streams and files, as raw
// bytes or lower-case hex. An unknown digest type gives an empty result;
// nothing here throws. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::GP {

class FileName;
class Stream;

enum DigestType : int32_t {
    kDigestNone = 0,
    kDigestMD5 = 1,    // 16 bytes
    kDigestSHA1 = 2,   // 20 bytes
    kDigestSHA256 = 3, // 32 bytes
};

// The running state of one digest.
class DigestContext {
public:
    virtual ~DigestContext() = default;
    virtual void update(const void* data, size_t length) = 0;
    // The digest of everything fed so far; the context is spent afterwards.
    virtual std::vector<uint8_t> finish() = 0;
};

// Null for an unknown type.
std::unique_ptr<DigestContext> createDigestContext(int32_t type);

// A null data pointer digests zero bytes.
std::vector<uint8_t> digestOfBytes(const void* data, size_t length, int32_t type);
// The same service under the name other layers use.
inline std::vector<uint8_t> computeDigest(const void* data, size_t length, int32_t type)
{
    return digestOfBytes(data, length, type);
}
std::string digestHexOfBytes(const void* data, size_t length, int32_t type);
std::string digestHexOfVector(const std::vector<uint8_t>& bytes, int32_t type);
std::string digestHexOfString(const std::string& text, int32_t type);

// Digests the rest of the stream from its position, reading through one
// buffer of 1,000,000 bytes until a read delivers nothing. Empty when the
// stream's storage is missing or not in state 1 or 2. A read that fails
// mid-way ends the digest like the end of the data.
std::vector<uint8_t> digestOfStream(Stream& stream, int32_t type);
std::string digestHexOfStream(Stream& stream, int32_t type);

// The whole file, or the content a container sub-path names. Empty when it
// cannot be opened or when fewer bytes could be read than it holds, so a
// failed read never passes for the digest of the file.
std::string digestHexOfFile(const FileName& name, int32_t type);

// "md5" for 1, "sha-1" for 2, empty otherwise (SHA-256 has no name).
std::string digestTypeName(int32_t type);
// Case-insensitive inverse of digestTypeName; 0 for any other name.
int32_t digestTypeFromName(const std::string& name);

} // namespace QV::GP
