/*
 * Stores a list of captions on a stream and reads it back, measuring the bytes left before any
 * memory is reserved for them. The measuring moves the stream's position and restores it, so the
 * captions are then read from where the count ended.
 */
#include "ui/browser/model/tick_block.h"

#include "varave/gp/storage.h"

namespace BRWS {

namespace {

constexpr uint32_t kBlockWord = 1;
// A caption's count alone.
constexpr uint64_t kSmallestCaption = 4;

bool streamGood(QV::GP::Stream& stream)
{
    return stream.storage() && stream.storage()->canTransfer();
}

} // namespace

void writeTickBlock(QV::GP::Stream& stream, const std::vector<std::string>& captions)
{
    stream.writeUInt32(kBlockWord);
    stream.writeUInt32(uint32_t(captions.size()));
    for (const std::string& caption : captions)
        stream.writeWideString(caption);
}

uint64_t bytesLeft(QV::GP::Stream& stream)
{
    QV::GP::IStorage* storage = stream.storage();
    if (!storage || !storage->canTransfer())
        return 0;
    const int64_t at = storage->position();
    if (at < 0)
        return 0;
    storage->seek(int64_t(0), QV::GP::kSeekEnd);
    const int64_t end = storage->position();
    // The caller reads on from here, so the position taken at the start has to be put back.
    storage->seek(at, QV::GP::kSeekStart);
    return end > at ? uint64_t(end - at) : 0;
}

bool readTickBlock(QV::GP::Stream& stream, std::vector<std::string>& captions)
{
    captions.clear();
    const uint32_t word = stream.readUInt32();
    if (!streamGood(stream) || word != kBlockWord)
        return false;
    const uint32_t count = stream.readUInt32();
    if (!streamGood(stream))
        return false;
    // The product is 64-bit, so a large 32-bit count cannot wrap: with 12 bytes left a count of 3
    // passes and 4 (16 bytes) fails.
    if (uint64_t(count) * kSmallestCaption > bytesLeft(stream)) {
        if (stream.storage())
            stream.storage()->markError();
        return false;
    }
    captions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        captions.push_back(stream.readWideString());
        if (!streamGood(stream)) {
            captions.clear();
            return false;
        }
    }
    return true;
}

} // namespace BRWS
