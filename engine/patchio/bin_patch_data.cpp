#include "engine/patchio/bin_patch_data.h"

#include "engine/base/file.h"
#include "engine/serialisation/engine_helpers.h"

#include "fastlz/fastlz.h"

#include <vector>

namespace SER {

int32_t readPatchPayload(BFileBase& file, BPatchHeader& header, QV::GP::MemoryStream& out)
{
    using namespace PatchDataStatus;
    namespace F = PatchHeaderField;
    if (!file.isOpen())
        return kWrongKind;
    if (file.read(header.bytes.data(), BPatchHeader::kSize) != BPatchHeader::kSize)
        return kShort;
    const bool swapped = header.needsSwap();
    if (swapped)
        swapGen3(header.bytes.data());

    if (header.u32(F::kMarker) != kPatchMarkerGeneration3)
        return kWrongKind;
    if (!header.verifyDigest())
        return kDamaged;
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
    if (position == 0xFFFFFFFFu || position > end || storedSize > end - position)
        return kDamaged;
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
    memory.releaseDirect();
    if (produced != unpackedSize)
        return kDamaged;
    memory.seek(0, QV::GP::kSeekStart);
    out.setByteOrder(swapped ? QV::GP::Stream::kBigEndian : QV::GP::Stream::kLittleEndian);
    return kValid;
}

Z42BinPatchData::Z42BinPatchData(BEngine* engine, const BPath& path) : BinPatchData(engine)
{
    BFile file;
    if (file.open(path, false, false, 0x58585858u /* "XXXX" */) != BFileBase::kOk || !file.isOpen()) {
        status_ = PatchDataStatus::kWrongKind;
        return;
    }
    status_ = readPatchPayload(file, header_, stream_);
}

Z42BinPatchData::Z42BinPatchData(BEngine* engine, BFileBase& file) : BinPatchData(engine)
{
    status_ = readPatchPayload(file, header_, stream_);
}

int patchFileClass(const BPath& path)
{
    const int generation = patchFileGeneration(path);
    if (generation >= 1 && generation <= 3)
        return generation;
    if (generation == 4)
        return 0; // a folder
    return fileIsSoundContainer(path.toFileName()) ? 4 : 0;
}

std::unique_ptr<BinPatchData> makeBinPatchData(int fileClass, BEngine* engine, const BPath& path)
{
    if (fileClass == 3)
        return std::make_unique<Z42BinPatchData>(engine, path);
    return nullptr;
}

} // namespace SER
