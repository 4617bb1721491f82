// The MPC5000 module over programs that make_mpc5000.py builds (python3
// struct, pairs swapped from offset 8) with sox WAVs beside them: the
// listing, the zone translation and its blocks, pad links, and the
// conversion with a recording writer in the driver's writer slot.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/mpc5000/mpc5000_import.h"
#include "sampleimport/formats/mpc5000/mpc5000_params.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

// Runs the module against a temporary folder of its own, with a recording writer in place of the
// one the driver would get. The recordings are static and outlive a test, so each test starts by
// emptying them; what a conversion told its writer is read back through writer().
class Mpc5000Module : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory is global to the process. The one found here is kept so that TearDown can
        // put it back, and it has to be taken before any test installs another.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        fs::create_directories(out());
        fs::create_directories(samples());
    }
    // Also undoes a factory that a test body installed itself, because previousFactory_ still
    // holds the one from before SetUp.
    void TearDown() override { SetWriterFactory(previousFactory_); }

    fs::path out() const { return dir_.path() / "out"; }
    fs::path samples() const { return dir_.path() / "samples"; }
    fs::path kit(const std::string& name) const { return dir_.path() / "kit" / name; }

    // `job` is the inside of a JSON object without its braces; the output path is put in front of
    // it. The script writes the program and its WAVs beside each other under kit(). A failed run
    // is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // the path is returned either way.
    fs::path build(const std::string& name, const std::string& job)
    {
        const fs::path file = dir_.path() / "job.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script opens it.
        std::ofstream(file) << "{\"out\": \"" << kit(name).string() << "\", " << job << "}";
        const zt::CommandResult made = zt::runCommand("python3 '" + (zt::testDataDir() / "make_mpc5000.py").string()
                                                      + "' '" + file.string() + "' 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return kit(name);
    }

    // The type code is passed apart from the path, so a test can also ask for a program under a
    // code that does not belong to it. The request is cleared only after the listing has used its
    // texts.
    SamplerObjectList list(const fs::path& path, int32_t code)
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"P", u16(path));
        request.typeCode = code;
        SamplerObjectList entries = SubDirs_MPC5000(request, nullptr);
        ClearSamplerObject(request);
        return entries;
    }

    // Makes the call as the driver would, with sources and targets under the test's folder. The
    // answer is 2 for a finished conversion, even one without zones, and otherwise what the writer
    // answered. results_ is emptied first, so it holds the entries of the latest call only.
    int32_t convert(const fs::path& path, int32_t code)
    {
        abi::CProgressInfo* slots = nullptr;
        CProgressContext context;
        abi::CImportOptions options {};
        std::u16string source = u16(path);
        int32_t type = code;
        int32_t location = 0;
        int32_t target = 271;
        uint8_t session = 1;
        results_.clear();
        // Starts null so that a non-null slot afterwards proves that the module put a writer
        // there. That is noted in writerLeft_ before the delete, which does nothing on null.
        CSampler* slot = nullptr;
        const int32_t status = MPC5000ToEXS(nullptr, source, type, location, u16(out()), u16(samples()), target,
                                            &slot, nullptr, context, slots, &options, results_, session);
        // The driver's part: the writer left in the slot goes.
        writerLeft_ = slot != nullptr;
        delete slot;
        return status;
    }

    // The newest recording. Call it only after a conversion has made a writer: back() on an empty
    // container is undefined, and a program without zones may not get that far.
    const WriterRecord& writer() const { return RecordingWriter::recordings().back(); }

    zt::TempDir dir_;
    SamplerObjectList results_;
    bool writerLeft_ = false;

private:
    WriterFactory previousFactory_ = nullptr;
};

