// Unity DS-1 banks written by data/make_unity.py (python3 struct, samples
// made by sox) through the Unity module: the listing of all four file
// versions, the translation of programs and zones as the writer receives
// them, and the conversions of programs, whole banks and single samples,
// whose sample files python3 and sox read back.

#include "sampleimport/formats/unity/unity_module.h"
#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/samples/tests/sample_file_facts.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/tests/scripted_presenter.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/writer/wave_map.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;
using test::RecordingWriter;

// What build() reads back from the builder's output for the bank made last: positions of the
// records in the file, in record order, and the number of the file variant. The tests use the
// positions as expected listing offsets and as places to damage the bytes.
struct UnityLayout {
    std::vector<int32_t> programs, multisamples, samples;
    int32_t variant = 0;
};

// Counts the reports whose source is "Import_Unity" and drops those of other sources. The tests
// compare the count before and after a step, so they depend on whether something was reported, not
// on how often.
class UnityReports : public AssertSink {
public:
    void report(const char* source, const char*, int) noexcept override
    {
        if (std::string(source) == "Import_Unity")
            ++count;
    }
    int count = 0;
};

// The host's progress callback: asks to stop at the first text that holds
// `cancelAt`.
struct UnityHost {
    // Static because the callback is a plain function and the fixture hands it no state. It
    // outlives a test, so the fixture's constructor empties it.
    static inline std::string cancelAt;
    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        // The empty test has to come first: find() of an empty string succeeds at position 0, so
        // without it each call would ask for a cancel.
        if (!cancelAt.empty() && WideToUtf8(slots[0].text).find(cancelAt) != std::string::npos)
            slots[0].cancel = 1;
        return 0;
    }
};

