// The Triton conversion over files that data/triton_builder.py writes from
// sox WAVs: one instrument per qualifying program, a KSC or a KMP; the
// keymap records as zones; each KSF written once, its frames checked with
// sox and python3 wave; and the faults that give no zone.

#include "sampleimport/formats/triton/tests/triton_files.h"
#include "sampleimport/formats/triton/triton_conversion.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/tests/scripted_presenter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using test::RecordingWriter;
using test::WriterRecord;

struct TctHost {
    static inline std::string cancelAt;
    static inline std::vector<std::pair<float, std::string>> steps;
    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        // The text is copied at once, because the buffer belongs to the slot and may hold another
        // message at the next call.
        const std::string text = WideToUtf8(slots[0].text);
        steps.emplace_back(slots[0].percent, text);
        // The empty check is needed: searching for an empty string succeeds at position 0, so
        // without it each step would cancel. The step is stored first, so the cancelling one is in
        // the list as well.
        if (!cancelAt.empty() && text.find(cancelAt) != std::string::npos)
            slots[0].cancel = 1;
        return 0;
    }
};

class TritonConversion : public test::TritonFiles {
protected:
    TritonConversion()
    {
        // The factory is global to the process. The old one is kept and put back in the
        // destructor, so later tests get their usual writer.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        TctHost::cancelAt.clear();
        TctHost::steps.clear();
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "samples");
    }
    ~TritonConversion() override { SetWriterFactory(previousFactory_); }

    // Runs one conversion the way a host would and returns its status. An offset and size of 0
    // take the whole file; otherwise they select one record inside it. `results` is appended to by
    // the caller's runs, so a test that converts twice clears it in between if it needs a fresh
    // list.
    int32_t convert(const std::string& relative, int32_t type, int32_t offset = 0, int32_t size = 0,
                    const std::string& name = "", int32_t writeAiff = 0, const std::string& samples = "samples")
    {
        abi::CProgressInfo slot {};
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        // Must match the length of the buffer behind slot.text.
        context.textCapacity = 512;
        context.progressCallback = &TctHost::progress;
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, Utf8ToWide(name), Utf8ToWide(path(relative)));
        request.typeCode = type;
        request.offset = offset;
        request.size = size;
        std::u16string source = Utf8ToWide(path(relative));
        int32_t target = 271;
        uint8_t session = 1;
        abi::CImportOptions options {};
        options.writeAiff = writeAiff;
        CSampler* writer = nullptr;
        // The writer comes back through the pointer and belongs to the caller, hence the delete
        // below. Its recording lives in a static list, so record() still works afterwards.
        const int32_t status = TritonToEXS(nullptr, source, &request, Utf8ToWide(path("out")),
                                           Utf8ToWide(path(samples)), target, &writer, nullptr, context, slots,
                                           &options, results, session);
        delete writer;
        ClearSamplerObject(request);
        return status;
    }
    // Expects exactly one recording, so a test must clear the list before converting again. The
    // returned reference ends with that clear.
    static const WriterRecord& record()
    {
        EXPECT_EQ(RecordingWriter::recordings().size(), 1u);
        return RecordingWriter::recordings().back();
    }
    std::vector<std::string> sampleFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path() / "samples"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The frame count sox reads from a sample file.
    static int soxFrames(const std::string& file)
    {
        // Error output is merged in so that a failure message shows sox's own words.
        const zt::CommandResult run = zt::runCommand("sox --i -s '" + file + "' 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return std::atoi(run.output.c_str());
    }
    // Whether python3's wave module reads the same frames from two WAVs.
    static bool sameFrames(const std::string& a, const std::string& b)
    {
        // Exit code 0 means equal frames. A Python error also exits non-zero, so a missing or
        // unreadable WAV counts as different. Only sample data are compared, not the rate; the
        // count asked for is far above any test's length, and readframes returns what there is.
        const zt::CommandResult run = zt::runCommand(
            "python3 -c \"import sys, wave\nr = lambda p: wave.open(p).readframes(1 << 30)\n"
            "sys.exit(0 if r(sys.argv[1]) == r(sys.argv[2]) else 1)\" '"
            + a + "' '" + b + "' 2>&1");
        return run.exitCode == 0;
    }

    SamplerObjectList results;

private:
    WriterFactory previousFactory_ = nullptr;
};