// Three entries are expected from six named layers. "snare" has a used byte of 0, "hidden" sits in
// an unused record, and "../up" would leave the program's folder. The blank name is listed here
// although a conversion drops it.
TEST_F(Mpc5000Module, ListsTheUsedLayersOfUsedRecords)
{
    const fs::path program = build("Kit.50s", R"("records": [
        {"index": 0, "note": 36, "layers": [{"name": "kick"}, null, {"name": "snare", "used": 0}, {"name": "    "}]},
        {"index": 1, "used": 0, "layers": [{"name": "hidden"}]},
        {"index": 63, "layers": [{"name": "../up"}, {"name": "last"}]}],
        "wavs": [{"name": "kick.wav", "frames": 100}])");
    const SamplerObjectList entries = list(program, kMPC5000DrumType);
    using Entry = std::tuple<std::string, std::string, int32_t, int32_t, int32_t, int32_t>;
    std::vector<Entry> got;
    for (const SamplerObjectPtr& e : entries) {
        got.emplace_back(utf8(e->name), utf8(e->path), e->part, e->volume, e->offset, e->typeCode);
        EXPECT_EQ(utf8(e->reference), program.string());
        EXPECT_EQ(e->hasContent, 0);
        EXPECT_EQ(e->isContainer, 0);
    }
    // The last pad's record: 80 + 63 × 2112 = 133136.
    const int32_t last = 80 + 63 * 2112;
    // `volume` carries the byte position of the record and `offset` that of the layer, while
    // `part` stays 80 for each entry. The blank layer is the fourth, at 88 + 3 × 96 = 376; "last"
    // is the second of its record, at 133136 + 8 + 96 = 133240.
    EXPECT_EQ(got, (std::vector<Entry> { { "kick.wav", kit("kick.wav").string(), 80, 80, 88, 198 },
                                         { "    .wav", kit("    .wav").string(), 80, 80, 88 + 3 * 96, 198 },
                                         { "last.wav", kit("last.wav").string(), 80, last, last + 8 + 96, 198 } }));
    ASSERT_FALSE(entries.empty());
    // The size comes from the WAV on disk. No file was built for the blank name, so its entry
    // stays in the list with size 0.
    EXPECT_EQ(entries[0]->size, static_cast<int32_t>(fs::file_size(kit("kick.wav"))));
    EXPECT_EQ(entries[1]->size, 0);
}

TEST_F(Mpc5000Module, KeygroupCountsStopAtTheFileEnd)
{
    const fs::path none = build("None.50k", R"("kind": "keygroup", "count": 0, "records": [
        {"index": 0, "layers": [{"name": "tone"}]}], "wavs": [{"name": "tone.wav"}])");
    EXPECT_TRUE(list(none, kMPC5000KeygroupType).empty());
    // The stated count of 0 wins over the record that is present. Having nothing to convert still
    // answers 2, but leaves no result and no file.
    EXPECT_EQ(convert(none, kMPC5000KeygroupType), 2);
    EXPECT_TRUE(results_.empty());
    EXPECT_TRUE(fs::is_empty(out()));

    // Three keygroups stated, the file holding one and a half.
    const fs::path cut = build("Cut.50k", R"("kind": "keygroup", "count": 3, "length": 3700, "records": [
        {"index": 0, "layers": [{"name": "a"}]}, {"index": 1, "layers": [{"name": "b"}]}])");
    const SamplerObjectList entries = list(cut, kMPC5000KeygroupType);
    // The second record starts at 276 + 2308 = 2584 and would end at 4892, past the 3700 bytes.
    // Its layer name, at 2584 + 8 + 36 = 2628, is inside the file, yet the incomplete record is
    // not listed.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(utf8(entries[0]->name), "a.wav");
    // 198 is the code the listing gives to its sample entries. Asked for under it, the same
    // program lists nothing.
    EXPECT_TRUE(list(cut, 198).empty());
}

