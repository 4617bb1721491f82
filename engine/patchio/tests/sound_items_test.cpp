/*
 * Checks the patch items of the program, a preset and its fixed-size header, as they are written,
 * read, cloned and created by number and tag. Reading a tree depends on the item factory, which is
 * global state: the fixture installs the program's factory before each test and the default one
 * after it. The round trips write a record into a buffer and read it into a second object, and
 * damaged or shortened copies must give a particular error. The last test searches a tree of
 * presets through a repository while presets are taken out of it.
 */
#include "engine/patchio/sound_items.h"

#include "engine/serialisation/tests/ser_test_support.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/item_walk.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using QV::SOUND::Result;
using sertest::Buffer;
using sertest::Reader;

// The program's factory is the global one, as after start-up.
class SoundItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::GP::registerPredefinedFileTypes();
        // The factory applies to the whole process, so a test that switches it relies on TearDown
        // to leave the default behind.
        QV::SOUND::setItemFactory(qvsItemFactory());
    }
    void TearDown() override { QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory()); }
};

TEST_F(SoundItemsTest, HeaderItemRoundTripsItsBytesAndReportsAClosedStorage)
{
    BQVSoundHeader written;
    // The factor 7 is odd, so the 222 values all differ, even after wrapping: index 36 gives 255
    // and index 37 gives 6. A shifted or swapped byte is therefore noticed.
    for (std::size_t i = 0; i < written.header.size(); ++i)
        written.header[i] = uint8_t(i * 7 + 3);
    Buffer buffer;
    QV::SOUND::WriteContext wc;
    ASSERT_EQ(QV::SOUND::writeRecord(written, buffer, wc), Result(Result::ok));

    // The frame: head with "QVZ4" (stored 34 5A 56 51) and type 4, the plain
    // item's frame, the 222 bytes.
    const std::string bytes = buffer.bytes();
    // The record's own head comes first; the item's frame starts behind it.
    const std::size_t frame = QV::SOUND::kRecordHeaderSize;
    uint64_t frameSize = 0;
    uint32_t tag = 0, type = 0;
    std::memcpy(&frameSize, bytes.data() + frame, 8);
    std::memcpy(&tag, bytes.data() + frame + 8, 4);
    std::memcpy(&type, bytes.data() + frame + 12, 4);
    // The size counts the whole frame, including the 20 bytes at its start that hold the size
    // field itself, the tag and the type.
    EXPECT_EQ(frameSize, 20u + QV::SOUND::kPlainFrameSize + 222u);
    EXPECT_EQ(tag, kTagQVZ4);
    EXPECT_EQ(type, 4u);

    BQVSoundHeader read;
    Reader reader(bytes);
    QV::SOUND::ReadContext rc;
    ASSERT_EQ(QV::SOUND::readRecord(read, reader, rc), Result(Result::ok));
    EXPECT_EQ(read.header, written.header);
    EXPECT_EQ(read.uuid(), written.uuid());

    // A copy keeps all 222 bytes.
    auto clone = read.clone();
    // clone() returns a base pointer, so the kind is checked before the static_cast below relies
    // on it.
    ASSERT_NE(dynamic_cast<BQVSoundHeader*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<BQVSoundHeader&>(*clone).header, written.header);

    // Short of the 222 bytes: 8.
    Reader shortReader(bytes.substr(frame, 20 + QV::SOUND::kPlainFrameSize + 100));
    // read() takes the frame without the record's head, which is why the shortened copy begins at
    // `frame`. It ends after 100 of the 222 bytes.
    BQVSoundHeader partial;
    QV::SOUND::ReadContext rc2;
    EXPECT_EQ(partial.read(shortReader, rc2), Result(Result::badData));

    QV::GP::MemoryStream closed;
    EXPECT_EQ(written.write(closed, wc), Result(Result::badData));
    QV::GP::Stream noStorage;
    EXPECT_EQ(written.write(noStorage, wc), Result(Result::badData));
}