// Puts a recording writer, a counting report sink and the Unity listing in place of the
// process-wide ones for the length of one test. The usual path through it is build() to make a
// bank, then list() or convert(), then a look at the recordings, the results and the written
// files.
class UnityModule : public ::testing::Test {
protected:
    // Each setter returns what was installed before, which is kept for the destructor.
    UnityModule()
    {
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        previousSink_ = SetAssertSink(&reports);
        // The sample extraction lists the bank as the session's listing
        // does.
        previousListing_ = SetListing(ListingRoute::unity, ListUnity);
        // The recordings are shared by all tests of the process. Without the clear, zones() would
        // count those of an earlier test.
        RecordingWriter::recordings().clear();
        UnityHost::cancelAt.clear();
    }
    // Runs for a skipped test too, since the constructor has already swapped the hooks by then.
    ~UnityModule() override
    {
        SetWriterFactory(previousFactory_);
        // The sink points at the member `reports`, so it has to go back here, before the members
        // are destroyed.
        SetAssertSink(previousSink_);
        SetListing(ListingRoute::unity, previousListing_);
    }
    // The check sits in SetUp so that a skip also keeps the test body from running.
    void SetUp() override
    {
        if (!test::haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-info are installed by tools/install-deps";
    }

    // The bank the description (or "two-programs") gives, and where the
    // builder put its records.
    fs::path build(const std::string& description, const std::string& name = "Bank.uds")
    {
        // Banks built under the default name share one path, so a later build takes the place of
        // the earlier bank.
        const fs::path out = dir.path() / name;
        std::string job = description;
        // A description starting with '{' goes to the script through a file, which keeps its
        // quotes away from the shell. Other text is passed on as it stands. The description must
        // not be empty, as front() needs a character.
        if (description.front() == '{') {
            zt::writeFile(dir.path() / "bank.json", description);
            job = (dir.path() / "bank.json").string();
        }
        // The single quotes keep a path with a space, such as "Studio Bank.uds", one argument.
        const zt::CommandResult run = zt::runCommandWithErrors(
            "python3 '" + (zt::sourceDir() / "sampleimport/formats/unity/tests/data/make_unity.py").string() + "' '"
            + job + "' '" + out.string() + "'");
        EXPECT_EQ(run.exitCode, 0) << run.transcript();
        // The positions are appended below, so those of an earlier bank have to go first.
        layout = {};
        // Each output line is a key followed by numbers: "programs 26 90" would append 26 and 90
        // to layout.programs.
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            // A key other than these three leaves the pointer null, and its number is then taken
            // as the variant.
            std::vector<int32_t>* into = key == "programs" ? &layout.programs
                : key == "multisamples"                     ? &layout.multisamples
                : key == "samples"                          ? &layout.samples
                                                            : nullptr;
            // push_back yields void, so the assignment is cast to void to give both branches of
            // the conditional the same type.
            for (int32_t v = 0; fields >> v;)
                into != nullptr ? into->push_back(v) : void(layout.variant = v);
        }
        return out;
    }
    // A tone of `frames` frames made by sox.
    fs::path tone(const std::string& name, int frames, int channels = 1, int rate = 44100)
    {
        const fs::path path = dir.path() / name;
        // The "s" behind the count makes sox take it as a number of samples, not seconds, so the
        // file has exactly `frames` frames. The redirected error text shows up in the message of a
        // failed check.
        const zt::CommandResult made = zt::runCommand("sox -r " + std::to_string(rate) + " -n -b 16 -c "
                                                      + std::to_string(channels) + " '" + path.string() + "' synth "
                                                      + std::to_string(frames) + "s sine 440 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return path;
    }
    // Lists the bank as an entry of type `type`. With `stop` the stop byte is already set when the
    // listing starts, which shows how far it gets before looking at it.
    SamplerObjectList list(const fs::path& bank, int32_t type, bool stop = false)
    {
        CSamplerObject request {};
        request.path = DupWStr(Utf8ToWide(bank.string()));
        request.typeCode = type;
        const uint8_t flag = stop ? 1 : 0;
        SamplerObjectList listed = SubDirs_Unity(request, &flag);
        // Releases the path that DupWStr allocated for the request. The listing has returned by
        // then and is finished with it.
        ClearSamplerObject(request);
        return listed;
    }
    // Converts the program with the 1-based number `location`, or the whole bank for 0. The tests
    // expect 2 for a finished run and 1 for a cancelled one. Files made are added to `results`,
    // which a test clears itself before it counts a second run.
    int32_t convert(const fs::path& bank, int32_t location)
    {
        abi::CProgressInfo slot {};
        // The buffer must hold as many characters as textCapacity announces below, 512 in both
        // places, and must live until the conversion returns.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = &UnityHost::progress;
        std::u16string source = Utf8ToWide(bank.string());
        int32_t type = 275;
        int32_t target = 271;
        uint8_t session = 1;
        abi::CImportOptions options {};
        return UnityToEXS(nullptr, source, type, location, Utf8ToWide(out().string()), Utf8ToWide(samples().string()),
                          target, nullptr, context, slots, &options, results, session);
    }
    // The zones the writer received, in order.
    const std::vector<CZantrelStruct>& zones()
    {
        // Expects exactly one writer since the last clear. A test that converts twice and then
        // calls this has to clear the recordings in between.
        EXPECT_EQ(RecordingWriter::recordings().size(), 1u);
        // Static, so that the reference returned for an empty recording stays valid after the
        // call.
        static const std::vector<CZantrelStruct> none;
        return RecordingWriter::recordings().empty() ? none : RecordingWriter::recordings().back().zones;
    }
    // The one zone of a one-program bank made from the program and zone
    // descriptions.
    CZantrelStruct translated(const std::string& program, const std::string& zone = "{\"sample\": 1}",
                              int stored = 3)
    {
        // zones() below accepts a single recording, and several tests call this function more than
        // once.
        RecordingWriter::recordings().clear();
        // The zone under test stands in the first multisample. The second holds a plain zone, so a
        // program that names multisample 2 finds one there too.
        const fs::path bank = build("{\"stored\": " + std::to_string(stored) + ", \"programs\": [" + program
                                    + "], \"multisamples\": [{\"zones\": [" + zone
                                    + "]}, {\"zones\": [{\"sample\": 1}]}], \"samples\": [{\"frames\": 32}]}");
        EXPECT_EQ(convert(bank, 1), 2);
        // Without a zone the caller gets the model's defaults, so its checks fail instead of
        // reading past an empty list.
        return zones().empty() ? CZantrelStruct() : zones().front();
    }
    fs::path out() const { return dir.path() / "out"; }
    fs::path samples() const { return dir.path() / "samples"; }
    // The names in a folder, sorted because a directory iterator promises no order. A missing
    // folder gives an empty list, so an empty result does not tell whether the folder exists.
    static std::vector<std::string> files(const fs::path& folder)
    {
        std::vector<std::string> names;
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    zt::TempDir dir;
    UnityLayout layout;
    SamplerObjectList results;
    UnityReports reports;

private:
    WriterFactory previousFactory_ = nullptr;
    AssertSink* previousSink_ = nullptr;
    ListingFunction previousListing_ = nullptr;
};

std::string name(const SamplerObjectPtr& item)
{
    return WideToUtf8(WCharToStr(item->name));
}

// Two programs, two multisamples, two samples: the bank every listing case
// shares, in the file version `stored` (with "EWBR" when asked).
std::string listingBank(int stored, bool ewbr)
{
    // The names "Piano  " and "Str " both end in spaces, which shows that program names are
    // trimmed and sample names are not. The first sample has 20 stereo frames, so the second is
    // found only if the step over the data allows for length and channels.
    return "{\"stored\": " + std::to_string(stored) + ", \"ewbr\": " + (ewbr ? "true" : "false")
        + R"(, "programs": [{"name": "Piano  "}, {"name": "Organ", "osc": [{"ms": 2}, {"text": "x"}]}],
             "multisamples": [{"zones": [{"sample": 1}]}, {"zones": [{"sample": 2}]}],
             "samples": [{"name": "Str ", "frames": 20, "channels": 2}, {"name": "Bass", "frames": 7}]})";
}