TEST_F(Mpc5000Module, DrumPadsBecomeZones)
{
    const fs::path program = build("Kit.50s", R"("records": [
        {"index": 0, "note": 36, "muteGroup": 3, "reverse": 1, "output": 2, "voiceMode": 1,
         "filter": {"on": 0, "type": 2, "cutoff": 0.5, "res": 0.5},
         "amp": [0.0, 0.5, 0.5, 1.0], "lfo": {"sync": 5, "wave": 3, "rate": 2.5, "delay": 0.25, "retrigger": 0},
         "mods": {"0": 1.0, "2": 0.5, "3": 0.0, "7": 0.9, "12": 0.5},
         "layers": [{"name": "kick", "mode": 1, "lo": 1, "hi": 90, "start": 5, "loopStart": 7, "loopEnd": 7},
                    {"name": "kick", "mode": 2, "lo": 91, "hi": 127}]},
        {"index": 4, "note": 45,
         "filter": {"on": 1, "type": 4, "cutoff": 0.25, "res": 0.5}, "lfo": {"sync": 21},
         "layers": [null, {"name": "tom", "mode": 0, "loopStart": 10, "loopEnd": 60, "track": 1}]},
        {"index": 5, "note": 47, "layers": [{"name": "      "}]}],
        "wavs": [{"name": "kick.wav", "frames": 100}, {"name": "tom.wav", "frames": 80}])");
    // Fatal on failure, because the lines below index results_ and the recorded zones.
    ASSERT_EQ(convert(program, kMPC5000DrumType), 2);
    EXPECT_TRUE(writerLeft_);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(utf8(results_[0]->path), (out() / "Kit.zqi").string());
    const WriterRecord& w = writer();
    EXPECT_EQ(w.sourceType, kMPC5000DrumType);
    EXPECT_EQ(w.zoneIndexOption, 0);
    // The two "kick" layers share one sample; the blank name is dropped.
    ASSERT_EQ(w.waves.size(), 3u);
    ASSERT_EQ(w.zones.size(), 3u);
    const CZantrelStruct& a = w.zones[0];
    const CZantrelStruct& b = w.zones[1];
    const CZantrelStruct& t = w.zones[2];
    EXPECT_EQ(utf8(a.sampleFile), kit("kick.wav").string());
    EXPECT_EQ(utf8(b.sampleFile), kit("kick.wav").string());
    EXPECT_EQ(utf8(t.sampleFile), kit("tom.wav").string());
    // A drum pad has one note, which becomes both ends of the key range.
    EXPECT_EQ(std::make_tuple(a.sample.lowKey, a.sample.highKey, a.sample.lowVelocity, a.sample.highVelocity,
                              a.sample.sampleStart),
              std::make_tuple(36, 36, 1, 90, 5));
    EXPECT_EQ(t.sample.lowKey, 45);
    // Round robins: cycling, then random at position 2.
    EXPECT_EQ(std::make_tuple(a.cycleMode, a.cycleClass, b.cycleMode, b.cycleClass), std::make_tuple(0, 1, 1, 2));
    // Equal loop points: no loop; play modes 2 and 0: one-shot.
    EXPECT_EQ(std::make_tuple(a.oneShot, a.sample.loopCount, a.sample.loopMode), std::make_tuple(0, 0, 0));
    EXPECT_EQ(std::make_tuple(b.oneShot, b.sample.loopCount, b.sample.loopMode), std::make_tuple(1, 0, 1));
    // Loop points 10 and 60 differ here, yet the one-shot play mode keeps the loop count at 0.
    EXPECT_EQ(std::make_tuple(t.oneShot, t.sample.loopCount, t.sample.loopMode), std::make_tuple(1, 0, 1));
    EXPECT_EQ(std::make_tuple(a.exclusiveClass, a.reverse, a.groupOutput, a.monoMode), std::make_tuple(3, 1, 2, 1));
    // Filter byte 0: off at 20 kHz whatever the block holds; type 4 as kind 3.
    EXPECT_EQ(std::make_tuple(a.filterOn, a.filterCutoff, a.filterType, a.filterResonance),
              std::make_tuple(0, 20000, 0, 0));
    // The expected cutoff is 0.25 × 20000 = 5000, and the resonance is 0.5 × 127 = 63.5 without
    // its fraction.
    EXPECT_EQ(std::make_tuple(t.filterOn, t.filterType, t.filterCutoff, t.filterResonance, t.filterPoles),
              std::make_tuple(1, 3, 5000, 63, 1));
    // Envelope fractions 0, 0.5 and 1.
    EXPECT_NEAR(a.ampAttack, 0.001, 1e-6);
    // The curve gives 0.17320508 at 0.5. The tolerance of 0.0011 also admits a time rounded to
    // whole milliseconds.
    EXPECT_NEAR(a.ampDecay, 0.173, 0.0011);
    EXPECT_NEAR(a.ampRelease, 30.0, 1e-3);
    // Sustain is a level and does not go through the time curve: 0.5 × 127, cut to 63.
    EXPECT_EQ(a.ampSustain, 63);
    // LFO: sync 5 is 2/4 with the flag; 21 keeps the note value, sync on.
    EXPECT_EQ(std::make_tuple(a.lfo1.tempoSync, a.lfo1.syncNumerator, a.lfo1.syncNoteValue, a.lfo1.syncTriplet,
                              a.lfo1.waveform, a.lfo1.retrigger),
              std::make_tuple(1, 2, 4, 1, 6, 1));
    EXPECT_FLOAT_EQ(a.lfo1.frequency, 2.5f);
    EXPECT_FLOAT_EQ(a.lfo1.delay, 0.25f);
    // A default-built object supplies the expected values, so the check shows that sync 21 left
    // these fields untouched, whatever their defaults are.
    const LfoSettings fresh;
    EXPECT_EQ(std::make_tuple(t.lfo1.tempoSync, t.lfo1.syncNumerator, t.lfo1.syncNoteValue, t.lfo1.syncTriplet),
              std::make_tuple(1, fresh.syncNumerator, fresh.syncNoteValue, fresh.syncTriplet));
    // Modulation: entry 3 is 0 and makes no routing; velocity to volume is
    // entry 12's.
    EXPECT_EQ(a.ampEnvIntensity, 127);
    EXPECT_EQ(a.velToVolume, 63);
    ASSERT_EQ(a.modCount, 1);
    // The amount is 0.5 × 2400 = 1200. The span counts the whole values from -2400 to 2400, both
    // ends included: 4801.
    EXPECT_EQ(std::make_tuple(a.mods[0].source, a.mods[0].target, a.mods[0].amount, a.mods[0].amountMin,
                              a.mods[0].amountSpan),
              std::make_tuple(7, 4, 1200, -2400, 4801));
    EXPECT_EQ(a.lfo1.on, 1);
    EXPECT_EQ(t.modCount, 0);
}

