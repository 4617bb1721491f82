#pragma once
// Container patch files for the tests: a repository whose patch item holds
// a sealed generation-3 header and a chunk stream, written to disk.

#include "engine/files/patch_header.h"
#include "engine/paths/path.h"
#include "engine/patchio/sound_items.h"
#include "engine/patchio/tests/patchio_test_support.h"

#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/subtree_item.h"

#include "sound/soundconverter/sound_converter.h"

#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"
#include "varave/qvxml/init_xml.h"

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

// What start-up starts before sound information is read or written: the
// XML layer (sound-info documents) and the sound converter.
inline void startSoundServices()
{
    if (!QV::XML::isXmlSubsystemStarted())
        QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
    if (!QV::SND::isSoundConverterStarted())
        QV::SND::initSoundConverter(QV::SND::kSoundConverterInterfaceVersion, 0xF0002);
}

// A fixture with container files set up as after start-up: the file types
// known, the program's item factory the global one, the sound services
// started. Base is the fixture it extends.
template <class Base>
class WithContainerFiles : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        QV::GP::registerPredefinedFileTypes();
        QV::SOUND::setItemFactory(qvsItemFactory());
        startSoundServices();
    }
    void TearDown() override
    {
        QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory());
        Base::TearDown();
    }
};

// Container files alone, and with an engine and the program tree records.
using ContainerTest = WithContainerFiles<::testing::Test>;
using ContainerTreeTest = WithContainerFiles<patchiotest::TreeTest>;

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

struct PatchRecipe {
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
inline BQVSoundPreset* buildPatch(BQVSRepository& repository, const PatchRecipe& recipe)
{
    QV::SOUND::Item* parent = repository.root();
    if (recipe.insideAppSpecific)
        parent = parent->addChild(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD);
    auto* patch = dynamic_cast<BQVSoundPreset*>(parent->addChild(kTypeSoundPreset, kTagQVZ4));
    if (!patch || !patch->soundHeader() || !patch->presetChunk())
        return nullptr;
    patch->setDataPacked(true);
    const BPatchHeader header = recipe.header ? *recipe.header : sealedHeader(recipe.stream);
    std::memcpy(patch->soundHeader()->header.data(), header.bytes.data(), BPatchHeader::kSize);
    QV::GP::Stream& data = patch->presetChunk()->openWriteStream(false);
    data.storage()->write(recipe.stream.data(), recipe.stream.size());
    patch->presetChunk()->endWriteStream();
    if (QV::SOUND::SoundInfoData* info = patch->soundInfo()) {
        info->name = recipe.name;
        info->setBankPath(recipe.banks);
    }
    if (recipe.edit)
        recipe.edit(*patch);
    return patch;
}

inline bool writePatchFile(const std::filesystem::path& path, const PatchRecipe& recipe = {})
{
    BQVSRepository repository;
    if (!buildPatch(repository, recipe))
        return false;
    return repository.write(QV::GP::FileName(path.string())).isOk();
}

// What a saved instrument file holds of the instrument: its patch header
// and preset chunk (the file's own header carries its save time and
// place), for comparing two saves byte for byte.
inline std::string savedInstrument(const std::filesystem::path& file)
{
    BQVSRepository repository;
    if (!repository.read(QV::GP::FileName(file.string())).isOk())
        return "<unreadable>";
    repository.patchItem();
    BQVSoundPreset* item = repository.foundPatchItem();
    if (!item)
        return "<no patch item>";
    std::string out(reinterpret_cast<const char*>(item->soundHeader()->header.data()), BPatchHeader::kSize);
    const QV::SOUND::PresetChunk* chunk = item->presetChunk();
    out.append(reinterpret_cast<const char*>(chunk->bytes()), size_t(chunk->bytesHeld()));
    return out;
}

} // namespace containertest