TEST_F(UnityModule, ListingOfEveryFileVersion)
{
    // `stored` and `ewbr` go into the bank; `variant` is the number the builder and the reader
    // must both give for it.
    struct Case {
        int stored;
        bool ewbr;
        int variant;
    };
    // Stored version 2 splits in two: variant 2 with the "EWBR" mark and 3 without it. Stored
    // version 3 gives 4, while 4 gives 3 again, so the variant does not grow with the stored
    // version.
    for (const Case c : { Case { 1, false, 1 }, Case { 2, true, 2 }, Case { 2, false, 3 }, Case { 3, false, 4 },
                          Case { 4, false, 3 } }) {
        // One number names the case in a failure: version 2 with "EWBR" shows as 21, without it as
        // 20.
        SCOPED_TRACE(c.stored * 10 + c.ewbr);
        const fs::path bank = build(listingBank(c.stored, c.ewbr));
        // Checks the built bank first, so that a mismatch here is not taken for a fault of the
        // reader.
        ASSERT_EQ(layout.variant, c.variant);
        int32_t first = 0, variant = 0, type = 0;
        // Returns the number of programs, and fills in the first program's position and the
        // variant on the way.
        EXPECT_EQ(GetUnityNumInst(Utf8ToWide(bank.string()), first, variant, type), 2);
        EXPECT_EQ(variant, c.variant);
        EXPECT_EQ(first, layout.programs[0]);
        if (c.stored == 1) {
            // A record's position points 8 bytes behind its start, so the list at 18 gives 26.
            EXPECT_EQ(first, 18 + 8) << "the program list of the first version starts at 18";
        }

        const SamplerObjectList listed = list(bank, 275);
        // Two programs, then two samples; the indexes below depend on this order.
        ASSERT_EQ(listed.size(), 4u);
        for (int i = 0; i < 2; ++i) {
            const CSamplerObject& p = *listed[static_cast<std::size_t>(i)];
            EXPECT_EQ(p.typeCode, 351);
            // A program's offset is its 1-based number, the value convert() takes as location. A
            // sample's offset, checked further down, is a byte position in the file.
            EXPECT_EQ(p.offset, i + 1);
            EXPECT_EQ(p.volume, i + 1);
            EXPECT_EQ(p.hasContent, 0);
            EXPECT_EQ(p.isContainer, 1);
            EXPECT_EQ(WideToUtf8(WCharToStr(p.path)), bank.string());
            EXPECT_EQ(WideToUtf8(WCharToStr(p.reference)), i == 0 ? "Piano" : "Organ");
        }
        EXPECT_EQ(name(listed[0]), "Piano") << "trailing spaces go";
        EXPECT_EQ(name(listed[1]), "Organ");
        // The second record lies behind the first one's data (S + 58 in the
        // first version, S + 70 after it): its position proves the step.
        EXPECT_EQ(name(listed[2]), "Str ") << "a sample name stays as stored";
        EXPECT_EQ(name(listed[3]), "Bass");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(listed[2 + static_cast<std::size_t>(i)]->typeCode, 370);
            EXPECT_EQ(listed[2 + static_cast<std::size_t>(i)]->offset, layout.samples[static_cast<std::size_t>(i)]);
            EXPECT_EQ(listed[2 + static_cast<std::size_t>(i)]->isContainer, 0);
        }

        // A program entry lists what the bank lists.
        const SamplerObjectList again = list(bank, 351);
        ASSERT_EQ(again.size(), listed.size());
        for (std::size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(name(again[i]), name(listed[i]));
            EXPECT_EQ(again[i]->offset, listed[i]->offset);
        }
        // Only one entry comes back, so the stop byte is looked at after a program has been added,
        // and the samples are not reached.
        const SamplerObjectList first1 = list(bank, 275, true);
        ASSERT_EQ(first1.size(), 1u) << "the stop byte ends the listing after the first program";
        EXPECT_EQ(first1[0]->typeCode, 351);
    }
}

// A bank may hold samples alone, and its listing then starts with them. A file with another tag is
// turned away without an error result.
TEST_F(UnityModule, BanksWithoutProgramsAndFilesThatAreNoBank)
{
    const fs::path bank = build(R"({"samples": [{"name": "One", "frames": 5}, {"name": "Two", "frames": 9}]})");
    const SamplerObjectList listed = list(bank, 275);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(name(listed[0]), "One");
    EXPECT_EQ(listed[1]->offset, layout.samples[1]);
    EXPECT_TRUE(list(bank, 275, true).empty()) << "with the stop byte a bank without programs lists nothing";

    // Apart from its tag this bank is complete, with a program, a zone and a sample, so nothing
    // but the tag can be the reason for the empty listing.
    const fs::path other = build(R"({"tag": "ubnk", "programs": [{"name": "P"}],
        "multisamples": [{"zones": [{"sample": 1}]}], "samples": [{"frames": 5}]})", "Other.uds");
    EXPECT_TRUE(list(other, 275).empty());
    EXPECT_TRUE(list(bank, 216).empty()) << "not a Unity code";
    // A file that is no bank still gives 2. The result alone does not show that anything was made,
    // hence the look into the folder.
    EXPECT_EQ(convert(other, 0), 2);
    EXPECT_TRUE(files(out() / "Other").empty());

    RecordingWriter::recordings().clear();
    EXPECT_EQ(convert(bank, 0), 2);
    // zones() also expects one recording, so a writer is made even for a bank without programs; it
    // just receives no zones and no program names.
    EXPECT_TRUE(zones().empty());
    EXPECT_TRUE(RecordingWriter::recordings().back().programNames.empty()) << "no instrument";
}

