#pragma once
// Container patch files for the tests: a repository whose patch item holds
// a sealed generation-3 header and a chunk stream, written to disk.

#include "engine/base/patch_header.h"
#include "engine/base/path.h"
#include "engine/patchio/sound_items.h"

#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace containertest {

inline BPath pathOf(const std::filesystem::path& path)
{
    BPath p;
    p.setText(path.string().c_str(), BPath::kPosix);
    return p;
}

// The program's factory is the global one, as after start-up.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::GP::registerPredefinedFileTypes();
        QV::SOUND::setItemFactory(qvsItemFactory());
    }
    void TearDown() override { QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory()); }
};

// A header for the stream, sealed as a container writer seals it: minimum
// reader version, CRC of the stream, digest.
inline BPatchHeader sealedHeader(const std::string& stream, uint16_t kind = PatchKind::kInstrument)
{
    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kPatchKind, kind);
    header.setU32(PatchHeaderField::kMinimumReader, kPatchMinimumReaderVersion);
    header.setU32(PatchHeaderField::kBodyCrc, patchBodyCrc(stream.data(), stream.size()));
    header.updateDigest();
    return header;
}

struct PatchSpec {
    std::string stream = "chunk-stream";
    // Sealed over the stream unless given.
    std::optional<BPatchHeader> header;
    std::string name = "A patch"; // the sound info's name
    std::vector<std::string> banks;
    // Below an application-specific item, as the program saves them.
    bool insideAppSpecific = true;
    // Last changes to the patch item before it is written.
    std::function<void(BQVSoundPreset&)> edit;
};

// Builds the tree of a container patch in a repository.
inline BQVSoundPreset* buildPatch(BQVSRepository& repository, const PatchSpec& spec)
{
    QV::SOUND::Item* parent = repository.root();
    if (spec.insideAppSpecific)
        parent = parent->addChild(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD);
    auto* patch = dynamic_cast<BQVSoundPreset*>(parent->addChild(kTypeSoundPreset, kTagQVZ4));
    if (!patch || !patch->soundHeader() || !patch->presetChunk())
        return nullptr;
    patch->setDataPacked(true);
    const BPatchHeader header = spec.header ? *spec.header : sealedHeader(spec.stream);
    std::memcpy(patch->soundHeader()->header.data(), header.bytes.data(), BPatchHeader::kSize);
    QV::GP::Stream& data = patch->presetChunk()->openWriteStream(false);
    data.storage()->write(spec.stream.data(), spec.stream.size());
    patch->presetChunk()->endWriteStream();
    if (QV::SOUND::SoundInfoData* info = patch->soundInfo()) {
        info->name = spec.name;
        info->setBankPath(spec.banks);
    }
    if (spec.edit)
        spec.edit(*patch);
    return patch;
}

inline bool writePatchFile(const std::filesystem::path& path, const PatchSpec& spec = {})
{
    BQVSRepository repository;
    if (!buildPatch(repository, spec))
        return false;
    return repository.write(QV::GP::FileName(path.string())).isOk();
}

} // namespace containertest
