// Every switch and every enumerated word that the import library's
// instrument writer puts into a file, read back by the program's loader:
// for each, a target model that makes the writer write it, the word found
// in the written document, and the field of the loaded instrument it must
// become.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_loading.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/mod_codes.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvex::CMod;
using morvex::CZantrel;
using morvex::CZantrelStruct;

// A zone over the whole keyboard playing `sample` (a mono 16-bit file of
// 4,800 frames at 48 kHz), in a new group of its own.
CZantrelStruct zoneOf(const fs::path& sample)
{
    CZantrelStruct zone;
    zone.sampleFile = morvex::Utf8ToWide(sample.string());
    morvex::CWAVFileInfo& s = zone.sample;
    s.channels = 1;
    s.bitsPerSample = 16;
    s.sampleRate = 48000;
    // 4,800 frames of one channel at two bytes a sample make 9,600 bytes. Channels, bits, size and
    // end all describe the one file, so a change to the tone's length in SetUp has to be carried
    // through here as well.
    s.dataBytes = 9600;
    s.sampleEnd = 4800;
    s.lowKey = 0;
    s.highKey = 127;
    // Velocities start at 1 because MIDI treats a note-on with velocity 0 as a note-off, while
    // keys start at 0.
    s.lowVelocity = 1;
    s.highVelocity = 127;
    s.rootKey = 60;
    return zone;
}

// A routing of `source` into `target` with amount 64 of ±127.
void route(CZantrelStruct& zone, int32_t source, int32_t target)
{
    CMod routing;
    routing.source = source;
    routing.target = target;
    // The range is given as its lowest value and the number of steps in it: -127 with a span of
    // 255 ends at -127 + 255 - 1 = 127.
    routing.amountMin = -127;
    routing.amountSpan = 255;
    routing.amount = 64;
    zone.MergeMod(routing);
}

// What the writer writes and the reader makes of it.
struct Case {
    // Put into the failure trace while the case runs, so a failed check names the word it
    // concerns.
    std::string label;
    // Makes the writer write the word.
    std::function<void(CZantrelStruct&)> model;
    // The element the word stands in (the text its opening tag starts
    // with) and its value pair, or its attribute when `attribute` is set.
    std::string element;
    std::string key;
    // Compared with what writtenWord returns, so it may also be one of that function's texts for
    // something not found, as the loop modes without a loop use it.
    std::string written;
    // The loaded instrument's field, and the value it must hold.
    std::function<int32_t(const BProgram&)> read;
    // Switches and enumerators alike are turned into int32_t by `read`, so that one comparison
    // serves the whole table.
    int32_t expected;
    // The last two members have defaults, so most entries end at `expected`. An entry that needs
    // two zones has to spell out this one too, as "zone selected" does with `false, 2`.
    bool attribute = false;
    // Zones the instrument gets, each in a group of its own.
    int32_t zones = 1;
};

// The value of pair `key` (or attribute `key`) of the first `element` of
// the document; "<absent>" without one.
std::string writtenWord(const std::string& document, const std::string& element, const std::string& key,
                        bool attribute)
{
    // A plain text search, not an XML parse. The elements are given with a trailing space, a
    // closing bracket or an index so that a longer element name with the same beginning does not
    // match.
    const std::size_t at = document.find(element);
    if (at == std::string::npos)
        return "<no " + element + ">";
    // The space before an attribute's key keeps `type` from matching the end of a longer attribute
    // name. A pair needs no such guard, since its key stands between quotes.
    const std::string pattern = attribute ? " " + key + "=\"" : "<V name=\"" + key + "\" value=\"";
    // An attribute has to stand before the `>` that closes the opening tag. For a pair the limit
    // is npos, so the search runs on from the element and takes the first pair of that name, also
    // one inside a child element.
    const std::size_t limit = attribute ? document.find('>', at) : std::string::npos;
    const std::size_t found = document.find(pattern, at);
    if (found == std::string::npos || found > limit)
        return "<absent>";
    // The value lies between the quote that ends the pattern and the next one: from `<V
    // name="reverse" value="1"` comes `1`. Escaped characters would be returned as they stand in
    // the document.
    const std::size_t begin = found + pattern.size();
    return document.substr(begin, document.find('"', begin) - begin);
}