// Follows each routing from its source to its destination and checks that the right modulator
// supplies the values. The three envelopes differ in attack or sustain, so a mix-up shows.
TEST_F(UnityModule, RoutingsEnvelopesAndTheirAmounts)
{
    // Source 9 names modulator 0, 10 modulator 1, 11 modulator 2. A routing
    // amount of 0.5 truncates to 0 and never matches.
    const CZantrelStruct zone = translated(R"({"routings": [[9, 1, 0.5], [10, 106, 1.0], [1, 1, 0.5], [1, 114, 1.0],
        [11, 101, 1.0], [10, 200, 1.0]],
        "modulators": [{"tag": "enve", "attack": 9.0}, {"tag": "enve", "attack": 0.5, "decay": 0.3,
                        "sustain": 0.5, "release": 1.2},
                       {"tag": "enve", "attack": 0.2, "sustain": 0.25}],
        "filters": [{"on": 1, "type": 1, "osc1": 1, "cutoff": 800.0}, {}]})");
    // The routing from source 10 to destination 106 makes modulator 1 the amplitude envelope.
    // Modulator 0, with its attack of 9.0, has a routing that counts 0 and must not appear.
    EXPECT_EQ(zone.ampEnvOn, 1);
    EXPECT_EQ(zone.ampEnvIntensity, 127);
    // Times go through ToTime in hundredths of a second, so 0.5 is passed as 50, 0.3 as 30 and 1.2
    // as 120. The result is then cut to whole milliseconds, which the expected value repeats.
    EXPECT_FLOAT_EQ(zone.ampAttack, std::trunc(ToTime(50, 275) * 1000.0f) * 0.001f);
    EXPECT_FLOAT_EQ(zone.ampDecay, std::trunc(ToTime(30, 201) * 1000.0f) * 0.001f);
    EXPECT_FLOAT_EQ(zone.ampRelease, std::trunc(ToTime(120, 270) * 1000.0f) * 0.001f);
    // 0.5 × 127 = 63.5, cut to 63.
    EXPECT_EQ(zone.ampSustain, 63);
    EXPECT_EQ(zone.velToVolume, 127) << "destination 114 for the first oscillator";
    EXPECT_EQ(zone.pitchEnvOn, 1);
    EXPECT_EQ(zone.pitchEnvIntensity, 127);
    // The pitch envelope comes from modulator 2 through destination 101, and its sustain is turned
    // round: 0.25 × 127 = 31.75, cut to 31, and 127 - 31 = 96.
    EXPECT_EQ(zone.pitchSustain, 127 - 31);
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(zone.filterCutoff, 800);
    EXPECT_EQ(zone.filterPoles, 2);
    EXPECT_EQ(zone.filterEnvOn, 1);
    EXPECT_EQ(zone.filterEnvIntensity, 127) << "a full routing is a full depth";
    // The filter envelope is modulator 1 again, through destination 200, so one modulator can
    // serve two destinations.
    EXPECT_EQ(zone.filterSustain, 63);

    const int before = reports.count;
    const CZantrelStruct plain = translated(R"({"routings": [[9, 1, 0.5]], "modulators": [{"tag": "enve"}]})");
    EXPECT_EQ(plain.ampEnvOn, 0) << "the only routing counts 0";
    EXPECT_EQ(plain.ampSustain, 127);
    // With no velocity routing the zone gets 50, not 0.
    EXPECT_EQ(plain.velToVolume, 50);
    EXPECT_EQ(plain.pitchEnvOn, 0);
    EXPECT_EQ(plain.pitchSustain, 127);
    EXPECT_GT(reports.count, before) << "a missing amplitude envelope is reported";
}

// The search takes the first filter that is on for the zone's oscillator. Its type number is split
// into a kind and a number of poles.
TEST_F(UnityModule, FiltersByKindAndTheOpenFilterEndsTheSearch)
{
    struct Case {
        int type;
        int kind;
        int poles;
        int resonance;
    };
    // Types 0 and 3 share kind 0, types 5 and 6 kind 1, and type 9 is kind 2. The parameter 12.5
    // is cut to a resonance of 12 for types 3 and 6 and left at 0 for the others, type 9 included,
    // although that has four poles as well.
    for (const Case c : { Case { 0, 0, 1, 0 }, Case { 3, 0, 4, 12 }, Case { 5, 1, 2, 0 }, Case { 6, 1, 4, 12 },
                          Case { 9, 2, 4, 0 } }) {
        SCOPED_TRACE(c.type);
        const CZantrelStruct zone = translated(R"({"filters": [{}, {"on": 1, "osc1": 1, "cutoff": 1500.0, "param": 12.5,
                                                    "type": )" + std::to_string(c.type) + "}]}");
        EXPECT_EQ(zone.filterOn, 1);
        EXPECT_EQ(zone.filterCutoff, 1500);
        EXPECT_EQ(zone.filterType, c.kind);
        EXPECT_EQ(zone.filterPoles, c.poles);
        EXPECT_EQ(zone.filterResonance, c.resonance);
        // No routing leads to the filter here, so its envelope stays off and the sustain is full.
        EXPECT_EQ(zone.filterEnvOn, 0);
        EXPECT_EQ(zone.filterSustain, 127);
    }
    // The second filter, at 500, would be usable if the search went on. The cutoff of 20000 is
    // still stored in the zone although the filter stays off.
    const CZantrelStruct open = translated(R"({"filters": [{"on": 1, "osc1": 1, "cutoff": 20000.0},
                                                           {"on": 1, "osc1": 1, "cutoff": 500.0, "type": 3}]})");
    EXPECT_EQ(open.filterOn, 0) << "an open filter ends the search";
    EXPECT_EQ(open.filterCutoff, 20000);
    const CZantrelStruct other = translated(R"({"filters": [{"on": 1, "osc2": 1, "cutoff": 700.0}, {}]})");
    EXPECT_EQ(other.filterOn, 0) << "a filter of the other oscillator";
}

// The LFOs are numbered in the order they appear among the modulators, with envelopes and the
// "rand" entry passed over, and the zone takes three.
TEST_F(UnityModule, LfoShapesCarryOverUnknownWaveforms)
{
    const CZantrelStruct zone = translated(R"({"modulators": [{"tag": "enve"}, {"tag": "LFO", "wave": 3, "rate": 2.5,
        "delay": 0.25}, {"tag": "LFO", "wave": 7, "rate": 4.0}, {"tag": "rand"}, {"tag": "LFO", "wave": 5, "rate": 6.0},
        {"tag": "LFO", "wave": 1, "rate": 8.0}]})");
    EXPECT_EQ(zone.lfo1.on, 1);
    // Waveform 3 becomes shape 11. The second LFO's 7 has no shape of its own and so shows the
    // same 11.
    EXPECT_EQ(zone.lfo1.waveform, 11);
    EXPECT_FLOAT_EQ(zone.lfo1.frequency, 2.5f);
    EXPECT_FLOAT_EQ(zone.lfo1.delay, 0.25f);
    EXPECT_EQ(zone.lfo2.waveform, 11) << "waveform 7 keeps the previous shape";
    EXPECT_FLOAT_EQ(zone.lfo2.frequency, 4.0f);
    // The "rand" entry in between uses up no LFO number, so waveform 5, as shape 6, is still the
    // third.
    EXPECT_EQ(zone.lfo3.waveform, 6);
    EXPECT_FLOAT_EQ(zone.lfo3.frequency, 6.0f) << "a fourth LFO is left out";
}

