/*
 * Builds container patch files from recipes in a temporary folder, opens them with
 * SER::Z43BinPatchData and compares what comes back: status, header fields, stream bytes and sound
 * information. A well-formed patch is followed through both sound-information types and the
 * factory, then a table applies one damage per row, and last a header is stored in the other byte
 * order. The fixture registers the file types, sets the item factory and starts the sound services
 * before a test body runs, and puts the default factory back afterwards.
 */
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/sound_information.h"

#include "engine/patchio/tests/container_test_support.h"

#include "engine/serialisation/engine_helpers.h"

#include "sound/qvsound/sound_info_data.h"
#include "sound/sound_info.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace F = PatchHeaderField;
using namespace SER::PatchDataStatus;
using containertest::ContainerTest;
using containertest::PatchRecipe;
using containertest::pathOf;
using containertest::sealedHeader;
using containertest::writePatchFile;

// The string is cut to the count that readBytes reports, so a caller may ask for more than there
// is: 100 asked of a 23-byte stream gives 23 bytes.
std::string readAll(QV::GP::Stream& stream, std::size_t size)
{
    std::string bytes(size, '\0');
    bytes.resize(std::size_t(stream.readBytes(bytes.data(), size)));
    return bytes;
}

TEST_F(ContainerTest, AValidContainerPatchHandsOutItsStreamAndSoundInformation)
{
    zt::TempDir dir;
    PatchRecipe recipe;
    // The explicit length 6 keeps the null bytes; built from the bare literal, the string would
    // end after its first byte.
    recipe.stream = std::string("\x4B\x00\x10\x00\x00\x00", 6) + "instrument chunks";
    recipe.name = "Warm pad";
    recipe.banks = {"Library", "Pads", "Soft"};
    ASSERT_TRUE(writePatchFile(dir / "pad.zqi", recipe));
    const BPath path = pathOf(dir / "pad.zqi");

    QV::SND::SoundInfo record;
    SER::Z43BinPatchData data(nullptr, path, &record);
    ASSERT_TRUE(data.isValid()) << data.status();
    EXPECT_EQ(data.header().u16(F::kPatchKind), PatchKind::kInstrument);
    EXPECT_EQ(data.stream().byteOrder(), QV::GP::Stream::kLittleEndian);
    EXPECT_EQ(readAll(data.stream(), 100), recipe.stream);
    EXPECT_EQ(record.name, "Warm pad");
    // Library number 0 (the program's own): level 1 of the chain.
    EXPECT_EQ(record.banks, std::set<std::string>{"Pads"});

    ASSERT_NE(data.soundInfoItem(), nullptr);
    EXPECT_EQ(data.soundInfoItem()->record.name, "Warm pad");
    ASSERT_NE(data.identifier(), nullptr);
    // Two nil identifiers would also compare equal, so the nil check below is needed to give this
    // comparison meaning.
    EXPECT_EQ(*data.identifier(), data.repository().foundPatchItem()->uuid());
    EXPECT_FALSE(data.identifier()->isNil());

    // The second output type keeps the whole bank chain in order, where the record above holds a
    // single level of it as a set.
    QV::SOUND::SoundInfoData itemForm;
    SER::Z43BinPatchData copy(nullptr, path, &itemForm);
    ASSERT_TRUE(copy.isValid());
    EXPECT_EQ(itemForm.name, "Warm pad");
    EXPECT_EQ(itemForm.bankPath, recipe.banks);
    EXPECT_EQ(*copy.identifier(), *data.identifier());

    // Through the file class, as the loaders open it.
    installSoundItemHeaderReader();
    EXPECT_EQ(SER::patchFileClass(path), 4);
    // The reader hook is global, so it is taken out before later tests run; the factory call below
    // gets class 4 directly and does not ask for it.
    setSoundItemHeaderReader(nullptr);
    QV::SND::SoundInfo viaFactory;
    std::unique_ptr<SER::BinPatchData> made = SER::makeBinPatchData(4, nullptr, path, &viaFactory);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isValid());
    EXPECT_EQ(viaFactory.name, "Warm pad");
}

