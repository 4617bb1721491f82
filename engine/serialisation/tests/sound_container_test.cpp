// The file-kind test for sound containers, with the container's own reader.

#include "engine/serialisation/engine_helpers.h"

#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/repository.h"

#include "engine/files/patch_header.h"
#include "varave/gp/file_type.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SoundContainerFiles, WrittenRepositoryIsOnePatchFileIsNot)
{
    QV::GP::registerPredefinedFileTypes();
    QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory());
    zt::TempDir dir;
    const QV::GP::FileName container((dir / "sound.zqs").string());
    QV::SOUND::Repository repository;
    repository.root()->addChild(QV::SOUND::kTypeBank, QV::SOUND::kTagQVSD);
    // Stops the test here if the write fails, as the first check below needs a readable container
    // on disk.
    ASSERT_EQ(repository.write(container).code(), 0u);

    // A patch file begins with its 36-byte header: no item record head.
    std::string patch(36, '\0');
    const uint32_t magic = kPatchMagicInstrument;
    std::memcpy(patch.data(), &magic, 4);
    // The file is 100 bytes long, 36 of header and 64 of filler, so it differs from the container
    // in its first bytes and not by being cut short.
    zt::writeFile(dir / "patch.zqi", patch + std::string(64, 'x'));
    // The explicit length 4 keeps the three zero bytes; built from the literal alone, the string
    // would end after the first byte.
    zt::writeFile(dir / "short.zqs", std::string("\x48\0\0\0", 4));

    installSoundItemHeaderReader();
    EXPECT_TRUE(fileIsSoundContainer(container));
    EXPECT_FALSE(fileIsSoundContainer(QV::GP::FileName((dir / "patch.zqi").string())));
    EXPECT_FALSE(fileIsSoundContainer(QV::GP::FileName((dir / "short.zqs").string())));
    EXPECT_FALSE(fileIsSoundContainer(QV::GP::FileName((dir / "missing.zqs").string())));
    // Clears the reader and then the factory, so neither stays set for later tests in the process.
    setSoundItemHeaderReader(nullptr);
    QV::SOUND::setItemFactory(nullptr);
}

} // namespace