// These three helpers dereference what they look up without a null check. The test asserts that
// there is a group before it calls a reader, and the case's model has to be one that fills the
// modulator slot being read.
const BGroup& group0(const BProgram& p) { return *p.group(0); }
// Slot 0 holds the amplitude envelope, which is there without any routing. A glide or an LFO that
// a case adds is read from slot 1.
const BParInternalMod& internal(const BProgram& p, int32_t slot) { return *group0(p).internalModulators.slot(slot); }
const BParExternalMod& external(const BProgram& p, int32_t slot) { return *group0(p).externalModulators.slot(slot); }

// Supplies the two sample files and the step from a model to a written file. `write` returns the
// path for the loader and hands the same file's inflated text back through `document`, so both
// sides of a case come from one file.
class WriterWordsTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the lines below put their files into its `dir`.
        ProgramTest::SetUp();
        // A tenth of a second of tone. Its 4,800 frames and 48,000 Hz are the numbers zoneOf
        // states by hand.
        sample = e2e::soxTone(dir / "tone.wav", 440.0, 4800, 48000);
        // The second file has the same name and content as the first, so the folder is what sets
        // the two apart in the volatile check at the end of the test.
        fs::create_directories(dir / "Temporary Conversions");
        volatileSample = e2e::soxTone(dir / "Temporary Conversions" / "tone.wav", 440.0, 4800, 48000);
    }

    // The instrument the writer makes of one zone, and its inflated
    // document.
    fs::path write(const CZantrelStruct& model, const std::string& name, std::string& document, int32_t zones = 1)
    {
        // A new writer for each call, so that no zone of an earlier case ends up in this
        // instrument.
        CZantrel writer;
        for (int32_t z = 0; z < zones; ++z) {
            // Works on a copy, since the model is const and the root shift and Finalize change the
            // zone.
            CZantrelStruct zone = model;
            // With two zones the roots are 60 and 61, which makes otherwise equal zones differ.
            // The first zone keeps the root the model gave it.
            zone.sample.rootKey += z;
            // Comes after the model's settings and the root shift, and before the zone is handed
            // to the writer, because finalising can still change values: a looping zone's mode 0
            // becomes 2 here.
            zone.Finalize();
            // An EXPECT, because GoogleTest's ASSERT macros return without a value and so do not
            // compile in a function that returns a path.
            EXPECT_EQ(writer.AddSample(zone), 2);
        }
        morvex::StringVector results;
        const fs::path folder = dir / "out";
        EXPECT_EQ(writer.AddParameters(morvex::Utf8ToWide(folder.string()), morvex::Utf8ToWide(name), 1, results), 2);
        EXPECT_EQ(results.size(), 1u);
        // Calling `front()` on an empty list is undefined, so a failed write yields an empty path
        // here and goes on to the size check below.
        const fs::path file = results.empty() ? fs::path() : fs::path(morvex::WideToUtf8(results.front()));
        // The document behind the 170-byte patch header, inflated by zlib.
        const std::vector<uint8_t> stored = zt::readFile(file);
        // Emptied before the early return, so that the caller does not see text left from before
        // when the file holds no document.
        document.clear();
        // A file of exactly 170 bytes is a header with nothing behind it. The check also protects
        // the unsigned subtraction below, which would wrap round to a huge length for a shorter
        // file.
        if (stored.size() <= 170) {
            ADD_FAILURE() << file << " holds no document";
            return file;
        }
        // The zeroed fields matter: null allocator pointers tell zlib to use its own allocation
        // functions, and inflateInit reads them.
        z_stream inflater {};
        EXPECT_EQ(inflateInit(&inflater), Z_OK);
        // zlib declares its input pointer without const unless told otherwise, but inflate does
        // not write through it. `stored` has to stay alive and unchanged until the loop is done.
        inflater.next_in = const_cast<Bytef*>(stored.data() + 170);
        inflater.avail_in = uInt(stored.size() - 170);
        char buffer[16384];
        int status = Z_OK;
        // Runs on while zlib reports progress. The end of the stream gives Z_STREAM_END, and input
        // that breaks off gives an error code once no more progress is possible, so both end the
        // loop.
        while (status == Z_OK) {
            // The output window is set back to the whole buffer on each round, as the last round's
            // bytes have already been copied into the document.
            inflater.next_out = reinterpret_cast<Bytef*>(buffer);
            inflater.avail_out = sizeof buffer;
            status = inflate(&inflater, Z_NO_FLUSH);
            // What was produced is the buffer size less what is still free: with 384 bytes left
            // over, 16,000 are appended. This happens before the status is looked at, so the last,
            // partly filled round is kept too.
            document.append(buffer, sizeof buffer - inflater.avail_out);
        }
        inflateEnd(&inflater);
        // Z_STREAM_END also means that zlib has found the stream's checksum correct, so a document
        // cut short or damaged fails here even if the word sought is in it.
        EXPECT_EQ(status, Z_STREAM_END) << file;
        return file;
    }

    fs::path sample;
    fs::path volatileSample;
};