TEST_F(SoundItemsTest, PresetHoldsItsHeaderAndRefusesAnotherExtensionVersion)
{
    BQVSoundPreset preset;
    ASSERT_NE(preset.soundHeader(), nullptr);
    // soundHeader() and the keyed child must be one object, so a change through either is what
    // gets written.
    EXPECT_EQ(preset.childWithKey(BQVSoundPreset::kHeaderKey), preset.soundHeader());
    // A marker value that a freshly built header is told apart by after reading and cloning.
    preset.soundHeader()->header[0] = 0x5A;

    Buffer buffer;
    QV::SOUND::WriteContext wc;
    ASSERT_EQ(QV::SOUND::writeRecord(preset, buffer, wc), Result(Result::ok));
    BQVSoundPreset read;
    {
        Reader reader(buffer.bytes());
        QV::SOUND::ReadContext rc;
        ASSERT_EQ(QV::SOUND::readRecord(read, reader, rc), Result(Result::ok));
    }
    ASSERT_NE(read.soundHeader(), nullptr);
    // The new preset already had a header before the read. A pointer kept from that time would no
    // longer match the child now stored under the key.
    EXPECT_EQ(read.soundHeader(), read.childWithKey(BQVSoundPreset::kHeaderKey));
    EXPECT_EQ(read.soundHeader()->header[0], 0x5A);
    EXPECT_NE(read.presetChunkItem(), nullptr);

    // The clone finds its own header, not the source's.
    auto clone = read.clone();
    auto* copy = dynamic_cast<BQVSoundPreset*>(clone.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->soundHeader(), nullptr);
    EXPECT_NE(copy->soundHeader(), read.soundHeader());
    EXPECT_EQ(copy->soundHeader()->header[0], 0x5A);

    // The frame alone ends with the u16 extension version.
    Buffer frame;
    ASSERT_EQ(preset.write(frame, wc), Result(Result::ok));
    std::string bytes = frame.bytes();
    // The two version bytes are 0 in what the program writes. Changing one of them makes the
    // version non-zero, and the read must then refuse the frame.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
    bytes[bytes.size() - 2] = 1;
    Reader reader(bytes);
    QV::SOUND::ReadContext rc;
    BQVSoundPreset refused;
    EXPECT_EQ(refused.read(reader, rc), Result(Result::badVersion));
}

TEST_F(SoundItemsTest, PresetWithoutKey1001ReadsANullHeader)
{
    BQVSoundPreset preset;
    BQVSoundHeader* header = preset.soundHeader();
    // Once moveTo(nullptr) has detached the header, the test owns it and has to delete it.
    ASSERT_TRUE(header->moveTo(nullptr));
    delete header;
    Buffer buffer;
    QV::SOUND::WriteContext wc;
    ASSERT_EQ(QV::SOUND::writeRecord(preset, buffer, wc), Result(Result::ok));

    BQVSoundPreset read;
    // The target starts with a header, so the null expected after the read comes from the data and
    // not from an unset pointer.
    ASSERT_NE(read.soundHeader(), nullptr);
    Reader reader(buffer.bytes());
    QV::SOUND::ReadContext rc;
    ASSERT_EQ(QV::SOUND::readRecord(read, reader, rc), Result(Result::ok));
    EXPECT_EQ(read.soundHeader(), nullptr);
    EXPECT_EQ(read.childWithKey(BQVSoundPreset::kHeaderKey), nullptr);
}

TEST_F(SoundItemsTest, KindsAnswerTheirOwnAndTheirBasesPairs)
{
    constexpr uint32_t QVSD = QV::SOUND::kTagQVSD;
    BQVSoundPreset preset;
    BQVSoundHeader header;
    // Number and tag count as a pair. Both items answer to type 1 under the container's tag, but
    // not to type 1 under the program's; type 3 is the preset only under the program's tag.
    const struct {
        uint32_t type, tag;
        bool preset, header;
    } cases[] = {
        {3, kTagQVZ4, true, false}, {101, QVSD, true, false}, {1, QVSD, true, true},
        {4, kTagQVZ4, false, true}, {3, QVSD, false, false},  {1, kTagQVZ4, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preset.isKindOf(c.type, c.tag), c.preset) << c.type;
        EXPECT_EQ(header.isKindOf(c.type, c.tag), c.header) << c.type;
    }
    EXPECT_EQ(preset.tag(), kTagQVZ4);
    EXPECT_EQ(preset.typeNumber(), 3u);
    EXPECT_STREQ(preset.typeName(), "BQVSoundPreset");
    EXPECT_EQ(header.typeNumber(), 4u);
    EXPECT_STREQ(header.typeName(), "BQVSoundHeader");
}

