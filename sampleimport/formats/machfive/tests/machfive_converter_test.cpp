// MachFive presets and multis converted over bank folders written by
// data/machfive_builder.py: split pairs combined into stereo files (checked
// with python3 wave), each sample located once, the multi's preset lookup,
// and what a short preset or a cancel answers.

#include "sampleimport/formats/machfive/machfive_converter.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/scripted_presenter.h"
#include "sampleimport/support/text_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using test::RecordingWriter;
using test::WriterRecord;

std::u16string m5tPath(const fs::path& path) { return Utf8ToWide(path.string()); }

// The progress host: records every text, asks to cancel at a text that
// holds `cancelAt`.
struct M5tHost {
    // The instance outlives a single test, so texts and cancelAt carry over until something
    // assigns a fresh M5tHost; the fixture's constructor does that, and the cancel loop does it
    // each round.
    static M5tHost& get()
    {
        static M5tHost host;
        return host;
    }
    std::vector<std::string> texts;
    std::string cancelAt;
    // A cancel is requested only through the slot's cancel field. The return value stays 0 whether
    // or not a cancel was asked for.
    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        M5tHost& host = get();
        host.texts.push_back(WideToUtf8(slots[0].text));
        // The empty check comes first because find("") matches at position 0 of every string, so a
        // host without a cancelAt would otherwise cancel at its first text.
        if (!host.cancelAt.empty() && host.texts.back().find(host.cancelAt) != std::string::npos)
            slots[0].cancel = 1;
        return 0;
    }
};

// The samples the converter asked for, with their running numbers.
std::vector<std::pair<std::string, int32_t>>& m5tLocated()
{
    static std::vector<std::pair<std::string, int32_t>> all;
    return all;
}

// Stands in for the sample locator: it answers 2 with the reference itself as the result and never
// looks at the disk. References to files that do not exist therefore still reach the zones, and
// the tests can check the exact text the converter asked for.
int32_t m5tLocate(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t number,
                  const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t,
                  const CImportOptions*, StringVector&, int32_t)
{
    m5tLocated().emplace_back(WideToUtf8(reference), number);
    result = reference;
    return 2;
}

