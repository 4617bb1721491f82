/*
 * Turns a patch file in either container into a checked header plus a chunk stream ready to read.
 * Both forms pass their header through checkHeaderIdentity first, so later steps see host-order
 * fields that the digest has covered. The packed path then bounds, checks and unpacks the body
 * into memory of its own, while the container path checks the chunk in place and points into the
 * loaded repository. Outcomes travel as status codes, and a stream is meaningful only after
 * kValid. makeBinPatchData picks the form from the class that patchFileClass finds.
 */
#include "engine/patchio/bin_patch_data.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/patchio/sound_information.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/serialisation/sound_info_block.h"

#include "fastlz/fastlz.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/sound_info.h"
#include "sound/sound_info_document.h"

#include <cstring>
#include <vector>

namespace SER {

namespace {

// The checks both forms share, on a header just read: its byte order
// (swapped into host order when stored the other way), the second magic (2)
// and the digest (3).
int32_t checkHeaderIdentity(BPatchHeader& header, bool& swapped)
{
    // Taken before the swap, which rewrites the header in place: afterwards the bytes no longer
    // show how they were stored, and the callers need that to set the stream's byte order.
    swapped = header.needsSwap();
    if (swapped)
        swapGen3(header.bytes.data());
    if (header.u32(PatchHeaderField::kMarker) != kPatchMarkerGeneration3)
        return PatchDataStatus::kWrongKind;
    if (!header.verifyDigest())
        return PatchDataStatus::kDamaged;
    return PatchDataStatus::kValid;
}

} // namespace

int32_t readPatchPayload(BFileBase& file, BPatchHeader& header, QV::GP::MemoryStream& out)
{
    using namespace PatchDataStatus;
    namespace F = PatchHeaderField;
    if (!file.isOpen())
        return kWrongKind;
    if (file.read(header.bytes.data(), BPatchHeader::kSize) != BPatchHeader::kSize)
        return kShort;
    bool swapped = false;
    if (const int32_t identity = checkHeaderIdentity(header, swapped); identity != kValid)
        return identity;
    // Tested before the body is touched, so a packed patch that needs a newer reader is reported
    // as such even when its body is also bad.
    if (header.u32(F::kMinimumReader) > kPatchWriterVersion)
        return kNewerProgramNeeded;
    const uint32_t storedSize = header.u32(F::kBodySize);
    if (storedSize == 0)
        return kShort;

    // Both sizes come from the file: refuse what the bytes present cannot
    // hold before allocating for them.
    const uint32_t position = file.tell();
    const uint32_t end = file.size();
    const uint32_t unpackedSize = header.u32(F::kUnpackedSize);
    // The position > end test must come before the subtraction, which is unsigned and would wrap.
    // With position 222 and end 1222, 1000 bytes are left, so a stored size of 1001 is refused.
    // Bytes left over are allowed, since a sound-info block may follow the payload.
    if (position == 0xFFFFFFFFu || position > end || storedSize > end - position)
        return kDamaged;
    // The product is 64-bit: a stored size of 0x01000000 times 256 would wrap to 0 in 32 bits. A
    // stored size of 100 admits up to 25600 unpacked bytes.
    if (unpackedSize == 0 || uint64_t(unpackedSize) > kMaxUnpackFactor * storedSize)
        return kDamaged;

    std::vector<uint8_t> stored(storedSize);
    if (file.read(stored.data(), storedSize) != storedSize)
        return kDamaged;
    if (patchBodyCrc(stored.data(), storedSize) != header.u32(F::kBodyCrc))
        return kDamaged;

    QV::GP::MemoryStorage& memory = out.memoryStorage();
    if (!memory.open(QV::GP::kModeReadWrite, unpackedSize, 1.4f))
        return kDamaged;
    uint8_t* target = memory.reserveDirect(unpackedSize);
    if (target == nullptr)
        return kDamaged;
    const std::size_t produced = QV::FastLZ::decompress(stored.data(), storedSize, target, unpackedSize);
    // Released before the size is judged, so the failure path also ends the direct access.
    memory.releaseDirect();
    if (produced != unpackedSize)
        return kDamaged;
    memory.seek(0, QV::GP::kSeekStart);
    // Only the header was swapped; the unpacked bytes keep their stored order, and the stream
    // converts as it is read.
    out.setByteOrder(swapped ? QV::GP::Stream::kBigEndian : QV::GP::Stream::kLittleEndian);
    return kValid;
}

Z42BinPatchData::Z42BinPatchData(BEngine* engine, const BPath& path, QV::SND::SoundInfo* soundRecord)
    : BinPatchData(engine)
{
    BFile file;
    if (file.open(path, false, false, 0x58585858u /* "XXXX" */) != BFileBase::kOk || !file.isOpen()) {
        status_ = PatchDataStatus::kWrongKind;
        return;
    }
    status_ = readPatchPayload(file, header_, stream_);
    // Relies on readPatchPayload leaving the file just after the payload. The status stays kValid
    // whatever this finds.
    if (status_ == PatchDataStatus::kValid && soundRecord)
        readSoundInfoBlock(file, *soundRecord);
}

Z42BinPatchData::Z42BinPatchData(BEngine* engine, BFileBase& file, QV::SND::SoundInfo* soundRecord)
    : BinPatchData(engine)
{
    status_ = readPatchPayload(file, header_, stream_);
    if (status_ == PatchDataStatus::kValid && soundRecord)
        readSoundInfoBlock(file, *soundRecord);
}

int32_t checkContainerPatch(BQVSRepository& repository, BPatchHeader& header, bool& swapped)
{
    using namespace PatchDataStatus;
    namespace F = PatchHeaderField;
    swapped = false;
    BQVSoundPreset* patch = repository.patchItem().kind();
    if (!patch)
        return kWrongKind;
    if (const BQVSoundHeader* stored = patch->soundHeader())
        std::memcpy(header.bytes.data(), stored->header.data(), BPatchHeader::kSize);
    else
        header.bytes.fill(0);
    if (const int32_t identity = checkHeaderIdentity(header, swapped); identity != kValid)
        return identity;
    const QV::SOUND::PresetChunk* chunk = patch->presetChunk();
    // The bytesHeld test keeps the CRC below from running past the data when the stated size is
    // larger.
    if (!chunk || chunk->size == 0 || chunk->bytesHeld() < chunk->size)
        return kDamaged;
    // Here the CRC covers the unpacked chunk; in the packed form it covers the compressed bytes.
    if (patchBodyCrc(chunk->bytes(), std::size_t(chunk->size)) != header.u32(F::kBodyCrc))
        return kDamaged;
    // Comes after the CRC, unlike in the packed form: a container that is both damaged and too new
    // reports kDamaged.
    if (header.u32(F::kMinimumReader) > kPatchWriterVersion)
        return kNewerProgramNeeded;
    return kValid;
}

Z43BinPatchData::Z43BinPatchData(BEngine* engine, const BPath& path) : BinPatchData(engine)
{
    open(path, nullptr, nullptr);
}

Z43BinPatchData::Z43BinPatchData(BEngine* engine, const BPath& path, QV::SOUND::SoundInfoData* infoRecord)
    : BinPatchData(engine)
{
    open(path, infoRecord, nullptr);
}

Z43BinPatchData::Z43BinPatchData(BEngine* engine, const BPath& path, QV::SND::SoundInfo* soundRecord)
    : BinPatchData(engine)
{
    open(path, nullptr, soundRecord);
}

Z43BinPatchData::~Z43BinPatchData() = default;

void Z43BinPatchData::open(const BPath& path, QV::SOUND::SoundInfoData* infoRecord, QV::SND::SoundInfo* soundRecord)
{
    // Stays null on each early return, which isValid also tests.
    stream_ = nullptr;
    if (!repository_.read(path.toFileName()).isOk()) {
        status_ = PatchDataStatus::kWrongKind;
        return;
    }
    bool swapped = false;
    status_ = checkContainerPatch(repository_, header_, swapped);
    if (status_ != PatchDataStatus::kValid)
        return;
    // No null test is needed here or on the chunk below, as kValid implies that both were found.
    BQVSoundPreset* patch = repository_.foundPatchItem();
    if (const QV::SOUND::SoundInfoData* info = patch->soundInfo()) {
        if (infoRecord)
            *infoRecord = *info;
        if (soundRecord)
            soundInfoItemToRecord(header_.appVersionHex(), *info, *soundRecord);
    }
    QV::GP::Stream& chunkStream = patch->presetChunk()->readStream(true);
    chunkStream.setByteOrder(swapped ? QV::GP::Stream::kBigEndian : QV::GP::Stream::kLittleEndian);
    stream_ = &chunkStream;
}

QV::SOUND::SoundInfoItem* Z43BinPatchData::soundInfoItem() const
{
    BQVSoundPreset* patch = repository_.foundPatchItem();
    return patch ? dynamic_cast<QV::SOUND::SoundInfoItem*>(patch->childWithKey(QV::SOUND::Preset::kSoundInfoKey))
                 : nullptr;
}

// Does not look at the status, so a patch item with a damaged chunk still gives its identifier.
const QV::SOUND::Uuid* Z43BinPatchData::identifier() const
{
    BQVSoundPreset* patch = repository_.foundPatchItem();
    return patch ? &patch->uuid() : nullptr;
}

int patchFileClass(const BPath& path)
{
    const int generation = patchFileGeneration(path);
    if (generation >= 1 && generation <= 3)
        return generation;
    // Generation 4 and class 4 mean different things, so this value must not be passed through as
    // a class.
    if (generation == 4)
        return 0; // a folder
    return fileIsSoundContainer(path.toFileName()) ? 4 : 0;
}

// A non-null result may still have failed its checks, so callers test the pointer first and then
// isValid.
std::unique_ptr<BinPatchData> makeBinPatchData(int fileClass, BEngine* engine, const BPath& path,
                                               QV::SND::SoundInfo* soundRecord)
{
    if (fileClass == 3)
        return std::make_unique<Z42BinPatchData>(engine, path, soundRecord);
    if (fileClass == 4)
        return std::make_unique<Z43BinPatchData>(engine, path, soundRecord);
    return nullptr;
}

} // namespace SER