TEST_F(Mpc5000Module, PadLinksAddTheLinkedLayersAfterEachZone)
{
    // Pad 1 links pad 3 and has two used layers; pad 2's first layer finds
    // no sample, and it has no links of its own; pad 4 links a pad past 64.
    const fs::path program = build("Links.50s", R"("records": [
        {"index": 0, "note": 36, "linkOn": 1, "links": [3, 0, 0, 0],
         "layers": [{"name": "kick"}, {"name": "kick", "mode": 2}]},
        {"index": 1, "note": 38, "layers": [{"name": "   "}, {"name": "snare"}]},
        {"index": 2, "note": 42, "layers": [{"name": "hat"}, null, {"name": "hat", "mode": 2}]},
        {"index": 3, "note": 44, "linkOn": 1, "links": [65, 200, 0, 0], "layers": [{"name": "tom"}]}],
        "wavs": [{"name": "kick.wav"}, {"name": "snare.wav"}, {"name": "hat.wav"}, {"name": "tom.wav"}])");
    ASSERT_EQ(convert(program, kMPC5000DrumType), 2);
    std::vector<int32_t> keys;
    for (const CZantrelStruct& z : writer().zones)
        keys.push_back(z.sample.lowKey);
    // Pad 1 gives 36, 42, 42 for each of its two layers, as pad 3 has two used layers of its own.
    // Pad 2 adds only 38. Pad 3 is then converted in its own right as 42, 42, and pad 4 adds 44
    // alone because links 65 and 200 name no pad.
    EXPECT_EQ(keys, (std::vector<int32_t> { 36, 42, 42, 36, 42, 42, 38, 42, 42, 44 }));

    // A writer that refuses a zone ends the conversion with its answer at
    // the first zone, and no instrument is written.
    SetWriterFactory([]() -> std::unique_ptr<CSampler> {
        // The recording is created first and handed to the writer, so writer() finds it after the
        // conversion has ended.
        auto refusing = std::make_unique<RecordingWriter>(RecordingWriter::recordings().emplace_back());
        refusing->answer = 1;
        return refusing;
    });
    EXPECT_EQ(convert(program, kMPC5000DrumType), 1);
    // The refused zone is recorded too, so a count of 1 shows that no second zone was offered.
    EXPECT_EQ(writer().zones.size(), 1u);
    EXPECT_TRUE(writer().programNames.empty());
    EXPECT_TRUE(results_.empty());
}

