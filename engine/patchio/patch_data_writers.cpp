/*
 * Turns serialised chunk streams into stored patches in two forms: a header followed by a
 * FastLZ-packed body and optional sound info, or an item of a sound repository with the header
 * sealed into it. In both forms the header comes last in the work, since its checks are computed
 * from the finished body. The undo snapshot uses the repository form: under the repository lock it
 * serialises the program, its slot's save settings and the file table, seals the item and writes
 * it out.
 */
#include "engine/patchio/patch_data_writers.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_information.h"
#include "engine/patchio/sound_items.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/sound_info_block.h"

#include "fastlz/fastlz.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/sound_info.h"
#include "sound/sound_info_document.h"
#include "varave/gp/memory_storage.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace SER {

// FastLZ can make incompressible input larger and asks for an output buffer 5% above the input and
// at least 66 bytes. A 40-byte stream gives 42 and is raised to 66; 1000 bytes give about 1050.
uint32_t compressedWorkBufferSize(uint32_t length)
{
    const float scaled = float(length) * 1.05f;
    return std::max<uint32_t>(66u, uint32_t(scaled));
}

bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, const uint8_t* stream, uint32_t length,
                              const QV::SND::SoundInfo* soundInfo)
{
    if (stream == nullptr || length == 0)
        return false;
    std::vector<uint8_t> packed(compressedWorkBufferSize(length));
    const std::size_t packedSize =
        QV::FastLZ::compress(QV::FastLZ::levelForSize(length), stream, length, packed.data(), packed.size());
    if (packedSize == 0)
        return false;
    // The header stands first in the output but depends on the packed bytes and both lengths, so
    // packing is completed in memory before anything is written.
    header.finish(packed.data(), uint32_t(packedSize), length);
    if (output.write(header.bytes.data(), BPatchHeader::kSize) != BPatchHeader::kSize)
        return false;
    if (output.write(packed.data(), uint32_t(packedSize)) != packedSize)
        return false;
    uint32_t blockSize = 0;
    // The block is optional: with null or empty sound info the output ends after the packed data
    // and still counts as complete.
    if (soundInfo && !soundInfo->isEmpty())
        return writeSoundInfoBlock(*soundInfo, output, blockSize) == 0;
    return true;
}

bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, QV::GP::MemoryStream& source,
                              const QV::SND::SoundInfo* soundInfo)
{
    QV::GP::MemoryStorage& memory = source.memoryStorage();
    // The write position is taken as the length, not the capacity, which includes unused room. The
    // source must therefore still stand at its end; a rewound stream has position 0 and is
    // refused.
    const int64_t written = memory.position();
    if (written <= 0 || uint64_t(written) > memory.capacity() || written > int64_t(0xFFFFFFFFu))
        return false;
    return writeCompressedPatchData(output, header, memory.data(), uint32_t(written), soundInfo);
}

// Call this when the chunk's body is final, as the checksum is taken from the bytes it holds now.
// False, with the header unchanged, when the item has no sound header.
bool sealPatchItemHeader(BQVSoundPreset& item, BPatchHeader& header)
{
    BQVSoundHeader* target = item.soundHeader();
    if (!target)
        return false;
    header.setU32(PatchHeaderField::kMinimumReader, kPatchMinimumReaderVersion);
    if (const QV::SOUND::PresetChunk* chunk = item.presetChunk()) {
        const uint8_t* bytes = chunk->bytes();
        // The smaller of the declared and the held size keeps the checksum inside the buffer: 500
        // declared with 300 held is summed over 300.
        const uint64_t size = std::min<uint64_t>(chunk->size, chunk->bytesHeld());
        header.setU32(PatchHeaderField::kBodyCrc, patchBodyCrc(bytes, bytes ? size_t(size) : 0));
    }
    // Has to follow the field changes above and precede the copy. The item gets its own copy, so
    // later changes to the caller's header do not reach it.
    header.updateDigest();
    std::copy(header.bytes.begin(), header.bytes.end(), target->header.begin());
    return true;
}

namespace {

// The steps both finishes share: the library check and the header.
bool sealForLibrary(BQVSoundPreset& item, BPatchHeader& header)
{
    std::string library;
    // The name found is not used; the lookup only decides whether the version belongs to a known
    // library. If not, the item stays unsealed.
    if (!findContentLibrary(header.appVersionHex(), library))
        return false;
    return sealPatchItemHeader(item, header);
}

} // namespace

bool finishPatchItem(BEngine*, BQVSoundPreset& item, BPatchHeader& header, const QV::SOUND::SoundInfoData* soundInfo)
{
    if (!sealForLibrary(item, header))
        return false;
    // An item without a sound info part is left without one, and the finish still succeeds.
    if (soundInfo && item.soundInfo())
        item.setSoundInfo(*soundInfo);
    return true;
}

