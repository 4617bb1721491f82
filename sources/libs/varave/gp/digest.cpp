/*
 * Runs bytes through OpenSSL EVP digests and returns the raw result or its hex text.
 * createDigestContext picks the algorithm and hands out a context only when OpenSSL has
 * initialised it; digestOfBytes feeds it one block of memory, digestRest feeds it a stream's
 * storage piece by piece. The hex functions wrap these two, and digestHexOfFile also compares the
 * number of bytes fed with the stream's size before it returns a result.
 */
#include "varave/gp/digest.h"

#include "varave/gp/stream.h"
#include "varave/gp/string_utils.h"

#include <openssl/evp.h>

#include <map>

namespace QV::GP {

namespace {

constexpr uint64_t kStreamPiece = 1000000;

class EvpDigestContext final : public DigestContext {
public:
    explicit EvpDigestContext(const EVP_MD* md) : ctx_(EVP_MD_CTX_new())
    {
        // A context that cannot be initialised is freed at once and left null; valid() then
        // answers false and createDigestContext gives null.
        if (ctx_ && EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
            EVP_MD_CTX_free(ctx_);
            ctx_ = nullptr;
        }
    }
    // EVP_MD_CTX_free accepts null, so a failed set-up needs no test here.
    ~EvpDigestContext() override { EVP_MD_CTX_free(ctx_); }
    // A copy would free the same EVP context a second time.
    EvpDigestContext(const EvpDigestContext&) = delete;
    EvpDigestContext& operator=(const EvpDigestContext&) = delete;

    bool valid() const { return ctx_ != nullptr; }
    void update(const void* data, size_t length) override
    {
        if (ctx_ && length > 0)
            EVP_DigestUpdate(ctx_, data, length);
    }
    std::vector<uint8_t> finish() override
    {
        // Sized for the largest EVP digest, then cut to the length OpenSSL reports, for example 16
        // bytes for MD5.
        std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
        unsigned int size = 0;
        if (!ctx_ || EVP_DigestFinal_ex(ctx_, out.data(), &size) != 1)
            return {};
        out.resize(size);
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

// Digests the rest of the stream; count receives the number of bytes fed.
std::vector<uint8_t> digestRest(Stream& stream, int32_t type, uint64_t& count)
{
    // Set before the first early return, so the caller never reads a stale count.
    count = 0;
    IStorage* storage = stream.storage();
    if (!storage || !storage->canTransfer())
        return {};
    auto context = createDigestContext(type);
    if (!context)
        return {};
    std::vector<uint8_t> buffer(kStreamPiece);
    for (;;) {
        // A short piece is fed like a full one and only an empty read ends the loop: 2,500,000
        // bytes arrive as 1,000,000, 1,000,000 and 500,000, then 0.
        const uint64_t got = storage->read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        context->update(buffer.data(), got);
        count += got;
    }
    return context->finish();
}

} // namespace

std::unique_ptr<DigestContext> createDigestContext(int32_t type)
{
    const EVP_MD* md = nullptr;
    switch (type) {
    case kDigestMD5:
        md = EVP_md5();
        break;
    case kDigestSHA1:
        md = EVP_sha1();
        break;
    case kDigestSHA256:
        md = EVP_sha256();
        break;
    default:
        return nullptr;
    }
    auto context = std::make_unique<EvpDigestContext>(md);
    if (!context->valid())
        return nullptr;
    return context;
}

std::vector<uint8_t> digestOfBytes(const void* data, size_t length, int32_t type)
{
    auto context = createDigestContext(type);
    if (!context)
        return {};
    if (data)
        context->update(data, length);
    return context->finish();
}

std::string digestHexOfBytes(const void* data, size_t length, int32_t type)
{
    const auto digest = digestOfBytes(data, length, type);
    return bytesToHex(digest.data(), digest.size());
}

std::string digestHexOfVector(const std::vector<uint8_t>& bytes, int32_t type)
{
    return digestHexOfBytes(bytes.data(), bytes.size(), type);
}

std::string digestHexOfString(const std::string& text, int32_t type)
{
    return digestHexOfBytes(text.data(), text.size(), type);
}

std::vector<uint8_t> digestOfStream(Stream& stream, int32_t type)
{
    uint64_t count = 0;
    return digestRest(stream, type, count);
}

std::string digestHexOfStream(Stream& stream, int32_t type)
{
    const auto digest = digestOfStream(stream, type);
    return bytesToHex(digest.data(), digest.size());
}

std::string digestHexOfFile(const FileName& name, int32_t type)
{
    FileStream stream;
    if (!stream.open(name, kModeRead, kLockNone))
        return {};
    // An empty file passes the check below: 0 bytes expected, 0 counted, and the digest of no data
    // is not itself empty.
    const uint64_t expected = stream.size();
    uint64_t count = 0;
    const auto digest = digestRest(stream, type, count);
    // The storages end every read that falls short, the normal last piece
    // included, with the same error state; only the count tells a failed
    // read from the end of the data.
    if (digest.empty() || count != expected)
        return {};
    return bytesToHex(digest.data(), digest.size());
}

std::string digestTypeName(int32_t type)
{
    switch (type) {
    case kDigestMD5:
        return "md5";
    case kDigestSHA1:
        return "sha-1";
    default:
        return {};
    }
}

int32_t digestTypeFromName(const std::string& name)
{
    // The keys are lower case because the name is lowered before the lookup: "SHA-1" is found,
    // while "sha1" without the hyphen gives kDigestNone.
    static const std::map<std::string, int32_t> kTable = {{"md5", kDigestMD5}, {"sha-1", kDigestSHA1}};
    std::string lower = name;
    try {
        toLowerCase(lower);
    } catch (const std::exception&) {
        return kDigestNone; // malformed UTF-8 names no digest
    }
    const auto it = kTable.find(lower);
    return it == kTable.end() ? kDigestNone : it->second;
}

} // namespace QV::GP