// Runs the converter with the writer, locator, application path, settings and TMPDIR replaced. All
// of these are process-wide, so the constructor saves what it replaces and the destructor puts it
// back; a new hook needs both halves. The recordings, located samples and host are static as well
// and are emptied before each test.
class MachFiveConverter : public ::testing::Test {
protected:
    MachFiveConverter()
    {
        // Both setters return the hook that was installed before, which the destructor needs to
        // restore it.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        previousLocator_ = SetSampleLocator(m5tLocate);
        RecordingWriter::recordings().clear();
        m5tLocated().clear();
        M5tHost::get() = M5tHost();
        // The path names a program inside bin, and bin is also where a test puts its morvex.ini.
        SetAppPathOverride(m5tPath(dir.path() / "bin" / "zantrel"));
        fs::create_directories(dir.path() / "bin");
        ResetSettingsForTests();
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "samples");
        // Rewritten presets are kept in the temporary folder: the test's own.
        if (const char* previous = std::getenv("TMPDIR"))
            previousTemp_ = previous;
        fs::create_directories(tempFolder());
        setenv("TMPDIR", tempFolder().c_str(), 1);
    }
    ~MachFiveConverter() override
    {
        // An empty previousTemp_ means there was no TMPDIR value to put back, so the variable is
        // removed instead of being set to an empty text.
        if (previousTemp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTemp_.c_str(), 1);
        SetWriterFactory(previousFactory_);
        SetSampleLocator(previousLocator_);
        SetAppPathOverride(u"");
        ResetSettingsForTests();
    }

    fs::path root() const { return dir.path() / "lib"; }
    fs::path tempFolder() const { return dir.path() / "tmp"; }
    fs::path bank() const { return root() / "Lib.m5b"; }
    // Joining does not normalise the path: at("../Out-L.wav") keeps its "..". The comparisons with
    // located() are textual and rely on that.
    std::string at(const std::string& name) const { return (bank() / name).string(); }

    // Writes what the job describes under root().
    void build(const std::string& job)
    {
        // The job text is the inside of a JSON object without its braces; the root is put in
        // front, so callers give only samples, presets and multis.
        zt::writeFile(dir.path() / "job.json", "{\"root\": \"" + root().string() + "\", " + job + "}");
        const zt::CommandResult run
            = zt::runCommand("python3 '" + (zt::sourceDir() / "sampleimport/formats/machfive/tests/data/machfive_builder.py").string()
                             + "' '" + (dir.path() / "job.json").string() + "' 2>&1");
        // A fatal assertion in a helper leaves only the helper. The test that called build() goes
        // on, and the builder's output, with its error stream folded in, is in the failure
        // message.
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // Runs one conversion with a single progress slot and returns the converter's status: in these
    // tests 2 for a finished conversion, 1 for a refusal or an early cancel, 3 for a later cancel.
    // Everything but results is built anew for each call.
    int32_t convert(const fs::path& file, int32_t target = 271)
    {
        abi::CProgressInfo slot {};
        // The slot only points at this buffer, so it has to live until the converter returns, and
        // its 512 units must agree with textCapacity below.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = &M5tHost::progress;
        std::u16string source = m5tPath(file);
        int32_t location = 0;
        uint8_t session = 1;
        ScratchList scratch;
        abi::CImportOptions options {};
        return MachFiveToEXS(nullptr, source, location, m5tPath(dir.path() / "out"), m5tPath(dir.path() / "samples"),
                             target, scratch, nullptr, context, slots, &options, results, session);
    }
    // Keeps the order and any repeats, so comparing with a list checks the sequence and also that
    // no sample was located twice.
    std::vector<std::string> located() const
    {
        std::vector<std::string> paths;
        for (const auto& entry : m5tLocated())
            paths.push_back(entry.first);
        return paths;
    }
    // The latest recording. The list must not be empty, so call this only after a conversion that
    // reached the writer.
    static const WriterRecord& made() { return RecordingWriter::recordings().back(); }
    // Counts texts, not occurrences: a text holding the part twice counts once. The texts of
    // several conversions in one test add up unless the host is reset.
    int reportsWith(const std::string& part) const
    {
        int count = 0;
        for (const std::string& text : M5tHost::get().texts)
            count += text.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    // Declared ahead of the other data members, so it is ready when the constructor body builds
    // paths and is destroyed last, after the destructor body has put TMPDIR back.
    zt::TempDir dir;
    SamplerObjectList results;

private:
    WriterFactory previousFactory_ = nullptr;
    SampleLocator previousLocator_ = nullptr;
    std::string previousTemp_;
};

TEST(MachFiveCombinedName, FromTheLeftFileName)
{
    // A "-L", ".L" or "-R" before the extension becomes the same separator with S, and the
    // extension becomes .wav. Without such a mark ".S" is added; the word "Left" is no mark, and
    // .flac stays in the name ahead of the new .wav.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        { u"Pad-L.wav", u"Pad-S.wav" },
        { u"Pad.L.aif", u"Pad.S.wav" },
        { u"Pad Left.wav", u"Pad Left.S.wav" },
        { u"Pad.flac", u"Pad.S.flac.wav" },
        { u"Pad-R.aiff", u"Pad-S.wav" },
        { u"Bass.L.SD2", u"Bass.S.wav" },
    };
    for (const auto& [left, combined] : cases)
        EXPECT_EQ(WideToUtf8(MachFiveCombinedName(left)), WideToUtf8(combined)) << WideToUtf8(left);
}

