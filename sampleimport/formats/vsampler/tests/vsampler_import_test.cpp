// VSampler banks and programs written by data/vsampler_builder.py: the
// listing of references and programs, which references are located and
// how they keep their numbers, the zones' values, and program files.

#include "sampleimport/formats/vsampler/vsampler_import.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/tests/scripted_presenter.h"
#include "sampleimport/writer/wave_map.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using test::RecordingWriter;
using test::WriterRecord;

// The paths handed to the test locator, in call order. The locator is a plain function with no
// place for test state, so the list lives in a static here.
std::vector<std::string>& vsbLocated()
{
    static std::vector<std::string> all;
    return all;
}

// Takes the place of the real search: each reference is recorded and handed back as its own result
// with status 2, so a zone's sampleFile can be compared directly with the listed path.
int32_t vsbLocate(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t,
                  const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t,
                  const CImportOptions*, StringVector&, int32_t)
{
    vsbLocated().push_back(WideToUtf8(reference));
    result = reference;
    return 2;
}

struct VsbHost {
    // Part of a progress text at which the conversion is cancelled; empty for no cancel.
    static inline std::string cancelAt;
    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        // The empty check comes first because a search for an empty text matches at position 0 and
        // would cancel each step.
        if (!cancelAt.empty() && WideToUtf8(slots[0].text).find(cancelAt) != std::string::npos)
            slots[0].cancel = 1;
        return 0;
    }
};

// Swaps two process-wide hooks, the writer factory and the sample locator, for recording ones
// during each test and puts the previous ones back afterwards. The recordings, located paths and
// cancel text are static too, so the constructor empties them; otherwise one test's records would
// reach the next.
class VSamplerImport : public ::testing::Test {
protected:
    VSamplerImport()
    {
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        previousLocator_ = SetSampleLocator(vsbLocate);
        RecordingWriter::recordings().clear();
        vsbLocated().clear();
        VsbHost::cancelAt.clear();
        fs::create_directories(dir.path() / "lib");
        fs::create_directories(dir.path() / "out");
    }
    ~VSamplerImport() override
    {
        SetWriterFactory(previousFactory_);
        SetSampleLocator(previousLocator_);
    }

    // Writes a job file and lets the Python builder make the bank or program from it. `job` is
    // pasted inside the braces, so it must be bare JSON members. A failed run is a non-fatal
    // failure that shows the script's output and error text, and the path is returned all the
    // same.
    fs::path build(const std::string& name, const std::string& job)
    {
        const fs::path out = dir.path() / "lib" / name;
        zt::writeFile(dir.path() / "job.json", "{\"out\": \"" + out.string() + "\", " + job + "}");
        const zt::CommandResult run = zt::runCommand(
            "python3 '" + (zt::sourceDir() / "sampleimport/formats/vsampler/tests/data/vsampler_builder.py").string()
            + "' '" + (dir.path() / "job.json").string() + "' 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return out;
    }
    SamplerObjectList list(const fs::path& file, int32_t type, bool stop = false)
    {
        CSamplerObject request {};
        request.path = DupWStr(Utf8ToWide(file.string()));
        request.typeCode = type;
        const uint8_t flag = stop ? 1 : 0;
        SamplerObjectList listed = SubDirs_VSampler(request, &flag);
        ClearSamplerObject(request);
        return listed;
    }
    // Runs a whole conversion with one progress slot. Source, target, slots and session are named
    // variables because the converter takes them by non-const reference, and the text buffer must
    // hold the 512 characters announced in textCapacity. `results` belongs to the fixture and is
    // not emptied between two calls.
    int32_t convert(const fs::path& file, int32_t type, int32_t location = 0)
    {
        abi::CProgressInfo slot {};
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = &VsbHost::progress;
        std::u16string source = Utf8ToWide(file.string());
        int32_t target = 271;
        uint8_t session = 1;
        abi::CImportOptions options {};
        return VSamplerToEXS(nullptr, source, type, location, Utf8ToWide((dir.path() / "out").string()),
                             Utf8ToWide((dir.path() / "samples").string()), target, nullptr, context, slots, &options,
                             results, session);
    }
    std::string lib(const std::string& name) const { return (dir.path() / "lib" / name).string(); }

    zt::TempDir dir;
    SamplerObjectList results;

private:
    WriterFactory previousFactory_ = nullptr;
    SampleLocator previousLocator_ = nullptr;
};

// Each oddity aims at one branch: Beta's locate value 2 is not 1, Gamma climbs out of the folder
// and back, Notes is no sample type, sample 9 lies outside the four references, and Pads sits
// behind 12 extra bytes.
constexpr const char* kVsbBank = R"("refs": [{"name": "Alpha", "path": "a.wav"}, {"name": "Beta", "path": "b.wav", "locate": 2},
    {"name": "Gamma", "path": "..\\lib\\c.wav"}, {"name": "Notes", "path": "notes.txt"}],
  "programs": [{"name": " Keys ", "zones": [{"sample": 0, "keys": [36, 40], "root": 38, "vel": [10, 100], "level": 1.0,
                                              "fine": -7, "coarse": 2},
                                             {"sample": 2, "keys": [41, 50], "level": 0.5},
                                             {"sample": 9, "keys": [51, 60]}]},
               {"name": "Pads", "gap": 12, "zones": [{"sample": 1, "keys": [60, 72]}]}])";

