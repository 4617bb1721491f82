// The import library writer's instrument and bank documents loaded whole:
// behind a kind-1 and a kind-0 header, with sox WAV files where their sample
// references point, through the real sample pool into a staged rack. Every
// program, bank, voice group, group, playback mode, zone, loop, bus and the
// output mapping must hold what python3's xml.etree reading of the document
// says, converted as the readers' rules say, and every zone its sample. The
// memory entry must build the same rack.

#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "engine/files/patch_header.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/text_patch_parsers.h"
#include "engine/patchio/textpatch/tests/z2_module_oracle.h"
#include "engine/patchio/textpatch/tests/z2_oracle.h"
#include "engine/patchio/textpatch/tests/z2_test_support.h"
#include "engine/patchio/textpatch/text_patch_readers.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using z2test::OracleObject;

// Long enough for the documents' loops, which a zone fits to its sample.
constexpr int32_t kSampleFrames = 100000;

bool inPool(const BSamplePoolItem* item)
{
    bool found = false;
    samplePool().forEachInSet([&](BSamplePoolItem& sample) { found = found || &sample == item; });
    return found;
}

class Z2RoundTrip : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox makes the sample files";
        installSampleServices(true);
        // The targets' destinations are looked up by name.
        buildParameterNameMap();
        buildModulationTargetKeyMap();
    }
    void TearDown() override
    {
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
        releaseStaging();
        samplePool().releaseAll();
        installSampleServices(false);
        OneEngineTest::TearDown();
    }

    // The staged rack goes; the pool frees its samples afterwards, those of
    // files not found too.
    void releaseStaging()
    {
        parser.reset();
        staging.reset();
    }

    // The document's sample files, made by sox where the readers will look.
    void makeSamples(const std::string& document, const BPath& folder)
    {
        const std::string reference = "file_ex2\" value=\"";
        for (size_t from = 0; (from = document.find(reference, from)) != std::string::npos;) {
            from += reference.size();
            const size_t end = document.find('"', from);
            if (end == std::string::npos)
                break;
            std::string stored = document.substr(from, end - from);
            from = end;
            for (size_t at; (at = stored.find("&amp;")) != std::string::npos;)
                stored.replace(at, 5, "&");
            const BPath path = SER::resolveStoredPath(stored.c_str(), folder, 0, 0);
            const std::filesystem::path file = path.toText(false, BPath::kNativeStyle);
            std::filesystem::create_directories(file.parent_path());
            const zt::CommandResult r = zt::runCommand("sox -r 44100 -n -b 16 -c 1 '" + file.string()
                                                       + "' synth " + std::to_string(kSampleFrames) + "s sine 440 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
    }

    void load(const char* fixture, uint16_t patchKind, int32_t loadKind, bool fromMemory)
    {
        releaseStaging();
        const auto source = zt::sourceDir() / "sampleimport/writer/tests/fixtures" / fixture;
        const std::vector<uint8_t> bytes = zt::readFile(source);
        const std::string document(bytes.begin(), bytes.end());
        z2test::HeaderOptions options;
        options.patchKind = patchKind;
        const std::vector<uint8_t> file = z2test::patchFile(document, options);
        const auto patch = dir / "patch.bin";
        zt::writeFile(patch, std::string(file.begin(), file.end()));
        BPath path;
        path.setText(patch.string(), BPath::kPosix);
        makeSamples(document, path.parent());

        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<BZ2PatchParser>(staging->access());
        const int32_t result = fromMemory
                                 ? parser->loadFromMemory(file.data(), file.size(), nullptr, loadKind, 0, -1)
                                 : parser->load(path, loadKind, 0, -1, nullptr, false, false);
        ASSERT_EQ(result, BZ2PatchParser::kLoaded);
        objects = z2test::readOracle(source.string());
        ASSERT_FALSE(objects.empty());
    }

    // Compares every object the oracle lists with where it landed; counts
    // the zones seen in `zones`.
    void compare(bool samplesOnDisk)
    {
        BBank& rack = staging->rack();
        zones = 0;
        for (const OracleObject& object : objects) {
            const std::vector<int32_t>& at = object.where;
            SCOPED_TRACE(object.kind + " at " + ::testing::PrintToString(at));
            const BProgram* program = at.size() >= 2 ? rack.program(at[0] * 128 + at[1]) : nullptr;
            const std::string& kind = object.kind;
            if (kind == "multi") {
                z2test::expectFields(object, z2test::multiFields(rack));
            } else if (kind == "mapping") {
                z2test::expectFields(object, z2test::mappingFields(rack.outputs));
            } else if (kind == "bus") {
                z2test::expectFields(object, z2test::busFields(rack.outputs.strips[at.at(0)]));
            } else if (kind == "bank") {
                ASSERT_NE(rack.slot(at.at(0)), nullptr);
                z2test::expectFields(object, z2test::bankFields(*rack.slot(at[0])));
            } else if (kind == "voicegroup" && at.at(1) < 0) {
                z2test::expectFields(object, z2test::voiceGroupFields(rack.slot(at[0])->voiceLimit));
            } else {
                ASSERT_NE(program, nullptr);
                if (kind == "instrument") {
                    // The first zone a load adds becomes the edited one,
                    // whatever the instrument's settings said before it.
                    z2test::expectFields(object, z2test::programFields(*program), {"masterZoneIdx"});
                } else if (kind == "voicegroup") {
                    z2test::expectFields(object, z2test::voiceGroupFields(program->voiceLimits[at.at(2)]));
                } else if (kind == "group" || kind == "source") {
                    ASSERT_NE(program->group(at.at(2)), nullptr);
                    const BGroup& g = *program->group(at[2]);
                    z2test::expectFields(object, kind == "group" ? z2test::groupFields(g)
                                                                 : z2test::sourceFields(g.sourceMode));
                } else if (kind == "zone" || kind == "loop") {
                    ASSERT_NE(program->zone(at.at(2)), nullptr);
                    const BZone& z = *program->zone(at[2]);
                    if (kind == "loop") {
                        z2test::expectFields(object, z2test::loopFields(z.loops[at.at(3)]));
                        continue;
                    }
                    ++zones;
                    z2test::expectFields(object, z2test::zoneFields(z));
                    ASSERT_NE(z.sample, nullptr);
                    if (samplesOnDisk) {
                        EXPECT_TRUE(inPool(z.sample));
                        EXPECT_EQ(z.sample->playback.frameCount, kSampleFrames);
                    }
                } else {
                    ADD_FAILURE() << "no place for " << kind;
                }
            }
        }
    }

    // Every modulator, target and effect value of the document, in the
    // block it landed in.
    void compareModules(const char* fixture)
    {
        const auto source = zt::sourceDir() / "sampleimport/writer/tests/fixtures" / fixture;
        const std::vector<z2test::ModuleObject> modules = z2test::readModuleLister(source.string());
        ASSERT_FALSE(modules.empty());
        BBank& rack = staging->rack();
        for (const z2test::ModuleObject& m : modules) {
            SCOPED_TRACE(m.kind + " " + m.chain + " " + std::to_string(m.slot) + "/" + std::to_string(m.program) + "/"
                         + std::to_string(m.group) + "/" + std::to_string(m.index));
            z2test::ModuleBlocks blocks;
            if (m.chain == "output") {
                blocks.effect = &rack.outputs.strips[m.group].effects[m.index];
            } else {
                const BProgram* program = rack.program(m.slot * BProgramContainer::kPrograms + m.program);
                ASSERT_NE(program, nullptr);
                const BGroup* group = program->group(m.group);
                if (m.kind == "intmod")
                    blocks.internal = group->internalModulators.slot(m.index);
                else if (m.kind == "extmod")
                    blocks.external = group->externalModulators.slot(m.index);
                else if (m.chain == "group")
                    blocks.effect = group->insertEffects.slot(m.index);
                else
                    blocks.effect = (m.chain == "send" ? program->sendBlocks : program->insertBus.effectBlocks).slot(m.index);
                ASSERT_TRUE(blocks.internal || blocks.external || blocks.effect) << "the slot is empty";
            }
            z2test::expectModuleValues(m, blocks);
        }
    }

    zt::TempDir dir;
    std::unique_ptr<BPatchStaging> staging;
    std::unique_ptr<BZ2PatchParser> parser;
    std::vector<OracleObject> objects;
    int32_t zones = 0;
};

TEST_F(Z2RoundTrip, InstrumentDocumentBehindAnInstrumentHeader)
{
    load("instrument.xml", PatchKind::kInstrument, BZ2PatchParser::kLoadInstrument, false);
    compare(true);
    compareModules("instrument.xml");
    EXPECT_EQ(zones, 3);
    EXPECT_EQ(staging->rack().program(0)->zoneCount(), 3);
    // The converted instrument's texts as its options pages show them: no
    // web address is known, so none is shown.
    EXPECT_STREQ(staging->rack().program(0)->instrumentCredits.text(), "from Morvex");
    EXPECT_STREQ(staging->rack().program(0)->instrumentURL.text(), "");
}

TEST_F(Z2RoundTrip, BankDocumentBehindAMultiHeader)
{
    load("bank.xml", PatchKind::kMulti, BZ2PatchParser::kLoadMulti, false);
    compare(true);
    compareModules("bank.xml");
    EXPECT_EQ(zones, 9);
}

TEST_F(Z2RoundTrip, MemoryEntryBuildsTheSameRack)
{
    // Without a file there is no folder for the relative sample paths: the
    // zones keep them, unloaded, and every value is the same.
    load("bank.xml", PatchKind::kMulti, BZ2PatchParser::kLoadMulti, true);
    compare(false);
    EXPECT_EQ(zones, 9);
}

TEST_F(Z2RoundTrip, InstrumentDocumentInsideAnOlderMonolithWithItsSamplesBesideIt)
{
    // As the import library writes a monolith: a 170-byte header whose word
    // at 42 is 1, an empty "Samples" folder and the patch; the samples lie
    // in a "Samples" folder beside the monolith file.
    const auto source = zt::sourceDir() / "sampleimport/writer/tests/fixtures/instrument.xml";
    const std::vector<uint8_t> bytes = zt::readFile(source);
    const std::string document(bytes.begin(), bytes.end());
    const std::vector<uint8_t> patch = z2test::patchFile(document);
    zt::writeFile(dir / "patch.zqi", std::string(patch.begin(), patch.end()));
    BPath patchPath;
    patchPath.setText((dir / "patch.zqi").string(), BPath::kPosix);
    makeSamples(document, patchPath.parent());

    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kVersion, 0x100);
    header.setU32(PatchHeaderField::kMarker, kPatchMarkerGeneration2);
    header.setU32(42, 1);
    MonolithWriter writer;
    writer.root.folders.push_back({"Samples", {}, {}, -1});
    MonolithWriter::FileNode inner;
    inner.kind = 3;
    inner.name = "Piano.zqi";
    inner.itemByte = 1;
    inner.source.setText((dir / "patch.zqi").string(), BPath::kPosix);
    writer.root.files.push_back(inner);
    BPath monolith;
    monolith.setText((dir / "Piano.zqi").string(), BPath::kPosix);
    ASSERT_EQ(writer.write(monolith, header.bytes.data(), kPatchHeader2Size), MonolithWriter::Result::kOk);

    clearMonolithCache();
    installMonolithServices();
    installTextPatchReaders();
    const int result = LoadPatchFile(*engine, 0, -1, monolith, true, false, false, false, false, nullptr);
    setTextPatchParserFactory(nullptr);
    mt::removeMonolithServices();
    ASSERT_EQ(result, PatchLoadResult::kLoaded);

    const BProgram* program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->zoneCount(), 3);
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BSamplePoolItem* sample = program->zone(z)->sample;
        ASSERT_NE(sample, nullptr) << z;
        EXPECT_TRUE(inPool(sample)) << z;
        EXPECT_EQ(sample->playback.frameCount, kSampleFrames) << z;
        EXPECT_EQ(sample->path.kind(), BPath::kOrdinary) << z;
    }
    engine->rack().removeInstrument(0);
}

} // namespace
