// The Fusion module over volumes that make_fusion.py builds: the listing of
// programs, drum programs, multisamples and folders; the routes, LFOs and
// envelopes of a program in the target model; the conversion's zones and
// sample files with a recording writer; and the module's place in the
// driver table.

#include "sampleimport/formats/driver/import_modules.h"
#include "sampleimport/formats/fusion/fusion_conversion.h"
#include "sampleimport/formats/fusion/fusion_listing.h"
#include "sampleimport/formats/fusion/fusion_modulation.h"
#include "sampleimport/formats/fusion/fusion_program.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

// Gives each test a freshly built volume in its own temporary folder and puts RecordingWriter in
// place of the real writers, so that a test can compare the zones a conversion hands over. list()
// runs the listing and convert() the conversion; record(), texts_ and results_ then show what the
// last conversion did.
class FusionModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script's error stream is joined to its output, so a failed build shows its reason in
        // the assertion below. A fatal failure here keeps the test body from running.
        const zt::CommandResult made = zt::runCommand("python3 '" + (zt::testDataDir() / "make_fusion.py").string()
                                                      + "' '" + dir_.path().string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        fs::create_directories(out());
        fs::create_directories(samples());
        // The factory is global to the process and outlives the test, so the one replaced is kept
        // for TearDown to put back. The recordings and the static texts outlive a test too and are
        // emptied here.
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        texts_.clear();
        cancelAt_.clear();
    }
    void TearDown() override { SetWriterFactory(previousFactory_); }

    fs::path vol(const std::string& rel) const { return dir_.path() / "Vol" / rel; }
    fs::path program(const char* name) const { return vol("Programs/Bank") / name; }
    fs::path multisample(const char* name) const { return vol("Multisamples/Bank") / name; }
    fs::path out() const { return dir_.path() / "out"; }
    fs::path samples() const { return dir_.path() / "samples"; }

    // Lists what the object at `path` holds when it is asked for as type `type`: 372 is a program,
    // 373 a multisample, 381 a folder. A `stop` other than 0 ends the listing at its first entry.
    // The request is filled by hand, with a placeholder name, and cleared again after the call.
    static SamplerObjectList list(const fs::path& path, int32_t type, uint8_t stop = 0)
    {
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"x", u16(path));
        request.typeCode = type;
        SamplerObjectList entries = SubDirs_Fusion(request, &stop);
        ClearSamplerObject(request);
        return entries;
    }

    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. After a failed load the caller goes on with whatever `bytes` then holds.
    static ByteArray image(const fs::path& path)
    {
        ByteArray bytes;
        EXPECT_TRUE(LoadFusionImage(u16(path), bytes)) << path;
        return bytes;
    }

    // Converts one object with a single progress slot and returns the status: 2 when an instrument
    // was asked for, even one without zones, 1 for a folder, a cancelled run or a target without a
    // writer. The progress texts are appended to texts_, which is not emptied here, while results_
    // starts empty on each call.
    int32_t convert(const fs::path& path, int32_t type)
    {
        abi::CProgressInfo slot {};
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        // Only a lambda without captures converts to a plain function pointer, which is why texts_
        // and cancelAt_ are static members. The cancel goes back through the slot's flag; the
        // returned value stays 0 either way.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts_.push_back(utf8(s[0].text));
            if (!cancelAt_.empty() && texts_.back().find(cancelAt_) != std::string::npos)
                s[0].cancel = 1;
            return 0;
        };
        abi::CImportOptions options {};
        CSamplerObject request {};
        InitSamplerObject(request);
        SetItemNameAndPath(request, u"x", u16(path));
        request.typeCode = type;
        std::u16string source = u16(path);
        int32_t target = target_;
        uint8_t session = 1;
        CSampler* writer = nullptr;
        results_.clear();
        const int32_t status = FusionToEXS(nullptr, source, &request, u16(out()), u16(samples()), target, &writer,
                                           nullptr, context, slots, &options, results_, session);
        // The writer belongs to this function once the call returns, and may still be null. What
        // it recorded stays readable through record() after the delete.
        delete writer;
        ClearSamplerObject(request);
        return status;
    }
    // The recording of the newest writer. At least one conversion must have got as far as making a
    // writer, as back() needs a list that is not empty.
    const WriterRecord& record() const { return RecordingWriter::recordings().back(); }

    static inline std::vector<std::string> texts_;
    static inline std::string cancelAt_;
    zt::TempDir dir_;
    SamplerObjectList results_;
    // A target that has a writer; its instrument files end in .zqi. A test may change it before
    // calling convert().
    int32_t target_ = 271;