// The same program and zone are translated as a later version and as the first, so that each
// difference comes from the file version alone.
TEST_F(UnityModule, ProgramValuesOfTheLaterVersionsAndTheFirstOne)
{
    const std::string program = R"({"voices": 1, "bend": 12, "transpose": 2, "coarse": 1, "fine": 30, "glide": 1,
        "glide_time": 0.25, "pan": 0.75, "level": 0.5, "osc": [{"ms": 1, "coarse": 2, "fine": 20, "level": 1.0},
        {"text": "off"}]})";
    const std::string zone = R"({"sample": 1, "low": 36, "high": 61, "root": 57, "vlo": 0.25, "vhi": 0.75,
        "pan": 0.5, "level": 0.0, "one_shot": 1, "mute": 3})";
    const CZantrelStruct later = translated(program, zone);
    EXPECT_EQ(later.maxVoices, 1);
    EXPECT_EQ(later.monoMode, 1);
    EXPECT_FLOAT_EQ(later.bendUp, 12.0f);
    EXPECT_FLOAT_EQ(later.bendDown, 12.0f);
    // Program and oscillator tunes add up: 1 + 2 = 3 coarse and 30 + 20 = 50 fine. The transpose
    // of 2 is not part of this; it moves the key range below.
    EXPECT_EQ(later.sample.coarseTune, 3);
    EXPECT_EQ(later.sample.fineTune, 50);
    EXPECT_EQ(later.glideOn, 1);
    EXPECT_FLOAT_EQ(later.glideTime, 0.25f);
    // The zone's own 0.5 × 127 = 63.5, cut to 63. The program's 0.75 would have given 95.
    EXPECT_EQ(later.pan, 63);
    // Program level 0.5: -11 dB on the curve, factor 85/96; the zone factor
    // 0 counts as 1.
    EXPECT_NEAR(later.zoneVolume, static_cast<float>(100.0 * (85.0 / 96.0) * 0.01 * 96.0) * 0.96 - 96.0, 1e-4);
    // 36 plus the transpose of 2. The highest key is 61 - 1 + 2 = 62, while the root key of 57
    // does not move.
    EXPECT_EQ(later.sample.lowKey, 38);
    EXPECT_EQ(later.sample.highKey, 62) << "the key above the highest, plus the transpose";
    EXPECT_EQ(later.sample.rootKey, 57);
    // 0.25 × 127 = 31.75 is cut to 31, and 0.75 × 127 = 95.25 to 95.
    EXPECT_EQ(later.sample.lowVelocity, 31);
    EXPECT_EQ(later.sample.highVelocity, 95);
    EXPECT_EQ(later.oneShot, 1);
    // The class is one less than the stored number: 3 becomes 2.
    EXPECT_EQ(later.exclusiveClass, 2);
    EXPECT_FALSE(later.sampleFile.empty());

    // The first version has no program values: the model's defaults, the
    // factor 1 and no tune from the oscillator.
    const CZantrelStruct first = translated(program, zone, 1);
    // Comparing with a fresh zone keeps the test right when the model's defaults change.
    const CZantrelStruct defaults;
    EXPECT_EQ(first.maxVoices, defaults.maxVoices);
    EXPECT_EQ(first.monoMode, 0);
    EXPECT_FLOAT_EQ(first.bendUp, defaults.bendUp);
    EXPECT_EQ(first.glideOn, 0);
    EXPECT_FLOAT_EQ(first.glideTime, 0.0f);
    EXPECT_EQ(first.sample.coarseTune, 0);
    EXPECT_EQ(first.sample.fineTune, 0);
    EXPECT_EQ(first.pan, 0);
    // 96 × 0.96 - 96 = -3.84, the highest value the formula gives for a factor of 1.
    EXPECT_NEAR(first.zoneVolume, -3.84f, 1e-4) << "a full level and factor";
    // The transpose does not apply here: 36 stays, and the stored 61 becomes 60.
    EXPECT_EQ(first.sample.lowKey, 36);
    EXPECT_EQ(first.sample.highKey, 60);
    EXPECT_EQ(first.sample.rootKey, 57);
    EXPECT_EQ(first.exclusiveClass, 2);

    // A zone factor of 0.5 halves the level before the dB step; velocity
    // mode 2 becomes a controller range.
    const CZantrelStruct half = translated(R"({"osc": [{"ms": 1, "vel_mode": 2}, {"text": "off"}]})",
                                           R"({"sample": 1, "level": 0.5, "vlo": 0.5, "vhi": 1.0, "pan": 1.0})");
    // Half of 96 is 48, and 48 × 0.96 - 96 = -49.92.
    EXPECT_NEAR(half.zoneVolume, 48.0 * 0.96 - 96.0, 1e-4);
    EXPECT_EQ(half.pan, 127);
    EXPECT_EQ(half.ctlCount, 1);
    EXPECT_EQ(half.ctlNumber, 2);
    // The zone's velocity limits supply the controller range: 0.5 × 127 = 63.5, cut to 63, and 1.0
    // gives 127.
    EXPECT_EQ(half.ctlLow, 63);
    EXPECT_EQ(half.ctlHigh, 127);
}