TEST_F(MachFiveConverter, SplitPairsBecomeOneStereoFileConvertedOnce)
{
    // Keygroups 1 and 3 name the same pair, keygroup 2 has no reference, and Solo.wav is never
    // written. That leaves four references after combining but only three distinct files.
    build(R"("samples": [{"path": "Lib.m5b/Pad-L.wav", "freq": 440}, {"path": "Lib.m5b/Pad-R.wav", "freq": 1300},
                         {"path": "Lib.m5b/Sub/Str.L.aif", "freq": 500, "bits": 24},
                         {"path": "Lib.m5b/Sub/Str.R.aif", "freq": 900, "bits": 24}],
             "presets": [{"path": "Lib.m5b/Presets/Split One.m5p",
                          "keygroups": [["Pad-L.wav", "Pad-R.wav"], "plain", ["Pad-L.wav", "Pad-R.wav"],
                                        ["Sub/Str.L.aif", "Sub/Str.R.aif"], ["Solo.wav"]]}])");
    ASSERT_EQ(convert(bank() / "Presets" / "Split One.m5p"), 2);
    EXPECT_EQ(located(), (std::vector<std::string> { at("Pad-S.wav"), at("Sub/Str.S.wav"), at("Solo.wav") }))
        << "each distinct path once; a missing file still goes to the locator";
    ASSERT_EQ(m5tLocated().size(), 3u);
    EXPECT_EQ(m5tLocated()[0].second, 1);
    // Solo.wav is the fourth reference, yet the third distinct file, so it gets number 3.
    EXPECT_EQ(m5tLocated()[2].second, 3) << "the counter counts conversions, not references";

    // The combined files hold the two mono files frame for frame.
    const std::string check = R"(
import sys, wave
def frames(p):
    w = wave.open(p); return w.getnchannels(), w.getsampwidth(), w.readframes(w.getnframes())
for l, r, s in ((sys.argv[1], sys.argv[2], sys.argv[3]),):
    lc, lw, ld = frames(l); rc, rw, rd = frames(r); sc, sw, sd = frames(s)
    assert (lc, rc, sc) == (1, 1, 2) and lw == rw == sw, (lc, rc, sc, lw, sw)
    want = b''.join(ld[i:i + lw] + rd[i:i + lw] for i in range(0, len(ld), lw))
    assert sd == want, 'frames differ'
)";
    // The script expects interleaved frames: with 2-byte samples, bytes 0-1 of the left file,
    // bytes 0-1 of the right, then bytes 2-3 of the left, and so on.
    zt::writeFile(dir.path() / "check.py", check);
    const zt::CommandResult run = zt::runCommand("python3 '" + (dir.path() / "check.py").string() + "' '" + at("Pad-L.wav")
                                                 + "' '" + at("Pad-R.wav") + "' '" + at("Pad-S.wav") + "' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Python's wave module reads no AIFF, so this pair is checked only by the channel count sox
    // prints for the combined file.
    const zt::CommandResult aiff = zt::runCommand("sox --i -c '" + at("Sub/Str.S.wav") + "' 2>&1");
    EXPECT_EQ(aiff.output, "2\n") << "the AIFF pair, turned to little-endian, is one stereo WAV";

    // The zones reference the combined files: one zone per keygroup of a
    // pair, and the rewritten preset kept the plain keygroup's walk.
    const WriterRecord& record = made();
    EXPECT_EQ(record.sourceType, 292);
    // Keygroups 1, 3, 4 and 5 give one zone each and the plain one gives none, so zones[2] below
    // is the Str pair.
    ASSERT_EQ(record.zones.size(), 4u);
    EXPECT_EQ(WideToUtf8(record.zones[0].sampleFile), at("Pad-S.wav"));
    EXPECT_EQ(WideToUtf8(record.zones[1].sampleFile), at("Pad-S.wav"));
    EXPECT_EQ(record.zones[2].sample.channels, 2);
    EXPECT_EQ(reportsWith("; converting KeyGroup "), 4) << "once per reference";
    // The total of 5 includes the plain keygroup, although it adds no "; converting KeyGroup "
    // text.
    EXPECT_EQ(reportsWith("converting KeyGroup 1 of 5..."), 1);
    ASSERT_EQ(record.programNames.size(), 1u);
    EXPECT_EQ(WideToUtf8(record.programNames[0]), "Split One");

    // The rewritten preset: the pair's keygroup holds one reference to the
    // combined file, in the folder of the first reference's text.
    const std::vector<uint8_t> copy = zt::readFile(tempFolder() / "Split One.m5p");
    // A std::string made from the byte range keeps embedded zero bytes, so find() searches the
    // whole binary preset.
    const std::string text(copy.begin(), copy.end());
    EXPECT_NE(text.find("Sub/Str.S.wav"), std::string::npos);
    EXPECT_EQ(text.find("Pad-R.wav"), std::string::npos);
    ASSERT_GT(copy.size(), 3664u + 836u);
    // The first keygroup starts at 3664 and its reference count is a big-endian 32-bit value at
    // 832, so byte 835 is the lowest byte: the two references have become 1.
    EXPECT_EQ(copy[3664 + 835], 1) << "the first keygroup's reference count";
}

