#pragma once
// A Z2 reader over a staged load of a test engine: the engine of the tree
// record tests, a fresh staging per test, message boxes recorded (and the
// cancel question answered as the test says).

#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/patchio/textpatch/tests/z2_test_support.h"

#include "varave/gp/message_box.h"

#include <memory>
#include <string>
#include <vector>

namespace z2test {

class ReaderTest : public patchiotest::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            boxes.emplace_back(text);
            return boxAnswer;
        });
        staging = std::make_unique<BPatchStaging>(*engine);
        parser = std::make_unique<RecordingParser>(staging->access());
    }
    void TearDown() override
    {
        parser.reset();
        adoptSamplesOf(staging->rack());
        staging.reset();
        QV::GP::setMessageBoxReplacement(nullptr);
        TreeTest::TearDown();
    }

    // Reads `document` behind a header of `patchKind` as `loadKind`.
    int32_t read(const std::string& document, int32_t loadKind = BZ2PatchParser::kLoadInstrument,
                 uint16_t patchKind = PatchKind::kInstrument, int32_t address = 0)
    {
        HeaderOptions options;
        options.patchKind = patchKind;
        const std::vector<uint8_t> file = patchFile(document, options);
        return parser->loadFromMemory(file.data(), file.size(), nullptr, loadKind, address, -1);
    }

    std::unique_ptr<BPatchStaging> staging;
    std::unique_ptr<RecordingParser> parser;
    std::vector<std::string> boxes;
    int boxAnswer = 0;
};

// The real builder behind the grammar, reading into the staging, with the
// parameter names its readers look up.
class BuilderTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        buildParameterNameMap();
        builder = std::make_unique<BZ2PatchParser>(staging->access());
    }
    void TearDown() override
    {
        builder.reset();
        destroyParameterNameMap();
        ReaderTest::TearDown();
    }
    int32_t load(const std::string& document, int32_t loadKind = BZ2PatchParser::kLoadInstrument,
                 uint16_t patchKind = PatchKind::kInstrument)
    {
        HeaderOptions options;
        options.patchKind = patchKind;
        const std::vector<uint8_t> file = patchFile(document, options);
        return builder->loadFromMemory(file.data(), file.size(), nullptr, loadKind, 0, -1);
    }
    BProgram* staged() const { return staging->rack().program(0); }
    // A fresh staging and builder, for the next load of a table of cases.
    void restage()
    {
        builder.reset();
        staging = std::make_unique<BPatchStaging>(*engine);
        builder = std::make_unique<BZ2PatchParser>(staging->access());
    }
    BPath pathOf(const std::string& leaf) const
    {
        BPath path;
        path.setText((dir / leaf).string(), BPath::kPosix);
        return path;
    }

    std::unique_ptr<BZ2PatchParser> builder;
    zt::TempDir dir;
};

// A minimal instrument document; `groupBody` replaces the group's content
// and `zones` the zone list.
inline std::string instrumentDocument(const std::string& groupBody, const std::string& zones = "<Zones/>\n",
                                      const std::string& programHead = "<Parameters/>\n<Scripts/>\n")
{
    return "<?xml version=\"1.0\"?>\n"
           "<Z2_Container index=\"0\" name=\"bank\" type=\"single_program\" version=\"0.50\">\n"
           "<Parameters/>\n<Polyphony/>\n<Programs>\n"
           "<Z2_Program index=\"0\" name=\"piano\" version=\"0.80\">\n"
           + programHead
           + "<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups>\n"
             "<Z2_Group index=\"0\" name=\"g\" version=\"0.90\">\n"
           + groupBody
           + "</Z2_Group>\n</Groups>\n" + zones
           + "</Z2_Program>\n</Programs>\n</Z2_Container>\n";
}

// The content of a complete group.
inline const std::string kGroupBody = "<Parameters/>\n"
                                      "<PlayPosOffset version=\"0.50\"/>\n"
                                      "<LoopOffset version=\"0.50\"/>\n"
                                      "<GroupStart/>\n"
                                      "<PlaybackMode version=\"1.0\"/>\n"
                                      "<GroupInsertFX/>\n"
                                      "<IntModulators/>\n"
                                      "<ExtModulators/>\n";

} // namespace z2test