// Calls GetUnityParams directly with a zone record made by hand, since the length of the record is
// what counts here. The bank supplies the header and program bytes around it.
TEST_F(UnityModule, ShortZonesAndZonesWithoutASample)
{
    const fs::path bank = build(R"({"programs": [{}], "multisamples": [{"zones": [{"sample": 1}]}],
                                    "samples": [{"frames": 8}]})");
    const std::u16string path = Utf8ToWide(bank.string());
    std::u16string programName;
    int32_t variant = 0;
    ByteArray header, program;
    // FindUnityHeader fills in `variant`, so this load has to come before the view and the
    // oscillator search below, which both use it.
    LoadFile(path, header, FindUnityHeader(path, variant, 0, programName), 600);
    LoadFile(path, program, FindUnityOsc(path, 0), 65536);
    // The view holds pointers to `header` and `program`, so both arrays must outlive it.
    UnityProgramView view;
    view.path = path;
    view.variant = variant;
    view.header = &header;
    view.program = &program;
    int32_t v = variant;
    const int32_t o = GetUnityLoc(program, kUnityOsc1, 275, v, u"");
    // Steps over the first oscillator's block: 12 bytes of head, the length stored at o + 8, and a
    // fill byte if that length is odd. A length of 61 leads to o + 74, one of 60 to o + 72.
    view.block = o + 12 + GetFourMotorola(program, o + 8) + (GetFourMotorola(program, o + 8) & 1);
    CWaveMap waveMap;
    // Entry 0 belongs to sample number 1, as the numbers in a zone start at 1.
    waveMap.Set(0, u"/nowhere/a.wav", u"a", 0, u"/nowhere/a.wav");

    // A record of the first version's length: pan and level from the first
    // version's places even in a later file.
    ByteArray zoneBytes;
    // 12 bytes of head, the 2 bytes that the value at 8 announces, and 60 bytes of fields. The
    // fields therefore start at 14, where the sample number stands.
    zoneBytes.Allocate(12 + 2 + 60);
    SetFourMotorola(zoneBytes, 8, 2);
    SetFourMotorola(zoneBytes, 14, 1);
    const auto putDouble = [&](int64_t at, double value) {
        // The file stores a double with its high byte first, so the upper half goes in before the
        // lower. For 1.0 that is 0x3FF00000 and then 0.
        const auto bits = std::bit_cast<uint64_t>(value);
        SetFourMotorola(zoneBytes, at, static_cast<int32_t>(bits >> 32));
        SetFourMotorola(zoneBytes, at + 4, static_cast<int32_t>(bits & 0xFFFFFFFF));
    };
    // Pan at 14 + 44 = 58 and level at 14 + 52 = 66. The level ends at 74, exactly the length of
    // the record, so a read at places further back would leave it.
    putDouble(14 + 44, 1.0);
    putDouble(14 + 52, 0.5);
    CZantrelStruct groupTemplate;
    CZantrelStruct zone;
    EXPECT_EQ(GetUnityParams(zone, view, zoneBytes, groupTemplate, waveMap), 2);
    // The first zone of a group fills the template and marks it. The call with sample number 0
    // below gets the template in that state.
    EXPECT_EQ(groupTemplate.paramsApplied, 1);
    EXPECT_EQ(zone.pan, 127);
    EXPECT_NEAR(zone.zoneVolume, 48.0 * 0.96 - 96.0, 1e-4);
    EXPECT_EQ(WideToUtf8(zone.sampleFile), "/nowhere/a.wav");

    // Sample number 0: reported, no path.
    SetFourMotorola(zoneBytes, 14, 0);
    const int before = reports.count;
    CZantrelStruct none;
    EXPECT_EQ(GetUnityParams(none, view, zoneBytes, groupTemplate, waveMap), 2);
    EXPECT_TRUE(none.sampleFile.empty());
    EXPECT_GT(reports.count, before);
}

// Three samples over three multisamples: the first program plays the first
// multisample, the second both others from its two oscillators; the second
// oscillator's filter acts on that oscillator only.
constexpr const char* kThreeSamples = R"({"stored": 3, "programs": [{"name": "Keys"},
    {"name": "Dual/Pad", "osc": [{"ms": 2}, {"ms": 3}], "filters": [{"on": 1, "osc2": 1, "cutoff": 900.0}, {}]}],
  "multisamples": [{"zones": [{"sample": 1, "low": 0, "high": 64}]},
                   {"zones": [{"sample": 2, "low": 10, "high": 20}, {"sample": 2, "low": 20, "high": 30}]},
                   {"zones": [{"sample": 3, "low": 40, "high": 50}]}],
  "samples": [{"name": "Alpha", "wav": "@a"}, {"name": "Beta", "wav": "@b"}, {"name": "Gamma", "wav": "@c"}]})";

// Puts the path of a tone in place of the first occurrence of each key. A key must be in the text:
// replace() throws when find() has found nothing.
std::string withTones(std::string text, const std::map<std::string, fs::path>& tones)
{
    for (const auto& [key, path] : tones)
        text.replace(text.find(key), key.size(), path.string());
    return text;
}

