/*
 * Stores a sound-info document behind a 12-byte head and loads it back. The writer builds the
 * document in memory first, because the head that precedes it carries its length. The reader
 * checks that length before allocating, and replaces the caller's record only once the document
 * has parsed.
 */
#include "engine/serialisation/sound_info_block.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/files/file_utilities.h"

#include "sound/sound_info.h"
#include "sound/sound_info_document.h"

#include "varave/gp/memory_storage.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <utility>
#include <vector>

namespace {
constexpr int32_t kDone = 0;
constexpr int32_t kBadBlock = 3;
constexpr int32_t kNotWritten = 4;
} // namespace

int32_t writeSoundInfoBlock(const QV::SND::SoundInfo& info, BFileBase& stream, uint32_t& byteCount)
{
    byteCount = 0;
    QV::GP::MemoryStream document;
    document.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
    if (!QV::SND::writeSoundInfo(info, document))
        return kNotWritten;
    const int64_t size = document.memoryStorage().position();
    // Checked in 64 bits before the narrowing below; exactly 0x100000 bytes is already refused,
    // matching the reader's limit.
    if (size < 0 || uint64_t(size) >= kSoundInfoBlockLimit)
        return kNotWritten;
    const auto n = uint32_t(size);
    uint8_t head[kSoundInfoBlockHeadSize];
    // The middle value packs two u16 fields: written low byte first, 0x000C0101 becomes 01 01 0C
    // 00, so 0x0101 at offset 4 and 12 at offset 6.
    const uint32_t fields[3] = {kSoundInfoBlockMagic, 0x000C0101u, n};
    for (int field = 0; field < 3; ++field)
        for (int i = 0; i < 4; ++i)
            head[field * 4 + i] = uint8_t(fields[field] >> (8 * i));
    if (!writeHeader12(head, stream) || stream.write(document.memoryStorage().data(), n) != n)
        return kNotWritten;
    byteCount = kSoundInfoBlockHeadSize + n;
    return kDone;
}

int32_t readSoundInfoBlock(BFileBase& file, QV::SND::SoundInfo& info)
{
    uint8_t head[kSoundInfoBlockHeadSize];
    if (!readSoundInfoHeader(file, head))
        return kBadBlock;
    const uint32_t n = engine_bytes::load32(head + 8);
    const uint32_t position = file.tell();
    const uint64_t size = file.size();
    // The sum is 64-bit so that it cannot wrap: 0xFFFFFFF0 + 0x20 stays 0x100000010 and fails
    // against a smaller file.
    if (n >= kSoundInfoBlockLimit || position == 0xFFFFFFFFu || uint64_t(position) + n > size)
        return kBadBlock;
    std::vector<uint8_t> bytes(n);
    if (n != 0 && file.read(bytes.data(), n) != n)
        return kBadBlock;
    QV::GP::MemoryStream stream;
    stream.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), n);
    // A document that fails half way must not leave a half-filled record.
    QV::SND::SoundInfo read;
    if (!QV::SND::readSoundInfo(read, stream, n))
        return kBadBlock;
    info = std::move(read);
    return kDone;
}