TEST_F(ContainerTest, EachDamageGivesItsStatus)
{
    zt::TempDir dir;
    const std::string stream = "chunk stream bytes";
    // The digest is recomputed after the change, so the altered field is the one thing wrong with
    // the header.
    auto resealed = [&](const std::function<void(BPatchHeader&)>& change) {
        BPatchHeader header = sealedHeader(stream);
        change(header);
        header.updateDigest();
        return header;
    };
    struct Case {
        const char* what;
        std::function<void(PatchRecipe&)> make;
        int32_t status;
    };
    const Case cases[] = {
        {"valid", [](PatchRecipe&) {}, kValid},
        {"second magic", [&](PatchRecipe& s) { s.header = resealed([](BPatchHeader& h) { h.setU32(F::kMarker, 1); }); },
         kWrongKind},
        {"digest",
         [&](PatchRecipe& s) {
             s.header = sealedHeader(stream);
             // Flips the bits of one digest byte after sealing; the fields and the CRC stay right.
             s.header->bytes[F::kDigest] ^= 0xFF;
         },
         kDamaged},
        {"no data",
         [&](PatchRecipe& s) {
             s.stream.clear();
             // Sealed over the empty stream, so CRC and digest match and the missing data alone
             // decides the status.
             s.header = sealedHeader(stream);
         },
         kDamaged},
        {"crc",
         [&](PatchRecipe& s) {
             s.header = resealed([&](BPatchHeader& h) { h.setU32(F::kBodyCrc, h.u32(F::kBodyCrc) + 1); });
         },
         kDamaged},
        {"newer program",
         [&](PatchRecipe& s) {
             s.header = resealed([](BPatchHeader& h) { h.setU32(F::kMinimumReader, kPatchWriterVersion + 1); });
         },
         kNewerProgramNeeded},
        {"no header child",
         [](PatchRecipe& s) {
             // buildPatch runs the edit last, after it has copied the header and stream, so the
             // child can go without upsetting the build.
             s.edit = [](BQVSoundPreset& patch) {
                 BQVSoundHeader* header = patch.soundHeader();
                 header->moveTo(nullptr);
                 delete header;
             };
         },
         kWrongKind},
    };
    for (const Case& c : cases) {
        PatchRecipe recipe;
        // Set before make runs: the other way round, the row that clears the stream would get its
        // bytes back.
        recipe.stream = stream;
        c.make(recipe);
        ASSERT_TRUE(writePatchFile(dir / "p.zqi", recipe)) << c.what;
        SER::Z43BinPatchData data(nullptr, pathOf(dir / "p.zqi"));
        EXPECT_EQ(data.status(), c.status) << c.what;
        EXPECT_EQ(data.isValid(), c.status == kValid) << c.what;
    }

    // A container without a patch item, a file that is no container, none.
    BQVSRepository empty;
    ASSERT_TRUE(empty.write(QV::GP::FileName((dir / "empty.zqi").string())).isOk());
    zt::writeFile(dir / "text.zqi", std::string("not a container at all, just text"));
    for (const char* leaf : {"empty.zqi", "text.zqi", "missing.zqi"}) {
        SER::Z43BinPatchData data(nullptr, pathOf(dir / leaf));
        EXPECT_EQ(data.status(), kWrongKind) << leaf;
        EXPECT_FALSE(data.isValid()) << leaf;
        EXPECT_EQ(data.soundInfoItem(), nullptr) << leaf;
    }
}

TEST_F(ContainerTest, AHeaderStoredSwappedGivesASwappedStream)
{
    zt::TempDir dir;
    PatchRecipe recipe;
    // Read big-endian the two bytes give 0x004B, little-endian they would give 0x4B00. The length
    // is needed because the first byte is null.
    recipe.stream = std::string("\x00\x4B", 2);
    BPatchHeader swapped = sealedHeader(recipe.stream);
    swapGen3(swapped.bytes.data());
    recipe.header = swapped;
    ASSERT_TRUE(writePatchFile(dir / "be.zqi", recipe));

    SER::Z43BinPatchData data(nullptr, pathOf(dir / "be.zqi"));
    ASSERT_TRUE(data.isValid()) << data.status();
    // The header comes back in native order, so the plain constant matches; the stream is not
    // converted but carries its byte order with it.
    EXPECT_EQ(data.header().u32(F::kMarker), kPatchMarkerGeneration3);
    EXPECT_EQ(data.header().u16(F::kPatchKind), PatchKind::kInstrument);
    EXPECT_EQ(data.stream().byteOrder(), QV::GP::Stream::kBigEndian);
    EXPECT_EQ(data.stream().readUInt16(), 0x4B);
}

} // namespace