// Three programs in two banks over one KMP with two KSFs. Rom and Beta differ only in the second
// number of their slot, and only Beta becomes an instrument. Members are JSON without the outer
// braces, since build() adds those and the folder.
constexpr const char* kTctPrograms = R"("pcg": {"path": "BANK.PCG", "banks": [
      {"number": 0, "programs": [{"name": "Alpha", "osc1": {"split": 1, "slots": [[4096, 1]]}}]},
      {"number": 1, "programs": [{"name": "Rom", "osc1": {"split": 1, "slots": [[0, 0]]}},
                                 {"name": "Beta", "osc1": {"split": 1, "slots": [[0, 1]]}}]}]},
    "ksc": {"path": "BANK.KSC", "lines": ["A.KMP"]},
    "kmps": [{"path": "BANK/A.KMP", "name": "Keys", "records": [{"top": 59, "ksf": "S1.KSF"},
                                                                {"top": 127, "ksf": "S2.KSF"}]}],
    "ksfs": [{"path": "BANK/A/S1.KSF", "name": "Low", "wav": "low.wav"},
             {"path": "BANK/A/S2.KSF", "name": "High", "wav": "high.wav"}])";

TEST_F(TritonConversion, EachQualifyingProgramBecomesOneInstrumentOverSamplesWrittenOnce)
{
    wav("low.wav", 300);
    // A different length and rate from low.wav, so that mixed-up samples or a fixed rate would
    // show.
    wav("high.wav", 257, 44100);
    build(kTctPrograms);
    ASSERT_EQ(convert("BANK.PCG", kTritonPcgType), 2);
    const WriterRecord& written = record();
    EXPECT_EQ(written.programNames, (std::vector<std::u16string> { u"Alpha", u"Beta" }));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(WideToUtf8(WCharToStr(results[0]->path)), path("out/Alpha.zqi"));
    EXPECT_EQ(WideToUtf8(WCharToStr(results[1]->path)), path("out/Beta.zqi"));
    // Two programs times two keymap records. Zones 0 and 1 belong to Alpha, 2 and 3 to Beta.
    ASSERT_EQ(written.zones.size(), 4u);
    EXPECT_EQ(written.zones[0].sampleFile, written.zones[2].sampleFile) << "the second program reuses the files";
    EXPECT_EQ(written.zones[1].sampleFile, written.zones[3].sampleFile);
    // Files are named after the name inside the KSF, not after S1.KSF and S2.KSF.
    EXPECT_EQ(sampleFiles(), (std::vector<std::string> { "High.wav", "Low.wav" }));
    EXPECT_EQ(soxFrames(path("samples/Low.wav")), 300);
    EXPECT_EQ(soxFrames(path("samples/High.wav")), 257);
    EXPECT_TRUE(sameFrames(path("samples/Low.wav"), path("low.wav"))) << "the big-endian data swapped back";
    EXPECT_TRUE(sameFrames(path("samples/High.wav"), path("high.wav")));
    EXPECT_EQ(written.zones[3].sample.sampleRate, 44100);
    EXPECT_EQ(written.zones[3].sample.sampleEnd, 257);
}