// Converts the second program, which uses two of the three samples, and follows those from the
// bank to the written files.
TEST_F(UnityModule, OneProgramTakesOnlyTheSamplesItPlays)
{
    // The tones differ in length, and two of them in channels or rate as well, so swapped samples
    // show up in the checks.
    const fs::path bank = build(withTones(kThreeSamples, { { "@a", tone("a.wav", 40) }, { "@b", tone("b.wav", 50, 2) },
                                                           { "@c", tone("c.wav", 60, 1, 22050) } }));
    EXPECT_EQ(convert(bank, 2), 2);
    // "Alpha" is missing because only the first program plays it. With a single program the files
    // lie directly in the samples folder, without one named after the bank.
    EXPECT_EQ(files(samples()), (std::vector<std::string> { "Beta.wav", "Gamma.wav" }));
    const test::WriterRecord& record = RecordingWriter::recordings().back();
    EXPECT_EQ(record.programNames, std::vector<std::u16string> { u"Dual_Pad" }) << "made safe for a file name";
    EXPECT_EQ(record.zoneIndexOption, 0);
    // Two zones of multisample 2 come first, then the one of multisample 3, in the order of the
    // oscillators.
    ASSERT_EQ(record.zones.size(), 3u) << "both oscillators' zones";
    EXPECT_EQ(record.zones[0].sample.lowKey, 10);
    EXPECT_EQ(record.zones[2].sample.lowKey, 40);
    // Each multisample has its own template: the filter reaches the second
    // oscillator's zones only.
    EXPECT_EQ(record.zones[0].filterOn, 0);
    EXPECT_EQ(record.zones[1].filterOn, 0);
    EXPECT_EQ(record.zones[2].filterOn, 1);
    EXPECT_EQ(record.zones[2].filterCutoff, 900);
    EXPECT_EQ(record.zones[2].sample.sampleRate, 22050);
    EXPECT_EQ(record.zones[0].sample.channels, 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(fs::path(WideToUtf8(WCharToStr(results[0]->path))), out() / "Dual_Pad.zqi");

    // The written samples hold the sox data as python3 and sox read it.
    const auto facts = test::sampleFileFacts(std::vector<fs::path> { samples() / "Beta.wav", dir.path() / "b.wav",
                                                                    samples() / "Gamma.wav", dir.path() / "c.wav" });
    const test::SampleFileFacts& beta = facts.at((samples() / "Beta.wav").string());
    EXPECT_TRUE(beta.toolsAgree);
    EXPECT_EQ(beta.rate, 44100);
    EXPECT_EQ(beta.channels, 2);
    EXPECT_EQ(beta.frames, 50);
    // The bytes are compared with the sox file the bank was made from, so a change of byte order
    // or a shift on the way in or out would be seen.
    EXPECT_EQ(beta.data, facts.at((dir.path() / "b.wav").string()).data);
    const test::SampleFileFacts& gamma = facts.at((samples() / "Gamma.wav").string());
    EXPECT_EQ(gamma.rate, 22050);
    EXPECT_EQ(gamma.data, facts.at((dir.path() / "c.wav").string()).data);
}

// With location 0 the samples and instruments go into folders that carry the bank's file name
// without its extension.
TEST_F(UnityModule, TheWholeBankGoesIntoFoldersNamedAfterIt)
{
    const fs::path bank = build(withTones(kThreeSamples, { { "@a", tone("a.wav", 40) }, { "@b", tone("b.wav", 50) },
                                                           { "@c", tone("c.wav", 60) } }),
                                "Studio Bank.uds");
    EXPECT_EQ(convert(bank, 0), 2);
    EXPECT_EQ(files(samples() / "Studio Bank"), (std::vector<std::string> { "Alpha.wav", "Beta.wav", "Gamma.wav" }));
    const test::WriterRecord& record = RecordingWriter::recordings().back();
    // The names keep the order of the bank, while the file list below is sorted, so "Dual_Pad"
    // stands first there.
    EXPECT_EQ(record.programNames, (std::vector<std::u16string> { u"Keys", u"Dual_Pad" }));
    // One zone for "Keys" and three for "Dual/Pad".
    EXPECT_EQ(record.zones.size(), 4u);
    EXPECT_EQ(files(out() / "Studio Bank"), (std::vector<std::string> { "Dual_Pad.zqi", "Keys.zqi" }));
    EXPECT_EQ(results.size(), 2u) << "one file per program";

    // A confirmed cancel at the second program: 1, and the first program's
    // instrument is still reported.
    results.clear();
    fs::remove_all(out());
    test::ScriptedPresenter presenter;
    // A cancel has to be confirmed; this is the scripted answer to the question.
    presenter.answers = { MessageAnswer::yes };
    // The progress text shows the name as stored, with its slash, not the form used for the file.
    UnityHost::cancelAt = "parsing \"Dual/Pad\"";
    EXPECT_EQ(convert(bank, 0), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(fs::path(WideToUtf8(WCharToStr(results[0]->path))).filename(), "Keys.zqi");
}

// Converts each listed sample by itself, once in the first file version with the flag for the wave
// alone and once in a later version with an instrument as well.
TEST_F(UnityModule, SingleSamplesBecomeAWaveAndAnInstrument)
{
    for (const int stored : { 1, 3 }) {
        SCOPED_TRACE(stored);
        const fs::path bank = build("{\"stored\": " + std::to_string(stored) + R"(,
            "samples": [{"name": "Loop/One", "wav": ")" + tone("l.wav", 100).string() + R"(", "loop_start": 10,
                         "loop_end": 80}, {"name": "Plain", "wav": ")" + tone("p.wav", 70, 2, 32000).string() + R"("}]})");
        const SamplerObjectList listed = list(bank, 275);
        ASSERT_EQ(listed.size(), 2u);
        for (const SamplerObjectPtr& item : listed) {
            // Both samples write to the same folder and are checked one at a time, so the files
            // and recordings of the previous one go first.
            fs::remove_all(out());
            RecordingWriter::recordings().clear();
            CSamplerObject request {};
            request.name = DupWStr(WCharToStr(item->name));
            // The byte position from the listing tells the conversion which record to read; the
            // name supplies the file name.
            request.offset = item->offset;
            request.typeCode = 370;
            request.DestProgramPath = DupWStr(Utf8ToWide(out().string()));
            request.DestSamplePath = DupWStr(Utf8ToWide(out().string()));
            request.spare = stored == 1 ? kUnityWaveOnlyFlag : 0;
            std::u16string source = Utf8ToWide(bank.string());
            int32_t target = 271;
            uint8_t session = 1;
            abi::CImportOptions options {};
            CProgressContext context;
            // No progress slots are given, so this also runs the conversion without a progress
            // display.
            abi::CProgressInfo* slots = nullptr;
            SamplerObjectList made;
            EXPECT_EQ(UnityWAVToEXS(nullptr, source, &request, target, &options, nullptr, context, slots, made, session),
                      2);
            ClearSamplerObject(request);
            const bool loop = name(item) == "Loop/One";
            const fs::path wav = out() / (loop ? "Loop_One.wav" : "Plain.wav");
            ASSERT_FALSE(made.empty());
            // The wave is the last entry, behind the instrument if there is one.
            EXPECT_EQ(fs::path(WideToUtf8(WCharToStr(made.back()->path))), wav);
            EXPECT_EQ(made.back()->typeCode, 198);
            if (stored == 1) {
                EXPECT_EQ(made.size(), 1u) << "the flag asks for the wave alone";
                EXPECT_TRUE(RecordingWriter::recordings().empty());
            } else {
                // The instrument has a single zone over the whole keyboard, with its root at 60.
                ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
                const std::vector<CZantrelStruct>& one = RecordingWriter::recordings().back().zones;
                ASSERT_EQ(one.size(), 1u);
                EXPECT_EQ(one[0].sample.lowKey, 0);
                EXPECT_EQ(one[0].sample.highKey, 127);
                EXPECT_EQ(one[0].sample.rootKey, 60);
            }
            const auto facts = test::sampleFileFacts(std::vector<fs::path> { wav, dir.path() / (loop ? "l.wav" : "p.wav") });
            const test::SampleFileFacts& written = facts.at(wav.string());
            EXPECT_TRUE(written.toolsAgree);
            EXPECT_EQ(written.rate, loop ? 44100 : 32000);
            EXPECT_EQ(written.channels, loop ? 1 : 2);
            EXPECT_EQ(written.frames, loop ? 100 : 70);
            EXPECT_EQ(written.data, facts.at((dir.path() / (loop ? "l.wav" : "p.wav")).string()).data);
            EXPECT_EQ(written.loops, loop ? 1 : 0) << "a stored loop end of 0 is no loop";
            if (loop) {
                EXPECT_EQ(written.rootKey, 60);
                EXPECT_EQ(written.loopStart, 10);
                EXPECT_EQ(written.loopEnd, 80);
            }
        }
        // The bank's own extraction reads the data where the version puts it.
        fs::remove_all(samples());
        // Goes through the bank extraction instead of the single-sample path. Both have to find
        // the same data, although the records of the two versions differ in length.
        EXPECT_EQ(convert(bank, 0), 2);
        const fs::path extracted = samples() / "Bank" / "Plain.wav";
        const auto facts = test::sampleFileFacts(std::vector<fs::path> { extracted, dir.path() / "p.wav" });
        // at() throws for a path it does not know, so a file that was not written is caught here
        // as a failed check.
        ASSERT_EQ(facts.count(extracted.string()), 1u);
        EXPECT_EQ(facts.at(extracted.string()).data, facts.at((dir.path() / "p.wav").string()).data);
    }
}

// Damages a good bank in two ways. The conversion still returns 2 each time, so a test of damage
// has to look at the reports and the zones.
TEST_F(UnityModule, DamagedBanksStayInsideTheirBytes)
{
    // Counts far beyond their limits and a bank cut short: every walk stops
    // inside the file.
    const fs::path bank = build(R"({"programs": [{"name": "A"}, {"name": "B"}],
        "multisamples": [{"zones": [{"sample": 1}, {"sample": 40000}]}], "samples": [{"frames": 30}]})");
    std::vector<uint8_t> bytes = zt::readFile(bank);
    // Writes a value with its high byte first: the shifts are 24, 16, 8 and 0, so 0x7FFFFFFF
    // becomes 7F FF FF FF.
    const auto put = [&](std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    // The largest positive 32-bit number goes into the four bytes before the first multisample's
    // position, so adding to it or stepping by it would overflow or leave the file.
    put(static_cast<std::size_t>(layout.multisamples[0]) - 4, 0x7FFFFFFF);
    zt::writeFile(bank, bytes);
    const int before = reports.count;
    EXPECT_EQ(convert(bank, 0), 2);
    EXPECT_GT(reports.count, before);
    // Cuts the file 4 bytes behind the second program's position. The first program stays whole,
    // the second has barely begun, and the multisamples and samples are gone.
    bytes.resize(static_cast<std::size_t>(layout.programs[1]) + 4);
    zt::writeFile(bank, bytes);
    EXPECT_EQ(list(bank, 275).size(), 1u) << "the second program does not lie in the file";
    RecordingWriter::recordings().clear();
    EXPECT_EQ(convert(bank, 0), 2);
    // A writer is still made for the cut bank, but with no multisamples in the file there are no
    // zones for it.
    EXPECT_TRUE(RecordingWriter::recordings().back().zones.empty());
}

} // namespace
} // namespace morvex