private:
    WriterFactory previousFactory_ = nullptr;
};

// name, path relative to the test folder, type, volume, offset, whether the
// file has a size
using Listed = std::tuple<std::string, std::string, int32_t, int32_t, int32_t, bool>;

TEST_F(FusionModule, ListsWhatEachKindOfRequestHolds)
{
    const std::string ms = "Vol/Multisamples/Bank/";
    const std::string sm = "Vol/Samples/Bank/";
    const std::string pr = "Vol/Programs/Bank/";
    const Listed s1a { "S1", sm + "S1.afs", 374, 20, 0, true };
    const Listed s1b { "S1", sm + "S1.afs", 374, 120, 0, true };
    const Listed missing { "Missing", sm + "Missing.afs", 374, 320, 0, false };
    // The same sample reached through another oscillator differs only in its offset, which holds
    // the oscillator's number. The volume field keeps its value: S1 under oscillator 3 is still at
    // 20 and 120.
    const auto at = [](Listed e, int32_t offset) {
        std::get<4>(e) = offset;
        return e;
    };
    // The drum layers: oscillator 0 of a drum program lies at 80 + 104 * 4...
    // read it from the program as the listing does.
    const int32_t layers = static_cast<int32_t>(FindFusionOscLoc(image(program("Drums.afp")), 0)) + 8;
    struct Case {
        const char* what;
        fs::path path;
        int32_t type;
        uint8_t stop;
        std::vector<Listed> expected;
    };
    // For samples of a drum program the volume field holds the place of the layer's name and the
    // offset its drum entry: entry 0 has two named layers, 96 bytes apart, and the one of entry 1
    // lies 424 bytes behind the first. In a plain program the multisamples of the oscillators come
    // first and the samples follow.
    const std::vector<Case> cases {
        { "program: oscillators 0, 1 and 3 (2 starts with 2), MS1 twice, then their samples", program("Piano.afp"),
          372, 0,
          { { "MS1", ms + "MS1.afi", 373, 0, 0, true }, { "MS2", ms + "MS2.afi", 373, 0, 1, true },
            { "MS1", ms + "MS1.afi", 373, 0, 3, true }, s1a, s1b, missing, { "S2", sm + "S2.afs", 374, 20, 1, true },
            at(s1a, 3), at(s1b, 3), at(missing, 3) } },
        { "program, stop: its first multisample", program("Piano.afp"), 372, 1,
          { { "MS1", ms + "MS1.afi", 373, 0, 0, true } } },
        { "format 1: oscillators 0 and 1 only", program("Two.afp"), 372, 0,
          { { "MS2", ms + "MS2.afi", 373, 0, 0, true }, { "S2", sm + "S2.afs", 374, 20, 0, true } } },
        { "old layout", program("Old.afp"), 372, 0,
          { { "MS2", ms + "MS2.afi", 373, 0, 0, true }, { "S2", sm + "S2.afs", 374, 20, 0, true } } },
        { "drum program: every named layer, offset the drum entry", program("Drums.afp"), 372, 0,
          { { "S1", sm + "S1.afs", 374, layers, 0, true }, { "S2", sm + "S2.afs", 374, layers + 96, 0, true },
            { "S2", sm + "S2.afs", 374, layers + 424, 1, true } } },
        { "drum program, stop: its first sample", program("Drums.afp"), 372, 1,
          { { "S1", sm + "S1.afs", 374, layers, 0, true } } },
        { "drum program without layer names", program("Empty.afp"), 372, 0, {} },
        { "multisample: its samples with offset 0", multisample("MS1.afi"), 373, 0, { s1a, s1b, missing } },
        { "multisample, stop: its first sample", multisample("MS1.afi"), 373, 1, { s1a } },
        { "multisample outside its folder, rebuilt path present", vol("Samples/Bank/MS2.afi"), 373, 0,
          { { "S2", sm + "S2.afs", 374, 20, 0, true } } },
        { "multisample outside any volume", dir_.path() / "Loose/MS2.afi", 373, 0, {} },
        { "volume", dir_.path() / "Vol", 387, 0, {} },
        { "code 386", dir_.path() / "Vol", 386, 0, {} },
        { "folder, stop: one program", vol("Programs"), 381, 1, { { "", "", 372, 0, 0, true } } },
    };
    for (const Case& c : cases) {
        std::vector<Listed> got;
        for (const SamplerObjectPtr& e : list(c.path, c.type, c.stop)) {
            // An entry refers back to the object that was asked for, not to the multisample in
            // between.
            EXPECT_EQ(utf8(e->reference), c.path.string()) << c.what;
            EXPECT_EQ(e->hasContent, 0) << c.what;
            EXPECT_EQ(e->isContainer, 0) << c.what;
            // Paths are compared relative to the temporary folder, whose name changes from run to
            // run, and with forward slashes.
            std::string rel = fs::relative(utf8(e->path), dir_.path()).generic_string();
            std::string name = utf8(e->name);
            if (c.type == 381) {
                // Which program the folder yields first is the folder's order.
                EXPECT_EQ(name, fs::path(rel).filename().string()) << c.what;
                EXPECT_EQ(fs::path(name).extension(), ".afp") << c.what;
                name.clear();
                rel.clear();
            }
            // Only the presence of a size is compared. The entry for Missing.afs is still listed,
            // with no size, because the multisample names it.
            got.emplace_back(name, rel, e->typeCode, e->volume, e->offset, e->size > 0);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Without a stop the whole folder is listed. Seven is also the number of program names used in
    // these tests: Piano, Two, Old, Drums, Empty, Short and Duo. One more program in the script
    // raises it.
    const SamplerObjectList all = list(vol("Programs"), 381);
    EXPECT_EQ(all.size(), 7u);
}

TEST_F(FusionModule, RoutesFillTheOscillatorTheyBelongTo)
{
    const ByteArray piano = image(program("Piano.afp"));
    const FusionTableSizes sizes = GetFusionTableSizes(piano);
    ASSERT_EQ(sizes.routes, 10);
    // Two models are filled from the same table, one per oscillator, so a route that lands in the
    // wrong one shows up on both sides.
    CZantrelStruct osc0;
    CZantrelStruct osc1;
    ConvertFusionRoutes(piano, 0, osc0);
    ConvertFusionRoutes(piano, 1, osc1);

    // Controller 64 to volume reaches both; velocity to the pitch of
    // oscillator 1 only; amount 0, destination 5 and the envelope to pan
    // nothing; the two routes that name each other no oscillator.
    ASSERT_EQ(osc0.modCount, 1);
    const CMod& cc = osc0.mods[0];
    // An amount of 0.5 becomes 500 on the ±1000 scale. The span counts both ends and zero: 1000 +
    // 1000 + 1 = 2001.
    EXPECT_EQ(std::make_tuple(cc.source, cc.target, cc.amount, cc.amountMin, cc.amountSpan),
              std::make_tuple(320, 2, 500, -1000, 2001));
    ASSERT_EQ(osc1.modCount, 2);
    // The controller route reaches this oscillator as well and fills entry 0, so the velocity
    // route comes second. Pitch uses the cents scale: 0.5 × 2400 = 1200, with a span of 4801.
    const CMod& velocity = osc1.mods[1];
    EXPECT_EQ(std::make_tuple(velocity.source, velocity.target, velocity.amount, velocity.amountMin,
                              velocity.amountSpan),
              std::make_tuple(1, 4, 1200, -2400, 4801));
    // Velocity was routed to pitch, so the model's own velocity to volume setting must keep the
    // value of a fresh model.
    EXPECT_EQ(osc0.velToVolume, CZantrelStruct().velToVolume);
    // The destination is an argument and is not taken from the record, so route 0 can be asked
    // about as 2 and as 5. Route 8 is part of the cycle and ends at -1, route 1 names oscillator 1
    // itself, destination 2 hands back the 3 passed in, and destination 5 belongs to none.
    EXPECT_EQ(GetRouteOscNum(piano, GetFusionRoute(sizes, 8), 27, 0), -1);
    EXPECT_EQ(GetRouteOscNum(piano, GetFusionRoute(sizes, 1), 25, 0), 1);
    EXPECT_EQ(GetRouteOscNum(piano, GetFusionRoute(sizes, 0), 2, 3), 3);
    EXPECT_EQ(GetRouteOscNum(piano, GetFusionRoute(sizes, 0), 5, 3), -1);

    // Two LFO routes to pitch: the first one's record fills slot 0.
    EXPECT_EQ(osc0.lfo1.on, 1);
    EXPECT_EQ(osc0.lfo1.waveform, 10);
    // Normalised values follow 0.001 × 30000^v. A value of 0.5 gives 0.1732, here and for the
    // filter decay below; the release of 0.2 gives about 0.00786.
    EXPECT_NEAR(osc0.lfo1.frequency, 0.17320508f, 1e-5);
    EXPECT_EQ(osc0.lfo1.tempoSync, 0);
    EXPECT_EQ(osc0.lfo2.on, 0);
    EXPECT_EQ(osc0.lfo3.on, 0);
    // The envelope route to the cutoff of oscillator 1.
    EXPECT_EQ(osc0.filterEnvOn, 0);
    EXPECT_EQ(osc0.pitchEnvOn, 0);
    EXPECT_EQ(std::make_tuple(osc1.filterEnvOn, osc1.filterEnvIntensity, osc1.filterOn, osc1.filterSustain),
              std::make_tuple(1, 63, 1, 63));
    EXPECT_NEAR(osc1.filterDecay, 0.17320508f, 1e-5);
    EXPECT_NEAR(osc1.filterRelease, std::pow(30000.0f, 0.2f) * 0.001f, 1e-5);

    const ByteArray old = image(program("Old.afp"));
    EXPECT_TRUE(GetFusionTableSizes(old).oldLayout);
    // Routes of the old layout start at 52 and are 108 bytes apart, so route 1 lies at 160.
    EXPECT_EQ(GetFusionRoute(GetFusionTableSizes(old), 1), 52 + 108);
    CZantrelStruct oldModel;
    ConvertFusionRoutes(old, 0, oldModel);
    ASSERT_EQ(oldModel.modCount, 1);
    EXPECT_EQ(std::make_tuple(oldModel.mods[0].source, oldModel.mods[0].target, oldModel.mods[0].amount),
              std::make_tuple(320, 2, 500));
}

TEST_F(FusionModule, LfoRecordsOutsideTheTablesGiveATriangleWithoutSync)
{
    // waveform, sync → waveform, sync on, numerator, note value, triplet
    struct Case {
        int32_t wave, sync, waveform, synced, numerator, note, triplet;
    };
    // Codes 0, 1, 2 and 3 map to waveforms 2, 10, 0 and 6, and 10 is also what codes 7 and -1 fall
    // back to. Sync 3 is 2/4, 5 the same as a triplet and 10 is 3/32. With sync off (0, 13 and -4)
    // the slot reads 4/4.
    const std::vector<Case> cases { { 0, 0, 2, 0, 4, 4, 0 },  { 2, 3, 0, 1, 2, 4, 0 },   { 3, 5, 6, 1, 2, 4, 1 },
                                    { 1, 10, 10, 1, 3, 32, 0 }, { 7, 13, 10, 0, 4, 4, 0 }, { -1, -4, 10, 0, 4, 4, 0 } };
    for (const Case& c : cases) {
        ByteArray record;
        // The size of an LFO record in the old layout. Only the waveform and sync are written
        // below; the frequency check relies on the other bytes being 0.
        record.Allocate(36);
        std::memcpy(record.data() + 8, &c.wave, 4);
        std::memcpy(record.data() + 32, &c.sync, 4);
        CZantrelStruct model;
        ConvertFusionLFO(record, 0, 2, model);
        EXPECT_EQ(std::make_tuple(model.lfo3.on, model.lfo3.waveform, model.lfo3.tempoSync, model.lfo3.syncNumerator,
                                  model.lfo3.syncNoteValue, model.lfo3.syncTriplet, model.lfo3.retrigger),
                  std::make_tuple(1, c.waveform, c.synced, c.numerator, c.note, c.triplet, 0))
            << c.wave << " " << c.sync;
        // The rate was left at 0, and 0.001 × 30000^0 is 0.001, the lowest frequency the curve
        // gives for rates from 0 up.
        EXPECT_FLOAT_EQ(model.lfo3.frequency, 0.001f);
    }
    // A record past the image reads as zeros.
    CZantrelStruct model;
    ConvertFusionLFO(ByteArray(), 1000, 1, model);
    // Waveform 2 is the result of code 0. An out-of-range code would have given 10, so this tells
    // a zero read from the fallback.
    EXPECT_EQ(model.lfo2.waveform, 2);
}

// One zone as compared: sample file name, keys, root, velocities, volume,
// pan, loop, filter on.
using Zone = std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t, float, int32_t, int32_t, int32_t,
                        int32_t>;

// Flattens the zones into tuples that gtest can compare and print in one go. Only the file name of
// the sample is kept, since its folder is a temporary one. The order of the zones is kept and is
// part of the comparison.
std::vector<Zone> zonesOf(const WriterRecord& record)
{
    std::vector<Zone> zones;
    for (const CZantrelStruct& z : record.zones) {
        const CWAVFileInfo& s = z.sample;
        zones.emplace_back(fs::path(utf8(z.sampleFile)).filename().string(), s.lowKey, s.highKey, s.rootKey,
                           s.lowVelocity, s.highVelocity, z.zoneVolume, z.pan, s.loopStart, s.loopEnd, z.filterOn);
    }
    return zones;
}

TEST_F(FusionModule, ProgramBecomesZonesOfItsOscillators)
{
    // Oscillators 0, 1 and 3 give 2 + 1 + 2 zones in that order. The transposition can be followed
    // in S1: the multisample alone has keys 36 to 48 with root 40, and with -12 they become 24 to
    // 36 with root 28.
    ASSERT_EQ(convert(program("Piano.afp"), 372), 2);
    // One writer serves the whole program, not one per oscillator.
    ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
    // Transpose -12 moves keys and roots alike; entry level 0.5 is -48 dB;
    // pan 0.5 at the centre is 0; S1's own loop stays unless the entry sets
    // one; oscillator 0's filter byte and oscillator 1's envelope route
    // switch the filter on, oscillator 3 has neither. The missing sample
    // gives no zone.
    EXPECT_EQ(zonesOf(record()), (std::vector<Zone> {
                                     { "S1.wav", 24, 36, 28, 0, 127, 0.0f, 0, 5, 90, 1 },
                                     { "S1.wav", 37, 48, 38, 0, 127, -48.0f, 0, 10, 40, 1 },
                                     { "S2.wav", 0, 115, 52, 0, 127, 0.0f, 0, 0, 63, 1 },
                                     { "S1.wav", 24, 36, 28, 0, 127, 0.0f, 0, 5, 90, 0 },
                                     { "S1.wav", 37, 48, 38, 0, 127, -48.0f, 0, 10, 40, 0 },
                                 }));
    // The transposition went into the keys and the root, so nothing may be left over in the coarse
    // tune, or it would count twice.
    EXPECT_EQ(record().zones[0].sample.coarseTune, 0);
    EXPECT_EQ(record().zones[0].filterCutoff, 20000);
    EXPECT_EQ(record().zones[0].maxVoices, 256);
    // Each sample file once, converted to WAV: sox reads its frames.
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(samples()))
        written.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order.
    std::sort(written.begin(), written.end());
    // Four zones use S1.wav, yet there is one file, and the missing sample leaves none behind.
    EXPECT_EQ(written, (std::vector<std::string> { "S1.wav", "S2.wav" }));
    const zt::CommandResult frames = zt::runCommand("sox --i -s '" + (samples() / "S1.wav").string() + "' 2>&1");
    EXPECT_EQ(frames.output, "100\n");
    // The big-endian data of the ".afs" arrive in order as WAV samples.
    const zt::CommandResult same = zt::runCommandWithErrors(
        "python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); d=w.readframes(100); "
        "print(list(struct.unpack('<100h', d)) == [(i * 97) % 20000 - 10000 for i in range(100)])\" '"
        + (samples() / "S1.wav").string() + "'");
    // The samples run from -10000 up in steps of 97. Data left in big-endian order could not pass:
    // -10000 is 0xD8F0, which with its bytes exchanged reads as -3880.
    EXPECT_EQ(same.output, "True\n") << same.errors;
    // The instrument is the only result reported; the two sample files are not among the results.
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(utf8(results_[0]->path), (out() / "Piano.zqi").string());
}

TEST_F(FusionModule, MultisamplesAndDrumProgramsAsRequests)
{
    // A multisample alone: gain 1 and the centre pan, no transposition.
    ASSERT_EQ(convert(multisample("MS1.afi"), 373), 2);
    // The same two entries as in the program test, here with their own keys. The filter is off,
    // since its switch came from the oscillator and not from the multisample.
    EXPECT_EQ(zonesOf(record()), (std::vector<Zone> {
                                     { "S1.wav", 36, 48, 40, 0, 127, 0.0f, 0, 5, 90, 0 },
                                     { "S1.wav", 49, 60, 50, 0, 127, -48.0f, 0, 10, 40, 0 },
                                 }));
    // Every entry fails the sample check: no zone, the instrument is still
    // asked for.
    ASSERT_EQ(convert(multisample("MS3.afi"), 373), 2);
    // Status 2 therefore does not promise zones. A caller that needs some has to look at them.
    EXPECT_TRUE(record().zones.empty());
    EXPECT_EQ(record().programNames, (std::vector<std::u16string> { u"MS3" }));
    // Drum layers read their record from the program; a layer cut by the
    // end of the program gives no zone.
    ASSERT_EQ(convert(program("Drums.afp"), 372), 2);
    // Only file, keys and root are compared for drums. Each of the three zones is one key wide
    // with its root on that key, and the two layers of drum entry 0 take keys of their own, 36 and
    // 37.
    std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> drums;
    for (const Zone& z : zonesOf(record()))
        drums.emplace_back(std::get<0>(z), std::get<1>(z), std::get<2>(z), std::get<3>(z));
    EXPECT_EQ(drums, (std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> {
                         { "S1.wav", 36, 36, 36 }, { "S2.wav", 37, 37, 37 }, { "S2.wav", 38, 38, 38 } }));
    // The listing still names both layers, as it does not need the whole layer record, while the
    // conversion keeps only the complete one.
    EXPECT_EQ(list(program("Short.afp"), 372).size(), 2u);
    ASSERT_EQ(convert(program("Short.afp"), 372), 2);
    EXPECT_EQ(record().zones.size(), 1u);
    // A folder converts nothing and says so.
    const std::size_t writers = RecordingWriter::recordings().size();
    // The number of recordings is compared as well, which shows that a folder is turned away
    // before a writer is made.
    EXPECT_EQ(convert(vol("Programs"), 381), 1);
    EXPECT_EQ(RecordingWriter::recordings().size(), writers);
}

TEST_F(FusionModule, ProgressNamesEachStepAndACancelWritesNothing)
{
    ASSERT_EQ(convert(program("Duo.afp"), 372), 2);
    const std::string start = "Converting Fusion Program \"Duo\"";
    // A text is sent before its step is tried, so the missing sample is announced too. S1 appears
    // twice because two entries of MS1 use it: the texts follow the entries, not the sample files.
    EXPECT_EQ(texts_, (std::vector<std::string> {
                          start + "...",
                          start + "; MS \"MS1\"...",
                          start + "; MS \"MS1\"; Sample \"S1\"...",
                          start + "; MS \"MS1\"; Sample \"S1\"...",
                          start + "; MS \"MS1\"; Sample \"Missing\"...",
                          start + "; MS \"MS2\"...",
                          start + "; MS \"MS2\"; Sample \"S2\"...",
                      }));
    // The texts add up over conversions, so those of Duo have to go before the next run is looked
    // at.
    texts_.clear();
    ASSERT_EQ(convert(program("Drums.afp"), 372), 2);
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(texts_.empty());
    EXPECT_EQ(texts_.back(), "Converting Fusion Drum Program \"Drums\"; Sample \"S2\"...");

    // A cancel before the last zone: no instrument, nothing reported.
    cancelAt_ = "Sample \"S2\"";
    // The callback looks for the wanted words anywhere in the text and raises the flag at the step
    // for S2, the last sample of Duo. S1 has had its turn by then.
    EXPECT_EQ(convert(program("Duo.afp"), 372), 1);
    // No program name in the recording means that the instrument was never asked for, although
    // earlier steps had run.
    EXPECT_TRUE(record().programNames.empty());
    EXPECT_TRUE(results_.empty());
    // A target without a writer.
    cancelAt_.clear();
    // The cancel text had to be emptied first: a cancelled run also returns 1, and this check
    // would then pass for the wrong reason.
    target_ = 5;
    EXPECT_EQ(convert(program("Duo.afp"), 372), 1);
}

// Needs no volume, so it does without the fixture and its script run.
TEST(FusionModules, TheDriverTableHoldsBothEntries)
{
    const ImportModules modules = BuiltInImportModules();
    // Comparing the addresses shows that the driver reaches these very functions; a null or
    // mixed-up entry in the table fails here.
    EXPECT_EQ(modules.subDirsFusion, &SubDirs_Fusion);
    EXPECT_EQ(modules.fusionToEXS, &FusionToEXS);
}

} // namespace
} // namespace morvex::test