TEST_F(TritonConversion, KeymapRecordsSetKeysTrackingTuneAndLevel)
{
    wav("tone.wav", 300);
    build(R"("pcg": {"path": "ONE.PCG", "banks": [{"programs": [{"name": "Solo",
                 "osc1": {"split": 1, "slots": [[4096, 1]], "bytes": {"116": 99, "149": 64}}}]}]},
             "ksc": {"path": "ONE.KSC", "lines": ["A.KMP"]},
             "kmps": [{"path": "ONE/A.KMP", "records": [
                 {"root": 60, "top": 47, "level": 12, "ksf": "T.KSF"},
                 {"root": 60, "fixed": true, "top": 59, "level": 20, "ksf": "T.KSF"},
                 {"root": 120, "top": 127, "tune": -5, "transpose": 12, "ksf": "T.KSF"}]}],
             "ksfs": [{"path": "ONE/A/T.KSF", "name": "Tone", "wav": "tone.wav"}])");
    // Converts a single program, addressed by its byte offset and size within the PCG.
    ASSERT_EQ(convert("ONE.PCG", kTritonProgramType, 52, 540), 2);
    const std::vector<CZantrelStruct>& zones = record().zones;
    ASSERT_EQ(zones.size(), 3u);
    // Each record starts one key above the previous top, so the second starts at 48. The third
    // would start at 60; its transpose of 12 moves that to 72, while the top 127 + 12 and the root
    // 120 + 12 both clamp to 127.
    const int keys[3][3] = { { 0, 47, 60 }, { 48, 59, 60 }, { 72, 127, 127 } };
    for (int z = 0; z < 3; ++z) {
        EXPECT_EQ(zones[z].sample.lowKey, keys[z][0]) << z;
        EXPECT_EQ(zones[z].sample.highKey, keys[z][1]) << z;
        EXPECT_EQ(zones[z].sample.rootKey, keys[z][2]) << z;
    }
    EXPECT_EQ(zones[0].keyTracking, 1);
    EXPECT_EQ(zones[0].keyTrackingPercent, 100);
    // 0xBC is 0x80 plus 60: the flag shares a byte with the root key, which must still read 60
    // above.
    EXPECT_EQ(zones[1].keyTracking, 0) << "0xBC: fixed pitch";
    EXPECT_EQ(zones[1].keyTrackingPercent, 0);
    // The record's level is scaled by 96/99: 12 x 96/99 = 11.636364, under the 12 dB ceiling that
    // the next zone reaches.
    EXPECT_NEAR(zones[0].zoneVolume, 11.636364f, 1e-5f);
    EXPECT_FLOAT_EQ(zones[1].zoneVolume, 12.0f) << "20 x 96/99 clamped";
    EXPECT_EQ(zones[2].sample.fineTune, -5);
    EXPECT_EQ(zones[0].pan, 0);
    // Three records name the same KSF, yet it is written once.
    EXPECT_EQ(sampleFiles(), (std::vector<std::string> { "Tone.wav" }));
    EXPECT_EQ(record().programNames, (std::vector<std::u16string> { u"Solo" }));

    ASSERT_FALSE(TctHost::steps.empty());
    EXPECT_EQ(TctHost::steps.front().second, "Converting Korg Program \"Solo\"...");
    // With one program in the run, the percentage stays at 0 for each step.
    for (const auto& [percent, text] : TctHost::steps)
        EXPECT_EQ(percent, 0.0f) << text;
}