TEST_F(MachFiveConverter, ExistingCombinedFilesStayAndHalfPairsConvertApart)
{
    build(R"("samples": [{"path": "Lib.m5b/Pad-L.wav"}, {"path": "Lib.m5b/Pad-R.wav"}, {"path": "Lib.m5b/Lone-L.wav"},
                         {"path": "Lib.m5b/A-L.wav"}, {"path": "Lib.m5b/A-R.wav"}, {"path": "Lib.m5b/C.wav"},
                         {"path": "Lib.m5b/D.wav"}],
             "presets": [{"path": "Lib.m5b/Presets/Kept.m5p",
                          "keygroups": [["Pad-L.wav", "Pad-R.wav"], ["Lone-L.wav", "Lone-R.wav"],
                                        ["A-L.wav", "A-R.wav", "C.wav"], ["D.wav"],
                                        ["../Out-L.wav", "../Out-R.wav"]]}])");
    // Four bytes that are no audio: had the pair been combined again, the content would differ.
    zt::writeFile(bank() / "Pad-S.wav", std::string("keep"));
    // Both halves exist one level above the bank, so only their place, not a missing file, can
    // keep this pair from being combined.
    zt::writeFile(root() / "Out-L.wav", std::string("x"));
    zt::writeFile(root() / "Out-R.wav", std::string("x"));
    // Combining does not depend on the setting.
    zt::writeFile(dir.path() / "bin" / "morvex.ini", std::string("MachFiveCombineSplitSamples=no\r\n"));
    // The fixture reset the settings before this file was written, so they are reset once more
    // ahead of the conversion.
    ResetSettingsForTests();
    ASSERT_EQ(convert(bank() / "Presets" / "Kept.m5p"), 2);
    EXPECT_EQ(zt::readFile(bank() / "Pad-S.wav"), std::vector<uint8_t>({ 'k', 'e', 'e', 'p' }));
    EXPECT_FALSE(fs::exists(bank() / "Lone-S.wav"));
    EXPECT_FALSE(fs::exists(bank() / "A-S.wav")) << "three references: not rewritten";
    EXPECT_FALSE(fs::exists(root() / "Out-S.wav")) << "nothing is written outside the bank";
    EXPECT_EQ(located(), (std::vector<std::string> { at("Pad-S.wav"), at("Lone-L.wav"), at("Lone-R.wav"), at("A-L.wav"),
                                                    at("A-R.wav"), at("C.wav"), at("D.wav"), at("../Out-L.wav"),
                                                    at("../Out-R.wav") }));
    EXPECT_EQ(made().zones.size(), 9u) << "a pair 1, a half pair 2, three references 3, one 1, the outside pair 2";
}