TEST_F(VSamplerImport, BankListingShowsReferencesThenPrograms)
{
    const fs::path bank = build("bank.vsb", kVsbBank);
    const SamplerObjectList listed = list(bank, 267);
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(WideToUtf8(WCharToStr(listed[0]->name)), "Alpha");
    EXPECT_EQ(WideToUtf8(WCharToStr(listed[0]->path)), lib("a.wav"));
    EXPECT_EQ(listed[0]->offset, 0) << "to be located";
    EXPECT_EQ(listed[1]->offset, listed[1]->part) << "not located: its own position";
    EXPECT_EQ(WideToUtf8(WCharToStr(listed[2]->path)), lib("c.wav"));
    EXPECT_EQ(listed[3]->typeCode, GetFileTypeCode(Utf8ToWide(lib("notes.txt"))));
    EXPECT_EQ(WideToUtf8(WCharToStr(listed[4]->name)), "Keys") << "trimmed";
    EXPECT_EQ(listed[4]->typeCode, 268);
    EXPECT_EQ(WideToUtf8(WCharToStr(listed[5]->name)), "Pads") << "found behind the gap, four bytes at a time";
    // Offset plus size is the end of Keys; the 12 gap bytes and the four-byte word in front of
    // Pads follow.
    EXPECT_EQ(listed[5]->offset, listed[4]->offset + listed[4]->size + 12 + 4);
    ASSERT_EQ(list(bank, 267, true).size(), 1u) << "stop after the first reference";

    // With size left at 0 the program's length comes from its own header. Of the zones for samples
    // 0, 2 and 9 the last is dropped, so index 1 is Gamma's.
    CSamplerObject request {};
    request.path = DupWStr(Utf8ToWide(bank.string()));
    request.typeCode = 268;
    request.offset = listed[4]->offset;
    const SamplerObjectList zones = SubDirs_VSampler(request, nullptr);
    ClearSamplerObject(request);
    ASSERT_EQ(zones.size(), 2u) << "a sample number outside the references gives no zone";
    EXPECT_EQ(WideToUtf8(WCharToStr(zones[1]->path)), lib("c.wav"));
}

TEST_F(VSamplerImport, BankConvertsEveryProgramOverLocatedSamples)
{
    const fs::path bank = build("bank.vsb", kVsbBank);
    ASSERT_EQ(convert(bank, 267), 2);
    EXPECT_EQ(vsbLocated(), (std::vector<std::string> { lib("a.wav"), lib("c.wav") }))
        << "b.wav is not located, notes.txt no sample";
    ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
    const WriterRecord& record = RecordingWriter::recordings().back();
    EXPECT_EQ(record.programNames, (std::vector<std::u16string> { u"Keys", u"Pads" }));
    ASSERT_EQ(record.zones.size(), 3u);
    const CZantrelStruct& first = record.zones[0];
    EXPECT_EQ(WideToUtf8(first.sampleFile), lib("a.wav"));
    EXPECT_EQ(first.sample.lowKey, 36);
    EXPECT_EQ(first.sample.highKey, 40);
    EXPECT_EQ(first.sample.rootKey, 38);
    EXPECT_EQ(first.sample.lowVelocity, 10);
    EXPECT_EQ(first.sample.highVelocity, 100);
    EXPECT_EQ(first.sample.fineTune, -7);
    EXPECT_EQ(first.sample.coarseTune, 2);
    EXPECT_FLOAT_EQ(first.zoneVolume, 0.0f) << "level 1.0";
    // Alpha, Beta and Gamma take wave indexes 0, 1 and 2. Had Beta taken none, Gamma would sit at
    // 1 and sample number 2 would find no entry.
    EXPECT_EQ(WideToUtf8(record.zones[1].sampleFile), lib("c.wav")) << "b.wav kept its wave index";
    EXPECT_FLOAT_EQ(record.zones[1].zoneVolume, -48.0f) << "level 0.5";
    EXPECT_TRUE(record.zones[2].sampleFile.empty()) << "the reference not located names no file";

    // The host cancels the second run at Gamma's step and the answer yes confirms it, which gives
    // 1. Beta has no such step, since a reference not to be located is passed over before the
    // report.
    test::ScriptedPresenter presenter;
    presenter.answers = { MessageAnswer::yes };
    VsbHost::cancelAt = "Locating VSampler Sample \"Gamma\"";
    EXPECT_EQ(convert(bank, 267), 1);
}

TEST_F(VSamplerImport, AProgramFileIsOneInstrumentNamedFromItsHeader)
{
    const fs::path program = build("one.vsp", R"("program_file": true,
        "programs": [{"name": "Solo Voice", "zones": [{"sample": 0, "keys": [48, 60]}]}])");
    ASSERT_EQ(convert(program, 268, 0), 2);
    ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
    EXPECT_EQ(RecordingWriter::recordings().back().programNames, (std::vector<std::u16string> { u"Solo Voice" }));
    EXPECT_EQ(VSamplerReserved(), 2);

    // The sample number walk stays inside its record.
    ByteArray record;
    // The first byte makes a little-endian length of 80, the whole array. The first block starts
    // at 69, and its length of 200 moves the walk to 269, past the end at 80, so the check for the
    // second block gives -1.
    record.Allocate(80);
    record[0] = 80;
    record[69] = 200; // a block reaching past the record
    EXPECT_EQ(GetVSamplerSampleIndex(record, 0), -1);
    EXPECT_EQ(GetVSamplerSampleIndex(record, 60), -1);
}

} // namespace
} // namespace morvex