TEST_F(TritonConversion, AKscIsOneInstrumentOfItsPresentMultisamples)
{
    wav("tone.wav", 300);
    build(R"("ksc": {"path": "LIST.KSC", "lines": ["A.KMP", "GONE.KMP", "B.KMP"]},
             "kmps": [{"path": "LIST/A.KMP", "name": "First", "records": [{"top": 63, "level": 33, "ksf": "A.KSF"}]},
                      {"path": "LIST/B.KMP", "name": "Second", "rlp2": false,
                       "records": [{"top": 127, "level": -33, "ksf": "B.KSF"}]}],
             "ksfs": [{"path": "LIST/A/A.KSF", "name": "Left", "wav": "tone.wav"},
                      {"path": "LIST/B/B.KSF", "name": "Right", "wav": "tone.wav"}])");
    ASSERT_EQ(convert("LIST.KSC", kTritonKscType), 2);
    // No name was passed in, so the instrument takes the file's name without its extension.
    EXPECT_EQ(record().programNames, (std::vector<std::u16string> { u"LIST" }));
    ASSERT_EQ(results.size(), 1u);
    const std::vector<CZantrelStruct>& zones = record().zones;
    // GONE.KMP is listed but does not exist. It is passed over, and B.KMP after it is still
    // converted.
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_FLOAT_EQ(zones[0].zoneVolume, 12.0f) << "33 x 96/99 clamped to 12 dB";
    // -33 x 96/99 = -32. The ceiling of 12 dB cuts only the loud side.
    EXPECT_NEAR(zones[1].zoneVolume, -32.0f, 1e-4f) << "without a program the level stands alone";
    EXPECT_EQ(zones[1].sample.lowKey, 0) << "the first record of its KMP; no RLP2, no transpose";
    EXPECT_EQ(zones[1].sample.highKey, 127);
    EXPECT_EQ(sampleFiles(), (std::vector<std::string> { "Left.wav", "Right.wav" }));
}

TEST_F(TritonConversion, AiffOutputKeepsTheBigEndianData)
{
    wav("tone.wav", 300);
    build(R"("kmps": [{"path": "K.KMP", "records": [{"ksf": "MS000_00.KSF"}]}],
             "ksfs": [{"path": "K/MS000_00.KSF", "name": "Piano C4", "wav": "tone.wav"}])");
    // The name passed in, "Grand", replaces the file name K as the program name.
    ASSERT_EQ(convert("K.KMP", kTritonKmpType, 0, 0, "Grand", 1), 2);
    EXPECT_EQ(record().programNames, (std::vector<std::u16string> { u"Grand" }));
    ASSERT_EQ(sampleFiles(), (std::vector<std::string> { "Piano C4.aif" }));
    const std::vector<uint8_t> aif = zt::readFile(path("samples/Piano C4.aif"));
    const std::vector<uint8_t> ksf = zt::readFile(path("K/MS000_00.KSF"));
    // The end is moved back by one to leave out the literal's closing zero, which does not follow
    // the chunk name in the file.
    const auto ssnd = std::search(aif.begin(), aif.end(), std::begin("SSND"), std::end("SSND") - 1);
    ASSERT_NE(ssnd, aif.end());
    // An SSND chunk has 16 bytes before its samples: name, size, offset and block size, four each.
    // 300 mono frames of two bytes make 600. The check also keeps the comparison below inside the
    // file.
    ASSERT_GE(aif.end() - ssnd, 16 + 600);
    EXPECT_TRUE(std::equal(ssnd + 16, ssnd + 16 + 600, ksf.begin() + 60)) << "the KSF data as they are";
    EXPECT_EQ(soxFrames(path("samples/Piano C4.aif")), 300);
    // Python's wave module reads WAV only, so sox turns the AIFF back into one first.
    const zt::CommandResult back
        = zt::runCommand("sox '" + path("samples/Piano C4.aif") + "' '" + path("back.wav") + "' 2>&1");
    ASSERT_EQ(back.exitCode, 0) << back.output;
    EXPECT_TRUE(sameFrames(path("back.wav"), path("tone.wav")));
}