TEST_F(Mpc5000Module, KeygroupsCarryTheirKeysFadesAndLfoDepth)
{
    const fs::path program = build("Keys.50k", R"("kind": "keygroup", "records": [
        {"index": 0, "keys": [36, 59],
         "mods": {"2": 0.5, "3": 0.1, "4": 0.2, "5": 0.3, "13": 0.25, "14": 0.5, "12": 0.75},
         "layers": [{"name": "Tone", "root": 48, "fadeLo": 5, "fadeHi": 6, "track": 0, "mode": 1}]},
        {"index": 1, "keys": [60, 96], "layers": [{"name": "tone", "root": 72}]}],
        "wavs": [{"name": "Tone.wav", "frames": 64}])");
    ASSERT_EQ(convert(program, kMPC5000KeygroupType), 2);
    const WriterRecord& w = writer();
    ASSERT_EQ(w.zones.size(), 2u);
    const CZantrelStruct& z = w.zones[0];
    EXPECT_EQ(std::make_tuple(z.sample.lowKey, z.sample.highKey, z.sample.rootKey, z.fadeLowVelo, z.fadeHighVelo,
                              z.keyTracking, z.keyTrackingPercent),
              std::make_tuple(36, 59, 48, 5, 6, 0, 0));
    // 0.75 × 127 = 95.25, cut to 95.
    EXPECT_EQ(z.velToVolume, 95);
    using Route = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;
    std::vector<Route> routes;
    for (int32_t i = 0; i < z.modCount; ++i) {
        const CMod& m = z.mods[static_cast<std::size_t>(i)];
        routes.emplace_back(m.source, m.target, m.amount, m.amount2, m.amount2Min, m.amountMin);
    }
    // With entry 13 set, the first four routings have amount 0 and carry 0.25 × 1000 = 250 in
    // amount2, whatever entries 2 to 5 hold; in the drum test, without entry 13, entry 2 shows up
    // in the amount itself. The last routing is entry 14: 0.5 × 1000 = 500.
    EXPECT_EQ(routes, (std::vector<Route> { { 7, 4, 0, 250, -2400, -2400 }, { 7, 1, 0, 250, -1000, -1000 },
                                            { 7, 2, 0, 250, -1000, -1000 }, { 7, 3, 0, 250, -1000, -1000 },
                                            { 3, 1, 500, 0, 0, -1000 } }));
    // The second keygroup's "tone" finds "Tone.wav" without regard to case.
    EXPECT_EQ(utf8(w.zones[1].sampleFile), kit("Tone.wav").string());
    EXPECT_EQ(std::make_tuple(w.zones[1].sample.lowKey, w.zones[1].sample.rootKey), std::make_tuple(60, 72));
}

TEST_F(Mpc5000Module, BlocksTranslateTheirCodes)
{
    // Stands for a bare block at offset 0, without a program around it. The lambda below rewrites
    // the same bytes for each case but fills a new zone, so no result can come from the case
    // before.
    ByteArray b;
    b.Allocate(64);
    const auto filter = [&](int32_t type, float cutoff) {
        b.data()[0] = 1;
        SetFourIntel(b, 4, type);
        SetFloatIntel(b, 8, cutoff);
        CZantrelStruct z;
        GetMPC5000Filter(z, b, 0);
        return std::make_pair(z.filterType, z.filterPoles);
    };
    using Filter = std::pair<int32_t, int32_t>;
    // Different codes may share a result, as 0 and 6 do, and 0 and 11 differ in the poles only.
    // The cutoffs vary, even beyond 1, without bearing on type or poles.
    EXPECT_EQ(filter(0, 0.5f), Filter(0, 1));
    EXPECT_EQ(filter(2, 1.0f), Filter(2, 2));
    EXPECT_EQ(filter(6, 0.0f), Filter(0, 1));
    EXPECT_EQ(filter(9, 0.0f), Filter(1, 1));
    EXPECT_EQ(filter(11, 7.0f), Filter(0, 2));
    EXPECT_EQ(filter(4, 0.0f), Filter(3, 1));
    EXPECT_NEAR(MPC5000Time(0.5f), 0.17320508, 1e-6);
    // -3 is limited to 0, and 30000 to the power 0 is 1, which leaves the 0.001 factor.
    EXPECT_FLOAT_EQ(MPC5000Time(-3.0f), 0.001f);
    // A stored value that is no number reads as 0.
    SetFourIntel(b, 24, 0x7FC00000);
    CZantrelStruct z;
    GetMPC5000LFO(z, b, 0);
    // A NaN compares unequal to everything, so this check would fail if the stored pattern came
    // through.
    EXPECT_EQ(z.lfo1.frequency, 0.0f);
}

TEST_F(Mpc5000Module, SitsInTheDriverTable)
{
    // Compares function addresses, so an entry that is empty or wired to another module fails
    // here.
    const ImportModules modules = BuiltInImportModules();
    EXPECT_EQ(modules.subDirsMPC5000, &SubDirs_MPC5000);
    EXPECT_EQ(modules.mpc5000ToEXS, &MPC5000ToEXS);
}

} // namespace
} // namespace morvex::test