TEST_F(MachFiveConverter, MultisLookUpTheirPresetsInTheirBanks)
{
    // The slots cover a plain hit, a missing preset, a name differing in case ("q" for Q.m5p), a
    // slot switched off, and an unknown bank whose preset "p3" is found in the source's own bank
    // as P3.M5P.
    build(R"("samples": [{"path": "Lib.m5b/Pad-L.wav"}, {"path": "Lib.m5b/Pad-R.wav"}],
             "presets": [{"path": "Lib.m5b/Presets/P1.m5p", "keygroups": [["Pad-L.wav", "Pad-R.wav"]]},
                         {"path": "Lib.m5b/Presets/P2.m5p", "keygroups": [["p2.wav"]]},
                         {"path": "Lib.m5b/Presets/P3.M5P", "keygroups": [["p3.wav"]]},
                         {"path": "Other.m5b/Presets/Q.m5p", "keygroups": [["q.wav"], ["Pad-L.wav", "Pad-R.wav"]]}],
             "multis": [{"path": "Lib.m5b/Multis/M.m5m",
                         "slots": [{"bank": "Lib", "preset": "P1"}, {"bank": "Lib", "preset": "Missing"},
                                   {"bank": "Other", "preset": "q"}, {"bank": "Lib", "preset": "P2", "off": 1},
                                   {"bank": "Gone", "preset": "p3"}]}])");
    ASSERT_EQ(convert(bank() / "Multis" / "M.m5m"), 2);
    // Q's samples are named from the source's own bank; the pair it shares
    // with P1 is not combined again.
    EXPECT_EQ(located(), (std::vector<std::string> { at("Pad-S.wav"), at("q.wav"), at("p3.wav") }));
    // P1 gives one zone, Q two (q.wav and the shared pair) and P3 one. The same three presets
    // account for the three parsing texts.
    EXPECT_EQ(made().zones.size(), 4u);
    EXPECT_EQ(reportsWith("; parsing \""), 3);

    // Only a lower-cased ".m5m" is a multi: the same bytes as a preset hold
    // no keygroup.
    fs::copy_file(bank() / "Multis" / "M.m5m", bank() / "Multis" / "Upper.M5M");
    // Emptied so that the check below sees only the second conversion.
    m5tLocated().clear();
    // A preset without keygroups still counts as converted: the answer is 2 with an empty zone
    // list.
    ASSERT_EQ(convert(bank() / "Multis" / "Upper.M5M"), 2);
    EXPECT_TRUE(located().empty());
    EXPECT_TRUE(made().zones.empty());
}

TEST_F(MachFiveConverter, ShortPresetsTargetsAndCancels)
{
    // The short preset's size of 3000 lies below 3664, where the first keygroup would begin, so it
    // is refused before a sample is located.
    build(R"("samples": [{"path": "Lib.m5b/a.wav"}],
             "presets": [{"path": "Lib.m5b/Presets/Short.m5p", "keygroups": [["a.wav"]], "size": 3000},
                         {"path": "Lib.m5b/Presets/Good.m5p", "keygroups": [["a.wav"], ["a.wav"]]}])");
    EXPECT_EQ(convert(bank() / "Presets" / "Short.m5p"), 1);
    EXPECT_TRUE(located().empty());
    // The same preset gets past this point with the default target 271, so the 1 comes from the
    // target alone.
    EXPECT_EQ(convert(bank() / "Presets" / "Good.m5p", 272), 1);

    // The status tells how far the conversion got: a cancel while reading or at the start of the
    // referencing answers 1, and from the first named sample on it answers 3.
    const std::vector<std::pair<std::string, int32_t>> cancels = {
        { "reading MachFive file", 1 }, { "referencing samples from source", 1 }, { "referencing \"a\"", 3 },
        { "parsing \"Good\"", 3 }, { "converting KeyGroup 2", 3 }, { "creating and writing", 3 },
    };
    for (const auto& [where, status] : cancels) {
        test::ScriptedPresenter presenter;
        presenter.answers = { MessageAnswer::yes };
        // The reset has to come before cancelAt is set, since it replaces the whole host.
        M5tHost::get() = M5tHost();
        M5tHost::get().cancelAt = where;
        RecordingWriter::recordings().clear();
        EXPECT_EQ(convert(bank() / "Presets" / "Good.m5p"), status) << where;
        // Two outcomes are accepted: no writer was made, or one was made but got no program name.
        // The empty check must stay first because back() needs an element.
        EXPECT_TRUE(RecordingWriter::recordings().empty() || RecordingWriter::recordings().back().programNames.empty())
            << where;
    }
}

} // namespace
} // namespace morvex