TEST_F(TritonConversion, SamplesThatCannotBeWrittenGiveNoZone)
{
    wav("tone.wav", 300);
    wav("other.wav", 100);
    // Five records: a missing KSF, one that links to another's data, two that share the name
    // "Same", and one whose path climbs out of the folder.
    build(R"("kmps": [{"path": "K.KMP", "records": [{"top": 20, "ksf": "LOST.KSF"}, {"top": 40, "ksf": "LINK.KSF"},
                 {"top": 60, "ksf": "SAME1.KSF"}, {"top": 80, "ksf": "SAME2.KSF"}, {"top": 99, "ksf": "..\\X.KSF"}]}],
             "ksfs": [{"path": "K/LINK.KSF", "name": "Linked", "link": "DATA.KSF"},
                      {"path": "K/DATA.KSF", "name": "Data", "wav": "other.wav"},
                      {"path": "K/SAME1.KSF", "name": "Same", "wav": "tone.wav"},
                      {"path": "K/SAME2.KSF", "name": "Same", "wav": "tone.wav"}])");
    ASSERT_EQ(convert("K.KMP", kTritonKmpType), 2);
    const std::vector<CZantrelStruct>& zones = record().zones;
    ASSERT_EQ(zones.size(), 3u) << "no zone for the missing KSF or the name outside the folder";
    // The file takes the name of the linking KSF, while its 100 frames come from DATA.KSF.
    EXPECT_EQ(WideToUtf8(zones[0].sampleFile), path("samples/Linked.wav"));
    EXPECT_EQ(zones[0].sample.sampleEnd, 100) << "the data of the KSF it names";
    // The missing record gives no zone but still occupies keys 0 to 20, so the next one starts at
    // 21 and does not spread down.
    EXPECT_EQ(zones[0].sample.lowKey, 21);
    EXPECT_EQ(soxFrames(path("samples/Linked.wav")), 100);
    EXPECT_TRUE(sameFrames(path("samples/Linked.wav"), path("other.wav")));
    EXPECT_EQ(WideToUtf8(zones[2].sampleFile), path("samples/Same 2.wav")) << "two KSFs of one name keep two files";

    // A sample folder that cannot be made: no file, no zone, no instrument.
    RecordingWriter::recordings().clear();
    results.clear();
    // A plain file now stands where the parent folder would have to be, so "blocked/samples"
    // cannot be created.
    zt::writeFile(dir.path() / "blocked", std::string("a file"));
    ASSERT_EQ(convert("K.KMP", kTritonKmpType, 0, 0, "", 0, "blocked/samples"), 2);
    // record() also shows that a writer was made, although nothing reached it.
    EXPECT_TRUE(record().zones.empty());
    EXPECT_TRUE(record().programNames.empty());
    EXPECT_TRUE(results.empty());
}

TEST_F(TritonConversion, RecordsPastTheFileAndCancelsWriteNothingFurther)
{
    wav("low.wav", 300);
    wav("high.wav", 300);
    build(kTctPrograms);
    // The offset is the valid one for a program, but a size of 1 MiB runs past the end of this
    // small file.
    ASSERT_EQ(convert("BANK.PCG", kTritonProgramType, 52, 1 << 20), 2);
    EXPECT_TRUE(record().zones.empty()) << "a record reaching past the file is refused";
    EXPECT_TRUE(results.empty());

    RecordingWriter::recordings().clear();
    test::ScriptedPresenter presenter;
    // Answers the question raised by the cancel with yes, so that the conversion really stops.
    presenter.answers = { MessageAnswer::yes };
    // Beta is in the second bank, so Alpha is complete by the time this text appears.
    TctHost::cancelAt = "Converting Korg Program \"Beta\"";
    EXPECT_EQ(convert("BANK.PCG", kTritonPcgType), 1);
    ASSERT_EQ(results.size(), 1u) << "what was written before the cancel is reported";
    EXPECT_EQ(WideToUtf8(WCharToStr(results[0]->path)), path("out/Alpha.zqi"));

    results.clear();
    CSampler* writer = nullptr;
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
    std::u16string source = Utf8ToWide(path("BANK.PCG"));
    // The other tests pass 271. This target is refused with status 1 before a writer exists, so
    // there is nothing to delete.
    int32_t target = 272;
    uint8_t session = 0;
    abi::CImportOptions options {};
    EXPECT_EQ(TritonToEXS(nullptr, source, nullptr, u"", u"", target, &writer, nullptr, context, slots, &options,
                          results, session),
              1)
        << "no writer for another target";
    EXPECT_EQ(writer, nullptr);
}

} // namespace
} // namespace morvex