bool finishPatchItemWithLibraryInfo(BEngine*, BQVSoundPreset& item, BPatchHeader& header,
                                    const QV::SND::SoundInfo* soundInfo)
{
    if (!sealForLibrary(item, header))
        return false;
    // Unlike the plain finish, the info is not set as given but passes through the library
    // conversion, which fills the item's own object in place.
    if (soundInfo && item.soundInfo())
        soundInfoFromLibrary(header.appVersionHex(), *soundInfo, *item.soundInfo());
    return true;
}

namespace {

// Puts the instrument's library flags and snapshot mark back when the undo
// write ends, however it ends: the write must not change the instrument.
class InstrumentStateKeeper {
public:
    explicit InstrumentStateKeeper(BProgram& program)
        : program_(program)
        , loadingFlags_(program.loadingFlags)
        , snapshotMark_(program.snapshot.mark)
    {
        for (std::size_t i = 0; i < editorsOpen_.size(); ++i)
            editorsOpen_[i] = program.scriptSlots[i].sourceEditorOpen;
    }
    // Also runs on the early returns of a failed write, so no exit needs its own restore.
    ~InstrumentStateKeeper()
    {
        program_.loadingFlags = loadingFlags_;
        program_.snapshot.mark = snapshotMark_;
        // A protected script is stored with its editor closed; the editor
        // the user is writing in stays open.
        for (std::size_t i = 0; i < editorsOpen_.size(); ++i)
            program_.scriptSlots[i].sourceEditorOpen = editorsOpen_[i];
    }
    // Not copyable, since a second keeper would put the same state back again at a later moment.
    InstrumentStateKeeper(const InstrumentStateKeeper&) = delete;
    InstrumentStateKeeper& operator=(const InstrumentStateKeeper&) = delete;

private:
    // Held by reference: the program has to outlive the keeper.
    BProgram& program_;
    uint32_t loadingFlags_;
    bool snapshotMark_;
    std::array<bool, BProgram::kScriptSlots> editorsOpen_{};
};

} // namespace

// Returns 0 on success and -1 on any failure it detects. The mutex is recursive, so a caller that
// already holds the repository lock can call this.
int32_t writeUndoSnapshot(BEngine& engine, int32_t address, const BPath& undoFile)
{
    std::lock_guard<std::recursive_mutex> lock(repositoryLock());
    BProgram* program = engine.rack().program(address);
    BProgramContainer* slot = engine.rack().slot(address / 128);
    if (!program || !slot || undoFile.isEmpty())
        return -1;

    BQVSRepository repository;
    if (!repository.root())
        return -1;
    auto* item = dynamic_cast<BQVSoundPreset*>(repository.root()->addChild(kTypeSoundPreset, kTagQVZ4));
    if (!item || !item->soundHeader() || !item->presetChunk())
        return -1;

    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kPatchKind, PatchKind::kInstrument);
    uint16_t libraryId = 0;
    uint32_t flags = 0;
    instrumentLibraryIds(engine, -1, libraryId, flags);
    header.setU16(PatchHeaderField::kLibraryId, libraryId);
    header.setU32(PatchHeaderField::kFlags, flags);

    item->setSoundInfo(program->soundInfo);
    // The restore takes the item's identifier as the instrument's: the
    // snapshot carries the one the instrument has (nil included), so that an
    // undo does not give the instrument a new identity.
    item->setUuid(program->containerIdentifier);

    // Created before the first write call, because it can only restore what it saw beforehand.
    InstrumentStateKeeper keeper(*program);
    const PatchContextNumbers numbers = patchContextNumbers(header);
    WriteContext context(&engine, BPath(), numbers.fileVersion, numbers.libraryId, 0);
    context.supportFolder = commonProgramFilesFolder();
    // An undo restores the same instrument, so ids are written, in contrast to group and zone
    // copies.
    context.writeIds = true;
    context.singleAddress = -1;
    QV::SOUND::PresetChunk& chunk = *item->presetChunk();
    try {
        QV::GP::Stream& stream = chunk.openWriteStream(false);
        writeObjectChunk(stream, *program, context);
        writeObjectChunk(stream, slot->saveSettings, context);
        // Last, after both objects have passed through the context the table is built from.
        writeFileTableChunk(context, stream);
    } catch (const BSerError&) {
        return -1;
    }
    // The stream is ended before sealing, so that the checksum covers the finished chunk.
    if (!chunk.endWriteStream())
        return -1;
    if (!sealPatchItemHeader(*item, header))
        return -1;
    // The undo file is first touched here; each failure above leaves an existing one as it was.
    if (!repository.write(undoFile.toFileName()).isOk())
        return -1;
    return 0;
}

} // namespace SER