TEST_F(SoundItemsTest, FactoryMakesTheProgramsKindsAndPassesTheRestOn)
{
    QVSItemFactory& factory = *qvsItemFactory();
    EXPECT_EQ(qvsItemFactory(), &factory);
    EXPECT_NE(dynamic_cast<BQVSoundPreset*>(factory.create(3, kTagQVZ4).get()), nullptr);
    EXPECT_NE(dynamic_cast<BQVSoundHeader*>(factory.create(4, kTagQVZ4).get()), nullptr);
    // An unknown number under the program's own tag gives null.
    EXPECT_EQ(factory.create(5, kTagQVZ4), nullptr);
    EXPECT_NE(dynamic_cast<QV::SOUND::Bank*>(factory.create(100, QV::SOUND::kTagQVSD).get()), nullptr);
    auto preset = factory.create(101, QV::SOUND::kTagQVSD);
    ASSERT_NE(preset, nullptr);
    // Type 101 is the container's plain preset, although the program's preset also answers to that
    // pair.
    EXPECT_EQ(dynamic_cast<BQVSoundPreset*>(preset.get()), nullptr);
    EXPECT_EQ(preset->typeNumber(), 101u);

    // Under the container's own factory the program's items are generic.
    Buffer buffer;
    QV::SOUND::WriteContext wc;
    QV::SOUND::Item root;
    ASSERT_TRUE(root.insertChild(0, new BQVSoundPreset()));
    ASSERT_EQ(QV::SOUND::writeRecord(root, buffer, wc), Result(Result::ok));
    // Switched between writing and reading, so the same bytes are now built by a factory that does
    // not know the program's classes.
    QV::SOUND::setItemFactory(QV::SOUND::defaultItemFactory());
    QV::SOUND::Item plain;
    Reader reader(buffer.bytes());
    QV::SOUND::ReadContext rc;
    ASSERT_EQ(QV::SOUND::readRecord(plain, reader, rc), Result(Result::ok));
    ASSERT_NE(plain.childAt(0), nullptr);
    EXPECT_EQ(dynamic_cast<BQVSoundPreset*>(plain.childAt(0)), nullptr);
    // The generic item still answers to the stored kind and to its base, so code that asks by pair
    // works without the class.
    EXPECT_TRUE(plain.childAt(0)->isKindOf(3, kTagQVZ4));
    EXPECT_TRUE(plain.childAt(0)->isKindOf(101, QV::SOUND::kTagQVSD));
}

// Patch items below a root: depth and order decide which one is found.
TEST_F(SoundItemsTest, RepositoryFindsTheShallowestThenFirstPatchItem)
{
    BQVSRepository repository;
    ASSERT_NE(repository.root(), nullptr);
    // A repository with a root but no preset gives an empty result, not an error.
    EXPECT_TRUE(repository.patchItem().isEmpty());
    EXPECT_EQ(repository.foundPatchItem(), nullptr);

    // root -> plain(0) -> patch A at depth 2; root -> patch B at depth 1;
    // root -> patch C at depth 1, after B.
    auto* holder = new QV::SOUND::Item();
    ASSERT_TRUE(repository.root()->insertChild(0, holder));
    auto* deep = new BQVSoundPreset();
    ASSERT_TRUE(holder->insertChild(0, deep));
    auto* first = new BQVSoundPreset();
    auto* second = new BQVSoundPreset();
    ASSERT_TRUE(repository.root()->insertChild(1, first));
    ASSERT_TRUE(repository.root()->insertChild(2, second));

    // `deep` was inserted first and lies under the lowest key, but depth decides before order.
    EXPECT_EQ(repository.patchItem().get(), first);
    EXPECT_EQ(repository.foundPatchItem(), first);
    EXPECT_EQ(repository.headerItem().get(), first->soundHeader());
    EXPECT_EQ(repository.soundInfoItem().get(), first->childWithKey(QV::SOUND::Preset::kSoundInfoKey));

    ASSERT_TRUE(first->moveTo(nullptr));
    delete first;
    // The search has to follow the tree as it is now; a remembered result would point to the
    // deleted preset.
    EXPECT_EQ(repository.patchItem().get(), second);
    ASSERT_TRUE(second->moveTo(nullptr));
    delete second;
    // The deeper preset is found once no shallower one is left.
    EXPECT_EQ(repository.patchItem().get(), deep);
}

} // namespace