// First collects all cases in one table, partly by hand and partly from the loops over smaller
// tables, and runs them afterwards. The models and readers are therefore called long after the
// loops that made them have ended, which is why they capture by value.
TEST_F(WriterWordsTest, EveryWordTheWriterWritesReadsAsItsMeaning)
{
    using G = const BProgram&;
    // An entry with an empty model checks what the writer puts down for a plain zone from zoneOf.
    // Such entries depend on the defaults of CZantrelStruct, and a change of a default shows up
    // here.
    std::vector<Case> cases = {
        // The group's switches, which the writer writes as numbers.
        { "key tracking on", [](CZantrelStruct& z) { z.keyTracking = 1; }, "<Z2_Group ", "keyTracking", "1",
          [](G p) { return int32_t(group0(p).keyTracking); }, 1 },
        { "key tracking off", [](CZantrelStruct& z) { z.keyTracking = 0; }, "<Z2_Group ", "keyTracking", "0",
          [](G p) { return int32_t(group0(p).keyTracking); }, 0 },
        { "reverse on", [](CZantrelStruct& z) { z.reverse = 1; }, "<Z2_Group ", "reverse", "1",
          [](G p) { return int32_t(group0(p).reverse); }, 1 },
        { "reverse off", [](CZantrelStruct&) {}, "<Z2_Group ", "reverse", "0",
          [](G p) { return int32_t(group0(p).reverse); }, 0 },
        { "release trigger on", [](CZantrelStruct& z) { z.releaseTrigger = 1; }, "<Z2_Group ", "releaseTrigger", "1",
          [](G p) { return int32_t(group0(p).releaseTrigger); }, 1 },
        { "release trigger off", [](CZantrelStruct&) {}, "<Z2_Group ", "releaseTrigger", "0",
          [](G p) { return int32_t(group0(p).releaseTrigger); }, 0 },
        // The group's fixed switches and words.
        { "monophonic release triggers", [](CZantrelStruct&) {}, "<Z2_Group ", "releaseTriggerNoteMonophonic", "yes",
          [](G p) { return int32_t(group0(p).releaseTriggerNoteMonophonic); }, 1 },
        { "selected for edit", [](CZantrelStruct&) {}, "<Z2_Group ", "selectedForEdit", "yes",
          [](G p) { return int32_t(group0(p).selectedForEdit); }, 1 },
        { "selected in the group editor", [](CZantrelStruct&) {}, "<Z2_Group ", "selectedInGroupEditor", "no",
          [](G p) { return int32_t(group0(p).selectedInGroupEditor); }, 0 },
        { "zones in the list view", [](CZantrelStruct&) {}, "<Z2_Group ", "zonesVisibleInMapListView", "yes",
          [](G p) { return int32_t(group0(p).zonesVisibleInMapListView); }, 1 },
        { "effect being edited", [](CZantrelStruct&) {}, "<Z2_Group ", "fxBeingEdited", "no",
          [](G p) { return int32_t(group0(p).fxBeingEdited); }, 0 },
        { "interpolation", [](CZantrelStruct&) {}, "<Z2_Group ", "interpQuality", "normal",
          [](G p) { return group0(p).interpQuality; }, 0 },
        // The source mode.
        { "streaming", [](CZantrelStruct&) {}, "<PlaybackMode ", "type", "streaming",
          [](G p) { return group0(p).sourceMode.type; }, BParSrcMode::kStreaming },
        { "not legato", [](CZantrelStruct&) {}, "<PlaybackMode ", "legato", "no",
          [](G p) { return int32_t(group0(p).sourceMode.legato); }, 0 },
        { "beat slices", [](CZantrelStruct& z) { z.sliceMode = 1; z.sliceText = u"0|2400"; z.sliceTempo = 120; },
          "<PlaybackMode ", "type", "slice_machine",
          [](G p) { return group0(p).sourceMode.type; }, BParSrcMode::kSliceMachine },
        // Start criteria.
        { "key switch", [](CZantrelStruct& z) { z.keySwitchLow = 24; z.keySwitchHigh = 26; },
          "<StartCriteria index=\"0\"", "mode", "on_key",
          [](G p) { return group0(p).startCriteria[0].mode; }, BParStartCriteria::kOnKey },
        { "criteria joined", [](CZantrelStruct& z) { z.keySwitchLow = 24; z.keySwitchHigh = 26; },
          "<StartCriteria index=\"0\"", "nextCriteria", "and",
          [](G p) { return group0(p).startCriteria[0].nextCriteria; }, BParStartCriteria::kAnd },
        { "controller", [](CZantrelStruct& z) { z.AddListEntry(64, 0, 63); }, "<StartCriteria index=\"0\"", "mode",
          "on_controller", [](G p) { return group0(p).startCriteria[0].mode; }, BParStartCriteria::kOnController },
        { "round robin", [](CZantrelStruct& z) { z.cycleClass = 2; z.cycleMode = 0; },
          "<StartCriteria index=\"0\"", "mode", "cycle_round_robin",
          [](G p) { return group0(p).startCriteria[0].mode; }, BParStartCriteria::kCycleRoundRobin },
        { "random cycle", [](CZantrelStruct& z) { z.cycleClass = 2; z.cycleMode = 1; },
          "<StartCriteria index=\"0\"", "mode", "cycle_random",
          [](G p) { return group0(p).startCriteria[0].mode; }, BParStartCriteria::kCycleRandom },
        // The zone.
        { "reference zone", [](CZantrelStruct&) {}, "<Z2_Zone ", "isReferenceZone", "no",
          [](G p) { return int32_t(p.zone(0)->isReferenceZone); }, 0 },
        // (The load selects the first zone for the editor: the second one
        // shows what was read.)
        { "zone selected", [](CZantrelStruct&) {}, "<Z2_Zone index=\"1\"", "selected", "no",
          [](G p) { return int32_t(p.zone(1)->editorState.selected); }, 0, false, 2 },
        { "slice grid", [](CZantrelStruct&) {}, "<Z2_Zone ", "gridMode", "grid_mode_none",
          [](G p) { return p.zone(0)->gridMode; }, 0 },
        { "sample kept", [](CZantrelStruct&) {}, "<Sample>", "isVolatile", "no",
          [](G p) { return int32_t(p.zone(0)->sample->isVolatile); }, 0 },
        { "not purged", [](CZantrelStruct&) {}, "<Sample>", "purged", "no",
          [](G p) { return int32_t(p.zone(0)->purged); }, 0 },
        // Instrument words.
        { "sustain pedal", [](CZantrelStruct&) {}, "<Z2_Program ", "cc64Mode", "cc64_mode_sustain_plus_controller",
          [](G p) { return p.cc64Mode; }, 0 },
        { "controllers 7 and 10", [](CZantrelStruct&) {}, "<Z2_Program ", "useStdCC_7_10", "yes",
          [](G p) { return int32_t(p.useStdCC_7_10); }, 1 },
        { "channel-mode controllers", [](CZantrelStruct&) {}, "<Z2_Program ", "useStdCC_120_123", "yes",
          [](G p) { return int32_t(p.useStdCC_120_123); }, 1 },
        // The instrument's voice group.
        { "voice stealing", [](CZantrelStruct&) {}, "<VoiceGroup ", "mode", "kill_oldest",
          [](G p) { return int32_t(p.voiceLimits[0].mode); }, BVoiceLimit::kKillOldest },
        { "mono voice stealing", [](CZantrelStruct& z) { z.monoMode = 1; }, "<VoiceGroup ", "mode", "kill_any",
          [](G p) { return int32_t(p.voiceLimits[0].mode); }, BVoiceLimit::kKillAny },
        { "released voices first", [](CZantrelStruct&) {}, "<VoiceGroup ", "preferReleased", "yes",
          [](G p) { return int32_t(p.voiceLimits[0].preferReleased); }, 1 },
        // The amplitude envelope.
        { "envelope kind", [](CZantrelStruct&) {}, "<Envelope ", "type", "ahdsr",
          [](G p) { return internal(p, 0).envelope.type; }, BParEnv::kAHDSR, true },
        { "envelope in use", [](CZantrelStruct&) {}, "<Z2_IntMod index=\"0\"", "bypass", "no",
          [](G p) { return int32_t(internal(p, 0).bypass); }, 0 },
        { "envelope bypassed", [](CZantrelStruct& z) { z.ampEnvOn = 0; z.ampRelease = 0.0f; },
          "<Z2_IntMod index=\"0\"", "bypass", "yes", [](G p) { return int32_t(internal(p, 0).bypass); }, 1 },
        { "envelope retriggers", [](CZantrelStruct&) {}, "<Z2_IntMod index=\"0\"", "retrigger", "yes",
          [](G p) { return int32_t(internal(p, 0).retrigger); }, 1 },
        { "envelope runs free", [](CZantrelStruct& z) { z.ampRetrigger = 0; }, "<Z2_IntMod index=\"0\"", "retrigger",
          "no", [](G p) { return int32_t(internal(p, 0).retrigger); }, 0 },
        { "envelope with release", [](CZantrelStruct&) {}, "<Envelope ", "noteOffLessMode", "no",
          [](G p) { return int32_t(internal(p, 0).envelope.ahdsr.noteOffLessMode); }, 0 },
        { "one shot", [](CZantrelStruct& z) { z.oneShot = 1; }, "<Envelope ", "noteOffLessMode", "yes",
          [](G p) { return int32_t(internal(p, 0).envelope.ahdsr.noteOffLessMode); }, 1 },
        { "flexible envelope",
          [](CZantrelStruct& z) {
              // Four times with four levels. Counted from 0, endIndex 3 is the last point, at
              // level 0, and loopIndex 2 is the one before it, at level 64. The envelope is
              // complete before it is handed to the zone.
              morvex::CEnv env;
              env.SetPoints({ 0.0f, 0.1f, 0.2f, 0.3f }, { 0, 127, 64, 0 });
              env.loopIndex = 2;
              env.endIndex = 3;
              z.SetEnvelope(env, CZantrelStruct::kVolumeEnv);
              z.ampFlex = 1;
          },
          "<Envelope ", "type", "ostrel", [](G p) { return internal(p, 0).envelope.type; }, BParEnv::kFlexible, true },
        // Glide.
        { "glide", [](CZantrelStruct& z) { z.glideOn = 1; z.glideTime = 100.0f; }, "<Glide ", "type", "time",
          [](G p) { return internal(p, 1).glide.mode; }, 1, true },
        // External sources.
        { "external source", [](CZantrelStruct& z) { route(z, 2, 3); }, "<Z2_ExtMod index=\"0\"", "type", "extMod",
          [](G p) { return external(p, 0).sourceType; }, BParExternalMod::kExternalSource },
    };

    // The instrument's editor switches, all written off.
    const struct {
        // Serves both as the pair's name in the document and as the end of the case's label.
        const char* key;
        std::function<bool(const BProgram&)> field;
    } editorSwitches[] = {
        { "ifxBeingEdited", [](G p) { return p.storedEditor.insertEffectEdited; } },
        { "sfxBeingEdited", [](G p) { return p.storedEditor.sendEffectEdited; } },
        { "mapEditListMode", [](G p) { return p.storedEditor.mapListMode; } },
        { "mapEditLocked", [](G p) { return p.storedEditor.mapLocked; } },
        { "routersOpenSource", [](G p) { return p.storedEditor.sourceRouterOpen; } },
        { "routersOpenAmp", [](G p) { return p.storedEditor.ampRouterOpen; } },
        { "upDownMixOpenGroup", [](G p) { return p.storedEditor.upDownMixOpen; } },
        { "editorOpenMap", [](G p) { return p.storedEditor.editorsOpen[0]; } },
        { "editorOpenSample", [](G p) { return p.storedEditor.editorsOpen[1]; } },
        { "editorOpenGroup", [](G p) { return p.storedEditor.editorsOpen[2]; } },
        { "editorOpenScript", [](G p) { return p.storedEditor.editorsOpen[3]; } },
        { "editorOpenProp", [](G p) { return p.storedEditor.editorsOpen[4]; } },
        { "ifxVisible", [](G p) { return p.editor.ifxVisible; } },
        { "sfxVisible", [](G p) { return p.editor.sfxVisible; } },
        { "modVisible", [](G p) { return p.editor.modVisible; } },
        { "zorazidIRCVisible", [](G p) { return p.editor.zorazidIRCVisible; } },
    };
    // The reader returns bool, so it is wrapped in a lambda that turns it into the int32_t a Case
    // needs. The capture holds its own copy of the reader.
    for (const auto& e : editorSwitches)
        cases.push_back({ std::string("instrument ") + e.key, [](CZantrelStruct&) {}, "<Z2_Program ", e.key, "no",
                          [field = e.field](G p) { return int32_t(field(p)); }, 0 });

    // LFOs: every waveform of the writer's table, driving the pitch.
    const char* const waveformNames[] = { "sine",   "triangle", "sawtooth", "rectangle", "sawtooth",
                                          "sine",   "random",   "random",   "sawtooth",  "sine",
                                          "triangle", "sawtooth", "sawtooth", "triangle", "triangle" };
    // Runs parallel to the names above, both indexed by the writer's waveform number. Several
    // numbers share a word: 2, 4, 8, 11 and 12 are all written as "sawtooth" and read back as 3.
    const int32_t waveformCodes[] = { 0, 2, 3, 1, 3, 0, 4, 4, 3, 0, 2, 3, 3, 2, 2 };
    // The bound has to equal the length of both arrays. A waveform added to one of them needs its
    // entry in the other and a higher bound here.
    for (int32_t w = 0; w < 15; ++w)
        cases.push_back({ "LFO waveform " + std::to_string(w),
                          [w](CZantrelStruct& z) {
                              // Setting the waveform is not all the model does: the routing from
                              // source 7 to the pitch, code 4 in the target table below, puts the
                              // LFO to use, and it is then read from slot 1.
                              z.lfo1.waveform = w;
                              route(z, 7, 4);
                          },
                          "<LFO ", "type", waveformNames[w], [](G p) { return internal(p, 1).lfo.waveform; },
                          waveformCodes[w], true });
    cases.push_back({ "routers closed", [](CZantrelStruct& z) { route(z, 7, 4); }, "<Z2_IntMod index=\"1\"",
                      "routersOpen", "no", [](G p) { return int32_t(internal(p, 1).routersOpen); }, 0 });
    // The same routing as in the "routers closed" case, with a second source added. That addition
    // is what turns the word from "no" to "yes".
    cases.push_back({ "routers open",
                      [](CZantrelStruct& z) {
                          CMod routing;
                          routing.source = 7;
                          routing.target = 4;
                          routing.amountMin = -127;
                          routing.amountSpan = 255;
                          routing.amount = 64;
                          // The second source has its own range and amount, built like the first:
                          // -127 with a span of 255, set to 64. Code 2 is the one the source table
                          // below lists as "midiCC".
                          routing.source2 = 2;
                          routing.amount2Min = -127;
                          routing.amount2Span = 255;
                          routing.amount2 = 64;
                          z.MergeMod(routing);
                      },
                      "<Z2_IntMod index=\"1\"", "routersOpen", "yes",
                      [](G p) { return int32_t(internal(p, 1).routersOpen); }, 1 });
    // Looks at the envelope's own target in slot 0, which exists in a plain zone, so the model can
    // stay empty.
    cases.push_back({ "target's table editor", [](CZantrelStruct&) {}, "<Target ", "tableOpen", "no",
                      [](G p) { return int32_t(internal(p, 0).targets[0].tableEditorOpen); }, 0 });
    cases.push_back({ "external source in use", [](CZantrelStruct& z) { route(z, 2, 3); }, "<Z2_ExtMod index=\"0\"",
                      "bypass", "no", [](G p) { return int32_t(external(p, 0).bypass); }, 0 });

    // Targets: every destination name, reached from an LFO.
    const struct {
        // Two numberings meet in this table: `code` is the writer's number for a target and
        // `destination` the engine's. They agree for "pan", 3 and 3, but not for "pitch", which is
        // 4 to the writer and 6 to the engine.
        int32_t code;
        const char* name;
        int32_t destination;
    } targets[] = { { 1, "filterCutoff", 24 },  { 2, "volume", 2 },         { 3, "pan", 3 },
                    { 4, "pitch", 6 },          { 5, "ahdsr_attack", 168 }, { 6, "ahdsr_decay", 170 },
                    { 7, "ahdsr_release", 171 }, { 14, "frequency", 19 },  { 23, "playPos", 160 },
                    { 24, "filterQ", 25 } };
    // A filter's cutoff and resonance are targets only where the group has a
    // filter: the load drops a modulation of an effect slot that is empty.
    for (const auto& t : targets)
        cases.push_back({ std::string("target ") + t.name,
                          [code = t.code](CZantrelStruct& z) {
                              // Codes 1 and 24 are "filterCutoff" and "filterQ" in the table
                              // above. The other targets are reached without a filter in the
                              // group.
                              if (code == 1 || code == 24) {
                                  z.filterOn = 1;
                                  z.filterCutoff = 1000;
                              }
                              route(z, 7, code);
                          },
                          "<Z2_IntMod index=\"1\"", "target", t.name,
                          [](G p) { return internal(p, 1).targets[0].destination; }, t.destination });

    // External sources by name.
    const struct {
        // As with the targets, the writer's and the engine's numbers differ: "polyAfterTouch" is
        // 16 to the writer and 2 to the engine, while the writer's 2 is "midiCC".
        int32_t code;
        const char* name;
        int32_t source;
    } sources[] = { { 2, "midiCC", 4 },  { 3, "monoAfterTouch", 3 }, { 4, "pitchBend", 1 },
                    { 6, "keyPos", 6 }, { 16, "polyAfterTouch", 2 } };
    // Each source is routed to the same target, 3, so that the source is the one thing that
    // changes and its modulator is found in external slot 0.
    for (const auto& s : sources)
        cases.push_back({ std::string("source ") + s.name, [code = s.code](CZantrelStruct& z) { route(z, code, 3); },
                          "<Z2_ExtMod index=\"0\"", "source", s.name,
                          [](G p) { return external(p, 0).source; }, s.source });
    // Velocity is reached through a field of the zone instead of a routing. The 7 expected here is
    // the engine's source number and has nothing to do with the writer's source 7, the LFO.
    cases.push_back({ "source velocity", [](CZantrelStruct& z) { z.velToVolume = 64; }, "<Z2_ExtMod index=\"0\"",
                      "source", "velocity", [](G p) { return external(p, 0).source; }, 7 });

    // Loops: every mode of the writer's table (a mode written as "no" gives
    // no loop at all), and the alternating loop where the writer keeps it.
    // Mode 0 of a zone that loops becomes mode 2 when the model is
    // finalised.
    const char* const loopNames[] = { "no",            "no",            "until_end",     "until_release",
                                      "until_end",     "no",            "until_end",     "until_end",
                                      "until_end",     "until_release", "until_release", "until_release",
                                      "until_release", "until_end",     "until_end" };
    // Starts at 1, because mode 0 would be tested as mode 2. The first entry of loopNames is there
    // to keep the index equal to the mode.
    for (int32_t m = 1; m < 15; ++m) {
        const std::string name = loopNames[m];
        // For "no", written by modes 1 and 5, the expected 0 is what the first loop entry of a
        // zone without a loop holds.
        const int32_t mode = name == "until_end" ? BLoop::kModeUntilEnd : name == "until_release" ? BLoop::kModeUntilRelease : 0;
        // Where no loop is written the expected text is writtenWord's own answer for a missing
        // element: "<no ", the element "<Loop " and ">" join to "<no <Loop >".
        cases.push_back({ "loop mode " + std::to_string(m),
                          [m](CZantrelStruct& z) {
                              z.sample.loopCount = 1;
                              z.sample.loopMode = m;
                              // Start and end lie inside the 4,800 frames of the sample.
                              z.sample.loopStart = 1000;
                              z.sample.loopEnd = 3999;
                          },
                          "<Loop ", "mode", name == "no" ? "<no <Loop >" : name,
                          [](G p) { return p.zone(0)->loops[0].mode; }, mode });
        // Without a loop element there is no alternatingLoop pair to look for, so modes 1 and 5
        // get no second case.
        if (name == "no")
            continue;
        // Mode 6 is an "until_end" loop, 11 and 12 are "until_release" loops. The remaining
        // looping modes must be written with "no", so the case also catches a mode that alternates
        // by mistake.
        const bool alternating = m == 6 || m == 11 || m == 12;
        cases.push_back({ "loop mode " + std::to_string(m) + " alternating",
                          [m](CZantrelStruct& z) {
                              z.sample.loopCount = 1;
                              z.sample.loopMode = m;
                              z.sample.loopStart = 1000;
                              z.sample.loopEnd = 3999;
                          },
                          "<Loop ", "alternatingLoop", alternating ? "yes" : "no",
                          [](G p) { return int32_t(p.zone(0)->loops[0].alternatingLoop); }, alternating ? 1 : 0 });
    }

    // Filters: each kind with each pole count the writer keeps; a pair that
    // is no filter of the program's reads as the same kind's nearest one.
    const struct {
        // The type picks the first letters of the word, 0 to 3 for lp, hp, bp and br, and the pole
        // count the rest. Three poles of type 0 are written as "lp2pole".
        int32_t type;
        int32_t poles;
        const char* name;
        // The kind the loader makes of the word. Several words can share one: "lp6pole" and
        // "lp8pole" both read as 12, and "hp4pole", "hp6pole" and "hp8pole" as 9.
        int32_t code;
    } filters[] = { { 0, 1, "lp1pole", 2 },  { 0, 2, "lp2pole", 6 },  { 0, 4, "lp4pole", 8 },  { 0, 6, "lp6pole", 12 },
                    { 0, 8, "lp8pole", 12 }, { 1, 1, "hp1pole", 3 },  { 1, 2, "hp2pole", 7 },  { 1, 4, "hp4pole", 9 },
                    { 1, 6, "hp6pole", 9 },  { 1, 8, "hp8pole", 9 },  { 2, 1, "bp1pole", 4 },  { 2, 2, "bp2pole", 4 },
                    { 2, 4, "bp4pole", 10 }, { 2, 6, "bp6pole", 10 }, { 3, 2, "br2pole", 11 }, { 3, 4, "br4pole", 11 },
                    { 3, 8, "br8pole", 11 }, { 0, 3, "lp2pole", 6 } };
    // The pole count is part of the label because "lp2pole" occurs twice, once from 2 poles and
    // once from 3.
    for (const auto& f : filters)
        cases.push_back({ std::string("filter ") + f.name + " from " + std::to_string(f.poles) + " poles",
                          [type = f.type, poles = f.poles](CZantrelStruct& z) {
                              z.filterOn = 1;
                              z.filterType = type;
                              z.filterPoles = poles;
                              z.filterCutoff = 1000;
                          },
                          "<Filter ", "type", f.name,
                          [](G p) {
                              // An empty slot or an effect of another kind gives -1, a value no
                              // entry of the table expects. A dropped filter thus fails the
                              // comparison instead of being read through a null pointer.
                              const BParFX* fx = group0(p).insertEffects.slot(0);
                              return fx && fx->type == BParFX::kFilter ? fx->filter.type : -1;
                          },
                          f.code, true });

    // One engine loads every instrument into rack slot 0, each load
    // replacing the one before.
    zt::OfflineInstrument player(48000, 512);
    // Numbers the files case0, case1 and so on, so that a case cannot load what an earlier one
    // wrote.
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CZantrelStruct zone = zoneOf(sample);
        // The model runs on top of zoneOf's values and before `write` finalises the zone, so it
        // may override anything set there.
        c.model(zone);
        std::string document;
        const fs::path file = write(zone, "case" + std::to_string(n++), document, c.zones);
        // An EXPECT, so that a wrong word still goes on to the load and the failure shows both
        // what was written and what was read. The checks from the load onwards are ASSERTs, and
        // one that fails ends the whole test, leaving the later cases unrun.
        EXPECT_EQ(writtenWord(document, c.element, c.key, c.attribute), c.written);
        ASSERT_EQ(LoadPatchFile(player.instrument(), 0, -1, e2e::enginePath(file), true, false, false, false, false,
                                nullptr),
                  PatchLoadResult::kLoaded);
        // Fetched anew after each load, since the load has replaced the program the last pointer
        // referred to.
        const BProgram* program = player.instrument().rack().program(0);
        ASSERT_NE(program, nullptr);
        // Together with the zone count below, this is what allows the readers to dereference group
        // 0 and zone 0 unchecked. The reader of zone 1 depends on its case asking for two zones.
        ASSERT_GT(program->groupCount(), 0);
        ASSERT_GT(program->zoneCount(), 0);
        EXPECT_EQ(c.read(*program), c.expected);
    }

    // A sample in the temporary-conversions folder is volatile.
    CZantrelStruct zone = zoneOf(volatileSample);
    std::string document;
    const fs::path file = write(zone, "volatile", document);
    // The counterpart of the "sample kept" case, which expects "no" from an equal file outside the
    // folder.
    EXPECT_EQ(writtenWord(document, "<Sample>", "isVolatile", false), "yes");
    ASSERT_EQ(LoadPatchFile(player.instrument(), 0, -1, e2e::enginePath(file), true, false, false, false, false, nullptr),
              PatchLoadResult::kLoaded);
    ASSERT_NE(player.instrument().rack().program(0)->zone(0)->sample, nullptr);
    EXPECT_TRUE(player.instrument().rack().program(0)->zone(0)->sample->isVolatile);
    // Checked once after the last load, so it covers the loads of the table as well as this one,
    // and prints the messages if there are any.
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

} // namespace
