// The sample editor's range commands, processing in place and the audio
// paste, through the engine's own sample services on real files: samples
// are written by python3's wave module (or sox), edited, and the written
// files read back by python3. The message boxes answer from a script.
#include "engine/edit/clipboard_pastes.h"
#include "engine/edit/engine_clipboard_access.h"
#include "engine/edit/morph_maps.h"
#include "engine/edit/sample_edit_history.h"
#include "engine/edit/zone_meter_edits.h"
#include "engine/edit/zone_slicing.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/services/engine_gui.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/edit/tests/parameter_names_scope.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts cursor changes and busy displays so a test can tell which path a command took. An
// exchange that locks the slot sets busy once, one at a block boundary does not, and a wait cursor
// shows that an edit really began.
class BusyRecorder final : public enginetest::WindowlessFormManager {
public:
    void showWaitCursor(int32_t) override { ++waits; }
    void showArrowCursor(int32_t) override { ++arrows; }
    // Only switching on is counted, so one locked command adds 1 rather than 2.
    void setBusy(bool busy) override { busyCalls += busy ? 1 : 0; }
    int waits = 0, arrows = 0, busyCalls = 0;
};

// Answers the file dialog with a path set by the test and records which path the engine offered as
// the starting point.
class ChoosingDialogs final : public BEngineDialogs {
public:
    BPath chooseSampleFile(const BPath& current) override
    {
        offered = current;
        return answer;
    }
    BPath answer, offered;
};

// Gives the sample editor a real engine, real files in a temporary folder and scripted message
// boxes. The instrument has one group with two zones, 0 and 1, so one zone can be the source of a
// copy and the other the target of a paste.
class SampleRangeEdits : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        installSampleServices();
        // Each box is recorded first, then answered: cancel if its text holds `refuse`, otherwise
        // the next scripted answer, otherwise ok. A test that scripts nothing therefore agrees to
        // everything and checks `boxes` to see what was asked.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            boxes.emplace_back(text);
            if (!refuse.empty() && text.find(refuse) != std::string_view::npos)
                return QV::GP::MessageBoxResult::cancel;
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        engine->setFormManager(&manager);
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 1);
    }
    void TearDown() override
    {
        // The zones give up their samples while the sample services are still installed. The form
        // manager and the box handler belong to this fixture, so the engine and the message boxes
        // must let go of them too.
        program->reset();
        engine->setFormManager(nullptr);
        QV::GP::setMessageBoxReplacement({});
        installSampleServices(false);
        // Both caches outlast a single engine. They are emptied so that no frames and no open file
        // from this test's folder reach the next test.
        clearSampleFrameCache();
        closeCachedSampleFile();
        OneEngineTest::TearDown();
    }

    // A WAV file of interleaved values: 16- or 24-bit PCM, or (bits 32)
    // float, written by python3.
    fs::path writeWav(const std::string& name, int channels, int bits, const std::vector<double>& values,
                      int rate = 44100)
    {
        const fs::path path = dir / name;
        std::ostringstream list;
        // With 17 digits a double survives being printed and parsed again, so python3 works with
        // exactly the values the test holds.
        list.precision(17);
        for (double v : values)
            list << v << ",";
        // Integer formats are made by scaling and int(), which cuts towards zero. 24-bit samples
        // are packed as 32-bit little-endian numbers whose lowest three bytes are kept. Tag 3
        // marks float and 1 PCM, and the RIFF size adds the two chunks with their 8-byte headers
        // to the 4 bytes of 'WAVE'.
        const std::string script =
            "import struct,sys\n"
            "c,b,r=" + std::to_string(channels) + "," + std::to_string(bits) + "," + std::to_string(rate) + "\n"
            "v=[" + list.str() + "]\n"
            "if b==32: data=b''.join(struct.pack('<f',x) for x in v); tag=3\n"
            "elif b==24: data=b''.join(struct.pack('<i',int(x*8388608))[:3] for x in v); tag=1\n"
            "else: data=b''.join(struct.pack('<h',int(x*32768)) for x in v); tag=1\n"
            "fmt=struct.pack('<HHIIHH',tag,c,r,r*c*b//8,c*b//8,b)\n"
            "out=b'RIFF'+struct.pack('<I',4+8+16+8+len(data))+b'WAVE'+b'fmt '+struct.pack('<I',16)+fmt"
            "+b'data'+struct.pack('<I',len(data))+data\n"
            "open(sys.argv[1],'wb').write(out)\n";
        zt::writeFile(dir / "make.py", script);
        EXPECT_EQ(zt::runCommand("python3 '" + (dir / "make.py").string() + "' '" + path.string() + "'").exitCode, 0);
        return path;
    }
    // The values of a WAV file as python3 reads them (16-bit as integers,
    // 32-bit float as floats), interleaved.
    std::vector<double> readWav(const fs::path& path)
    {
        // Walks the chunks from byte 12, after the RIFF header, and steps over a pad byte when a
        // chunk's size is odd. The format chunk must come before the data. Data that is neither
        // float nor 24-bit is read as 16-bit, so 8-bit files have to be converted before they are
        // read here.
        const std::string script = "import struct,sys\n"
                                   "d=open(sys.argv[1],'rb').read()\n"
                                   "i=12\n"
                                   "while i+8<=len(d):\n"
                                   "  n=struct.unpack('<I',d[i+4:i+8])[0]\n"
                                   "  if d[i:i+4]==b'fmt ': tag,c,r,_,_,b=struct.unpack('<HHIIHH',d[i+8:i+24])\n"
                                   "  if d[i:i+4]==b'data':\n"
                                   "    body=d[i+8:i+8+n]\n"
                                   "    if b==32 and tag==3: v=struct.unpack('<%df'%(n//4),body)\n"
                                   "    elif b==24: v=[int.from_bytes(body[k:k+3],'little',signed=True) for k in range(0,n,3)]\n"
                                   "    else: v=struct.unpack('<%dh'%(n//2),body)\n"
                                   "    print(' '.join(repr(x) for x in v))\n"
                                   "  i+=8+n+(n&1)\n";
        zt::writeFile(dir / "read.py", script);
        const zt::CommandResult r =
            zt::runCommand("python3 '" + (dir / "read.py").string() + "' '" + path.string() + "'");
        EXPECT_EQ(r.exitCode, 0);
        std::vector<double> values;
        std::istringstream in(r.output);
        // The script prints values with repr(), so floats come back without loss; reading stops at
        // the end of the output.
        for (double v; in >> v;)
            values.push_back(v);
        return values;
    }
    fs::path zonePath(int32_t z = 0) { return nativeText(program->zone(z)->sample->path); }
    // Loads a file into a zone through the same exchange the engine offers its users. The asserts
    // leave only this helper when they fail, not the test that called it.
    void give(int32_t z, const fs::path& path, bool hot = false)
    {
        ASSERT_EQ(engine->exchangeZoneSample(0, z, diskPath(path), 0, hot), 0);
        ASSERT_NE(program->zone(z)->sample, nullptr);
    }
    // Sets the editor state directly, past the setters that snap to slices, so a test can also
    // place a selection or a cursor beyond the sample's end.
    void select(int32_t z, int32_t start, int32_t length, int32_t cursor = 0)
    {
        BZoneEditorState& e = program->zone(z)->editorState;
        e.selectionStart = start;
        e.selectionLength = length;
        e.editCursor = cursor;
    }
    // Each frame has its own value and none is 0, so a missing, doubled or shifted frame shows up
    // in a comparison. At the default scale neighbours differ by 32 in 16 bits, and up to 1023
    // frames stay below full scale.
    static std::vector<double> ramp(int n, double scale = 1.0 / 1024)
    {
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            v.push_back((i + 1) * scale);
        return v;
    }
    // Cuts towards zero just as the script in writeWav() does, so the expected integers match the
    // ones in the file exactly.
    static std::vector<double> asInts16(const std::vector<double>& v)
    {
        std::vector<double> out;
        for (double x : v)
            out.push_back(double(int(x * 32768)));
        return out;
    }

    zt::TempDir dir;
    BusyRecorder manager;
    std::vector<std::string> boxes;
    std::deque<int> answers;
    std::string refuse; // a box whose text holds this is cancelled
    BProgram* program = nullptr;
};

// Deleting everything, or cropping to everything, would leave nothing or change nothing, so both
// answer -1 as an empty selection does. Duplicating the whole sample is meaningful and has to run.
TEST_F(SampleRangeEdits, EmptyAndWholeSelectionsAreRefusedWithoutAMessage)
{
    give(0, writeWav("voice.wav", 1, 16, ramp(100)));
    struct Case {
        const char* name;
        int32_t length;
    };
    for (const Case& c : {Case{"empty", 0}, Case{"whole", 100}}) {
        select(0, 0, c.length);
        if (c.length == 0) {
            EXPECT_EQ(engine->copySampleRange(0, 0), -1) << c.name;
        }
        EXPECT_EQ(engine->deleteSampleRange(0, 0, true), -1) << c.name;
        EXPECT_EQ(engine->deleteSampleRange(0, 0, false), -1) << c.name;
        EXPECT_EQ(engine->cropSampleRange(0, 0), -1) << c.name;
        // Comes after the refused calls because it changes the file in the whole-sample round: the
        // deletes and the crop must still see 100 frames there.
        EXPECT_EQ(engine->duplicateSampleRange(0, 0) == -1, c.length == 0) << c.name;
        if (c.length == 0) {
            EXPECT_EQ(engine->processSampleRange(0, 0, 2), -1) << c.name;
        }
    }
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
    EXPECT_EQ(manager.waits, 1); // only the whole-range duplicate ran
}

// Compares the written files value by value. The edit goes to a new file and the zone moves over
// to it, while the source file stays as it was, which is what an undo depends on.
TEST_F(SampleRangeEdits, DeleteAndCropWriteTheRemainingFrames)
{
    const std::vector<double> original = ramp(100);
    const std::vector<double> stored = asInts16(original);
    struct Case {
        const char* name;
        bool crop;
        int32_t start, length;
        // Two half-open ranges of the original that make up the result: deleting 20 frames at 10
        // keeps [0, 10) and [30, 100), 80 frames in all. A crop keeps one range and leaves the
        // second empty.
        int32_t keptFrom, keptTo; // frames of the result, as [from, to) of the original ...
        int32_t keptFrom2, keptTo2; // ... followed by these
        int32_t kind;
    };
    const Case cases[] = {
        {"delete a middle range", false, 10, 20, 0, 10, 30, 100, 6},
        {"crop from frame 0 keeps the head", true, 0, 40, 0, 40, 0, 0, 5},
        {"crop a middle range", true, 20, 30, 20, 50, 0, 0, 5},
    };
    for (const Case& c : cases) {
        // The row's index goes into the name, so each case loads a file of its own instead of one
        // the pool may already hold.
        give(0, writeWav(std::string("voice-") + std::to_string(&c - cases) + ".wav", 1, 16, original));
        const fs::path source = zonePath();
        select(0, c.start, c.length, 7);
        EXPECT_EQ(c.crop ? engine->cropSampleRange(0, 0) : engine->deleteSampleRange(0, 0, false), 0) << c.name;
        std::vector<double> expected(stored.begin() + c.keptFrom, stored.begin() + c.keptTo);
        expected.insert(expected.end(), stored.begin() + c.keptFrom2, stored.begin() + c.keptTo2);
        const fs::path edited = zonePath();
        EXPECT_NE(edited, source) << c.name;
        EXPECT_EQ(readWav(edited), expected) << c.name;
        EXPECT_EQ(readWav(source), stored) << c.name << ": the old file stays";
        const BZoneEditorState& e = program->zone(0)->editorState;
        EXPECT_EQ(e.selectionLength, 0) << c.name;
        // The cursor started at 7, so either result proves it was moved: to the cut for a delete,
        // to the beginning for a crop.
        EXPECT_EQ(e.editCursor, c.crop ? 0 : c.start) << c.name;
        ASSERT_NE(program->zone(0)->sampleEditHistory, nullptr) << c.name;
        EXPECT_EQ(program->zone(0)->sampleEditHistory->entries().back().code, c.kind) << c.name;
        // The history is dropped so that the next row's last entry can only come from its own
        // edit.
        program->zone(0)->sampleEditHistory.reset();
    }
    EXPECT_TRUE(boxes.empty());
}

// The tempo scaling counts bars over the whole sample, so it has to shrink with the frames.
// Cropping 1000 frames to 300 turns 4.0 into 1.2, and cropping 300 to 100 turns 2.0 into 2 / 3.
TEST_F(SampleRangeEdits, UndoAndRedoBringBackTheZonesMeasureAndTempo)
{
    // One second at 1000 Hz.
    give(0, writeWav("bars.wav", 1, 16, ramp(1000), 1000));
    BZone* z = program->zone(0);
    // The grid the user gave the zone: four bars of 3/4 (720 beats a minute).
    z->measureNum = 3;
    z->measureDenom = 4;
    z->tempoScaling = 4.0f;
    select(0, 200, 300);
    ASSERT_EQ(engine->cropSampleRange(0, 0), 0);
    // The zone is fetched again after each edit or history step instead of relying on the earlier
    // pointer.
    z = program->zone(0);
    // The cropped sample keeps the measure and the tempo, over 0.3 s; the
    // user changes them and crops again, to 0.1 s.
    ASSERT_EQ(int(z->measureNum), 3);
    ASSERT_NEAR(z->tempoScaling, 1.2f, 1e-4);
    z->measureNum = 5;
    z->measureDenom = 8;
    z->tempoScaling = 2.0f;
    select(0, 50, 100);
    ASSERT_EQ(engine->cropSampleRange(0, 0), 0);

    struct Step {
        int32_t delta, num, denom;
        float scaling;
    };
    // A step back restores what the zone held just before the edit, including changes made by the
    // user since the last one: the middle state is 5/8 with 2.0, not the 3/4 with 1.2 that the
    // first crop left. The last step goes back over both crops at once.
    for (const Step s : {Step{-1, 5, 8, 2.0f}, Step{-1, 3, 4, 4.0f}, Step{1, 5, 8, 2.0f}, Step{1, 5, 8, 2.0f / 3},
                         Step{-2, 3, 4, 4.0f}}) {
        SCOPED_TRACE(testing::Message() << "step " << s.delta);
        engine->stepZoneEditHistory(0, 0, s.delta);
        z = program->zone(0);
        EXPECT_EQ(int(z->measureNum), s.num);
        EXPECT_EQ(int(z->measureDenom), s.denom);
        EXPECT_NEAR(z->tempoScaling, s.scaling, 1e-4);
    }
    EXPECT_EQ(z->sample->playback.frameCount, 1000) << "the uncropped file again";
    EXPECT_TRUE(boxes.empty());
}

// An edit changes the audio, not its beat: the zone's measure and the tempo
// the user gave it stay, and its length in bars follows the frames the edit
// added or took away; a fixed grid is laid out at that tempo again.
TEST_F(SampleRangeEdits, EditsKeepTheZonesMeasureAndTempo)
{
    struct Case {
        const char* name;
        int32_t start, length, gridMode;
        // A plain function pointer is enough, as the lambdas capture nothing and get the engine as
        // an argument.
        int32_t (*edit)(BEngine&);
        // At 4000 Hz and 120 bpm a beat has 2000 frames and a bar of 3/4 has 6000. The duplicate's
        // 15000 frames are thus 2 bars and 1 whole beat, with half a beat left over that is not
        // compared.
        int32_t frames, bars, beats;
    } cases[] = {
        {"duplicate", 0, 3000, BZone::kGridModeNone,
         [](BEngine& e) { return e.duplicateSampleRange(0, 0); }, 15000, 2, 1},
        {"duplicate on a fixed grid", 0, 3000, BZone::kGridModeFixed,
         [](BEngine& e) { return e.duplicateSampleRange(0, 0); }, 15000, 2, 1},
        {"delete", 6000, 6000, BZone::kGridModeNone,
         [](BEngine& e) { return e.deleteSampleRange(0, 0, false); }, 6000, 1, 0},
        {"crop", 3000, 3000, BZone::kGridModeNone,
         [](BEngine& e) { return e.cropSampleRange(0, 0); }, 3000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two bars of 3/4 at 120 beats a minute: 3 s at 4000 Hz, one beat
        // 2000 frames.
        give(0, writeWav("bars.wav", 1, 16, std::vector<double>(12000, 0.25), 4000));
        // The measure is set before the tempo, and the grid last, so a fixed grid is laid out with
        // both already known.
        ASSERT_EQ(setZoneMeasure(*engine, 0, 0, 3, 4), 0);
        ASSERT_EQ(engine->setZoneTempo(0, 0, 120.0f), 0);
        engine->setGridMode(0, 0, c.gridMode);
        select(0, c.start, c.length);
        // Not compared with 0, because a duplicate answers 1 on success while the delete and the
        // crop answer 0.
        ASSERT_GE(c.edit(*engine), 0);
        const BZone* z = program->zone(0);
        ASSERT_EQ(z->sample->playback.frameCount, c.frames);
        int32_t numerator = 0, denominator = 0;
        ASSERT_EQ(engine->zoneMeasure(0, 0, numerator, denominator), 0);
        EXPECT_EQ(numerator, 3);
        EXPECT_EQ(denominator, 4);
        float bpm = 0.0f;
        ASSERT_EQ(engine->zoneTempo(0, 0, bpm), 0);
        EXPECT_NEAR(bpm, 120.0f, 0.01f);
        int32_t bars = 0, beats = 0, thousandths = 0;
        z->lengthAsBarsBeats(bars, beats, thousandths, false);
        EXPECT_EQ(bars, c.bars);
        EXPECT_EQ(beats, c.beats);
        if (c.gridMode == BZone::kGridModeFixed) {
            // A slice every sixteenth note (500 frames at 120), and one at the end.
            ASSERT_NE(z->sliceList(), nullptr);
            // The grid must cover the new length: 15000 / 500 = 30 slices and one marker at the
            // end make 31 entries.
            EXPECT_EQ(sliceEntries(*z->sliceList()).size(), size_t(c.frames / 500 + 1));
        }
        EXPECT_TRUE(boxes.empty());
        program->zone(0)->sampleEditHistory.reset();
    }
}

// An edit that takes away the frames of a loop switches the loop off and
// narrows the played range; undo brings both back as they were, and redo
// the state the edit left, where the loop stayed lost.
TEST_F(SampleRangeEdits, UndoBringsBackTheLoopAndRangeAnEditTookAway)
{
    struct Case {
        const char* name;
        bool crop;
        int32_t start, length;
    };
    // The loop covers frames 70 to 90. The crop keeps 20 to 50 and the delete removes 60 to 95, so
    // in either case not one frame of the loop is left.
    for (const Case& c : {Case{"crop before the loop", true, 20, 30}, Case{"delete over the loop", false, 60, 35}}) {
        SCOPED_TRACE(c.name);
        give(0, writeWav(std::string("looped-") + (c.crop ? "crop" : "delete") + ".wav", 1, 16, ramp(100)));
        BZone* z = program->zone(0);
        BLoop& loop = z->loops[0];
        loop.mode = BLoop::kModeUntilEnd;
        // The zone keeps a playing and a working copy of each loop. Both are set here, and both
        // are checked after the undo, since the editor shows one while the voices use the other.
        loop.loopStart = loop.workingStart = 70;
        loop.loopLength = loop.workingLength = 20;
        z->sampleStart = 5;
        z->sampleEnd = -3;
        select(0, c.start, c.length);
        ASSERT_EQ(c.crop ? engine->cropSampleRange(0, 0) : engine->deleteSampleRange(0, 0, false), 0);
        z = program->zone(0);
        ASSERT_EQ(z->loops[0].mode, BLoop::kModeOff) << "the edit took the loop's frames";
        // The narrowed range is taken from the edit instead of being written down here; what
        // matters is that the redo returns to exactly this state.
        const int32_t editedStart = z->sampleStart, editedEnd = z->sampleEnd;

        engine->stepZoneEditHistory(0, 0, -1);
        z = program->zone(0);
        EXPECT_EQ(z->sample->playback.frameCount, 100);
        EXPECT_EQ(z->loops[0].mode, BLoop::kModeUntilEnd);
        EXPECT_EQ(z->loops[0].loopStart, 70);
        EXPECT_EQ(z->loops[0].loopLength, 20);
        EXPECT_EQ(z->loops[0].workingStart, 70);
        EXPECT_EQ(z->loops[0].workingLength, 20);
        EXPECT_EQ(z->sampleStart, 5);
        EXPECT_EQ(z->sampleEnd, -3);
        EXPECT_EQ(z->sampleStartWork, 5) << "the wave editor shows the range that plays";
        EXPECT_EQ(z->sampleEndWork, -3);

        engine->stepZoneEditHistory(0, 0, 1);
        z = program->zone(0);
        EXPECT_EQ(z->loops[0].mode, BLoop::kModeOff);
        EXPECT_EQ(z->sampleStart, editedStart);
        EXPECT_EQ(z->sampleEnd, editedEnd);
        EXPECT_EQ(z->sampleStartWork, editedStart);
        EXPECT_EQ(z->sampleEndWork, editedEnd);
        z->sampleEditHistory.reset();
    }
    EXPECT_TRUE(boxes.empty());
}

// The history goes with its zone: after a zone before it was removed, an
// undo of the zone's crop brought the uncropped file, loops and range back
// to the zone that took its old place, and the cropped zone stayed cropped.
TEST_F(SampleRangeEdits, UndoAfterAnEarlierZoneWasRemovedRestoresItsOwnZone)
{
    const std::vector<double> original = ramp(100);
    give(0, writeWav("first.wav", 1, 16, original));
    give(1, writeWav("second.wav", 1, 16, original));
    ASSERT_EQ(program->addZone(0, nullptr), 2);
    give(2, writeWav("third.wav", 1, 16, original));
    // The paths are noted before the crop and the removal, because both change which file an index
    // leads to.
    const fs::path second = zonePath(1), third = zonePath(2);
    // A start of 7 marks the third zone. If a history step reached the wrong zone, this range
    // would be overwritten along with the file.
    program->zone(2)->sampleStart = program->zone(2)->sampleStartWork = 7;
    select(1, 20, 30);
    ASSERT_EQ(engine->cropSampleRange(0, 1), 0);
    ASSERT_NE(zonePath(1), second);

    // Removing zone 0 moves the others down: the cropped zone goes from 1 to 0 and the third from
    // 2 to 1. The history has to move along with its zone.
    ASSERT_EQ(engine->removeZone(0, 0, false), 0);
    BZone* cropped = program->zone(0);
    ASSERT_NE(cropped->sampleEditHistory, nullptr) << "the cropped zone is zone 0 now";
    engine->stepZoneEditHistory(0, 0, -1);
    EXPECT_EQ(zonePath(0), second) << "the undo brings back the cropped zone's own file";
    EXPECT_EQ(program->zone(0)->sample->playback.frameCount, 100);
    EXPECT_EQ(zonePath(1), third) << "the zone after it keeps its file";
    EXPECT_EQ(program->zone(1)->sampleStart, 7);
    EXPECT_EQ(program->zone(1)->sampleStartWork, 7);
    engine->stepZoneEditHistory(0, 0, 1);
    EXPECT_EQ(program->zone(0)->sample->playback.frameCount, 30) << "and the redo its crop";
    EXPECT_EQ(zonePath(1), third);
    program->zone(0)->sampleEditHistory.reset();
    EXPECT_TRUE(boxes.empty());
}

// Two zones share one pooled object. Removing the offset through zone 0 writes one new file for
// that zone, while zone 1 keeps playing the untouched shared one.
TEST_F(SampleRangeEdits, DcRemovalTreatsASharedSampleOnce)
{
    std::vector<double> offset(44100, 0.25);
    const fs::path shared = writeWav("shared.wav", 1, 16, offset);
    give(0, shared);
    give(1, shared);
    ASSERT_EQ(program->zone(0)->sample, program->zone(1)->sample);
    engine->removeDcOffset(0, 0);
    EXPECT_TRUE(boxes.empty());
    int wavs = 0;
    // The folder also holds the python script, so only files ending in .wav are counted.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        wavs += entry.path().extension() == ".wav";
    EXPECT_EQ(wavs, 2) << "one written copy beside the shared file";
    EXPECT_NE(zonePath(0), shared);
    EXPECT_EQ(zonePath(1), shared);
    // The offset is gone from the copy (its middle is near 0).
    const std::vector<double> treated = readWav(zonePath(0));
    ASSERT_EQ(treated.size(), 44100u);
    // An offset of 0.25 is 8192 in 16 bits; below 800, less than a tenth of it is left. The middle
    // frame is used, well away from both ends of the file.
    EXPECT_LT(std::abs(treated[22050]), 800.0);
}

// An exchange asked to run hot does so only if the group has enough channels for the new file.
// Mono or stereo into two channels is fine, while stereo into one channel falls back to locking
// the slot, seen as one busy display.
TEST_F(SampleRangeEdits, ExchangeRunsHotOnlyForTheGroupsChannelCount)
{
    // `500s` means 500 samples, not seconds, so both files are tiny.
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + (dir / "mono.wav").string() + "' synth 500s sine 300 "
                             "&& sox -n -r 44100 -b 16 -c 2 '" + (dir / "stereo.wav").string() +
                             "' synth 500s sine 300")
                  .exitCode,
              0);
    struct Case {
        const char* file;
        int32_t groupChannels;
        bool locked;
    };
    for (const Case& c : {Case{"mono.wav", 2, false}, Case{"stereo.wav", 1, true}, Case{"stereo.wav", 2, false}}) {
        program->group(0)->channelCount = c.groupChannels;
        manager.busyCalls = 0;
        EXPECT_EQ(engine->exchangeZoneSample(0, 0, diskPath(dir / c.file), 0, true), 0) << c.file;
        EXPECT_EQ(manager.busyCalls, c.locked ? 1 : 0) << c.file << " into " << c.groupChannels;
        EXPECT_EQ(zonePath(), dir / c.file);
    }
    // A file that cannot be read leaves the zone's sample and says so.
    EXPECT_EQ(engine->exchangeZoneSample(0, 0, diskPath(dir / "missing.wav"), 0, false), -1);
    EXPECT_EQ(zonePath(), dir / "stereo.wav");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR: could not exchange sample!\nmissing.wav\n");
    // A zone index of -1 is refused with the same answer as a file that cannot be read.
    EXPECT_EQ(engine->exchangeZoneSample(0, -1, diskPath(dir / "mono.wav"), 0, false), -1);
}

// Swaps a sample while an audio thread runs. The thread may see the old object and then the new
// one, but no locked slot and no state in between, and the old object must stay alive until the
// last voice has let go of it.
TEST_F(SampleRangeEdits, AHotExchangeSwapsAtABlockBoundaryWithoutTheSlotLock)
{
    const fs::path first = writeWav("first.wav", 1, 16, ramp(300));
    const fs::path second = writeWav("second.wav", 1, 16, ramp(700));
    give(0, first);
    program->group(0)->channelCount = 2;
    BSamplePoolItem* old = program->zone(0)->sample;
    const int32_t pooled = samplePool().count();
    // A voice still plays the old sample.
    old->userCount.store(1);
    // The wave editor shows it.
    std::vector<float> shown(4 * 2, 0.0f), again(4 * 2, 0.0f);
    // The same request is sent before and after the exchange. An overview kept for the old sample
    // would give the same columns again.
    BWaveformOverviewRequest view;
    view.address = 0;
    view.zone = 0;
    view.columns = 4;
    view.framesPerColumn = -1;
    view.pairs = shown.data();
    ASSERT_EQ(engine->readWaveformOverview(view), 0);

    enginetest::FakeVoices voices(*engine);
    auto device = std::make_unique<enginetest::AudioDevice>(*engine, &voices);
    // Filled in the audio callback without a lock. It may be read here only once hold() has
    // stopped the thread.
    std::vector<const BSamplePoolItem*> seen; // audio thread only, read after hold()
    // As the real render does, the hook reads nothing of a locked slot.
    device->duringBlock = [&] {
        if (engine->rack().slot(0)->lock.count.load(std::memory_order_acquire) > 0)
            return;
        // Only changes are recorded, so a clean swap leaves two entries however many blocks ran.
        const BSamplePoolItem* now = program->zone(0)->sample;
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
    };
    device->thread().runFreely();
    // Two blocks must have passed before the exchange, so that the old sample is certain to be the
    // first entry.
    device->thread().waitForCalls(2);
    manager.busyCalls = 0;
    ASSERT_EQ(engine->exchangeZoneSample(0, 0, diskPath(second), 0, true), 0);
    // The calls are counted from the moment the exchange returned, and two more blocks make sure
    // the hook has looked at the new sample.
    const int64_t after = device->thread().calls();
    device->thread().waitForCalls(after + 2);
    device->thread().hold();

    BSamplePoolItem* fresh = program->zone(0)->sample;
    ASSERT_NE(fresh, old);
    EXPECT_EQ(fresh->playback.frameCount, 700);
    EXPECT_EQ(zonePath(), second);
    EXPECT_EQ(seen, (std::vector<const BSamplePoolItem*>{old, fresh})) << "the audio thread saw one switch";
    view.pairs = again.data();
    ASSERT_EQ(engine->readWaveformOverview(view), 0);
    EXPECT_NE(again, shown) << "the same view request shows the new sample";
    // The ramp reaches 256 / 1024 = 0.25 at its 256th frame, so this column must be about 0.25.
    // The tolerance is one step of the ramp.
    EXPECT_NEAR(again[1], 256.0 / 1024, 1.0 / 1024) << "the first two peak blocks of the new sample";
    EXPECT_EQ(manager.busyCalls, 0);
    EXPECT_EQ(engine->lockCount(), 0);
    // The fake voices note each call with its slot, so a call naming slot 0 would mean that the
    // exchange had silenced it.
    for (const enginetest::FakeVoices::Call& call : voices.calls())
        EXPECT_NE(call.slot, 0) << call.what << ": the slot's voices were not stopped";
    EXPECT_EQ(fresh->zoneCount(), 1u);
    EXPECT_TRUE(program->zone(0)->isLinked());
    // The old sample waits for its voice: alive, listed by no zone.
    EXPECT_EQ(old->zoneCount(), 0u);
    EXPECT_EQ(nativeText(old->path), first);
    // One more than before, because the old and the new object exist side by side while a voice
    // still uses the old one.
    EXPECT_EQ(samplePool().count(), pooled + 1);
    old->userCount.store(0);
    // Holding the pool and letting it go again makes it drop what is unused; a voice ending does
    // not remove the sample by itself.
    holdSamplePool(true);
    holdSamplePool(false);
    EXPECT_EQ(samplePool().count(), pooled) << "gone once nothing plays it";

    // A locked exchange (stereo into a one-channel group) stops the slot.
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 2 '" + (dir / "stereo.wav").string() + "' synth 500s sine 300")
                  .exitCode,
              0);
    // With one channel in the group the stereo file cannot be swapped in while playing. This time
    // the slot is locked, and the voices must report a call for slot 0.
    program->group(0)->channelCount = 1;
    device->thread().runFreely();
    EXPECT_EQ(engine->exchangeZoneSample(0, 0, diskPath(dir / "stereo.wav"), 0, true), 0);
    device->thread().hold();
    EXPECT_EQ(manager.busyCalls, 1);
    bool stopped = false;
    for (const enginetest::FakeVoices::Call& call : voices.calls())
        stopped = stopped || call.slot == 0;
    EXPECT_TRUE(stopped);
    // The device goes before the job queue is ended, so no block is rendered during the shutdown.
    device.reset();
    engine->jobQueue().endProcessing();
}

TEST_F(SampleRangeEdits, ChoosingASampleAsksInTheZonesFolder)
{
    give(0, writeWav("first.wav", 1, 16, ramp(50)));
    const fs::path other = writeWav("second.wav", 1, 16, ramp(60));
    auto dialogs = std::make_unique<ChoosingDialogs>();
    // The engine takes ownership of the dialogs; this reference lets the test set answers and read
    // the offered path afterwards.
    ChoosingDialogs& asked = *dialogs;
    engine->setEngineDialogs(std::move(dialogs));
    EXPECT_FALSE(engine->chooseZoneSample(0)) << "no current zone";
    program->editor.masterZoneIdx = 0;
    BSamplePoolItem* before = program->zone(0)->sample;
    asked.answer = before->path;
    // Choosing the file the zone already has counts as no change: the answer is false and the same
    // object stays in place.
    EXPECT_FALSE(engine->chooseZoneSample(0));
    EXPECT_EQ(asked.offered, before->path);
    EXPECT_EQ(program->zone(0)->sample, before);
    asked.answer = diskPath(other);
    EXPECT_TRUE(engine->chooseZoneSample(0));
    EXPECT_EQ(zonePath(), other);
    EXPECT_EQ(program->zone(0)->sample->playback.frameCount, 60);
}

// The last argument asks for snapping. Without a grid it has no effect, and with a grid that has
// no slices the call stores nothing at all.
TEST_F(SampleRangeEdits, SelectionSettersSnapToTheNearestSlice)
{
    give(0, writeWav("voice.wav", 1, 16, ramp(2000, 1.0 / 4096)));
    BZone& zone = *program->zone(0);
    engine->setSampleSelectionStart(0, 0, 1000, true);
    EXPECT_EQ(zone.editorState.selectionStart, 1000) << "no grid: the value";
    zone.gridMode = BZone::kGridModeFixed;
    engine->setSampleEditCursor(0, 0, 500, true);
    EXPECT_EQ(zone.editorState.editCursor, 0) << "a grid without slices stores nothing";
    ASSERT_EQ(zone.resizeSliceList(2, 2000), 0);
    zone.sliceList()->entries()[0].position = 900;
    zone.sliceList()->entries()[1].position = 1100;
    // Frame 1000 lies 100 frames from both 900 and 1100, and the earlier slice wins such a tie.
    engine->setSampleSelectionStart(0, 0, 1000, true);
    EXPECT_EQ(zone.editorState.selectionStart, 900) << "equal distance: the first slice";
    // It is the end that snaps, not the length: 900 + 150 = 1050 is closer to 1100 than to 900, so
    // the length becomes 1100 - 900 = 200.
    engine->setSampleSelectionLength(0, 0, 150, true);
    EXPECT_EQ(zone.editorState.selectionLength, 200) << "the end snaps to 1,100";
    engine->setSampleSelectionLength(0, 0, 150, false);
    EXPECT_EQ(zone.editorState.selectionLength, 150);
    engine->setSampleEditCursor(0, 0, 1090, true);
    EXPECT_EQ(zone.editorState.editCursor, 1100);
}

// Uses 32-bit float files, so results can be compared without rounding to integers and a peak
// above 1.0 can be stored. Each row also has a frame outside its selection that must keep its
// value.
TEST_F(SampleRangeEdits, ProcessingChangesOnlyTheSelection)
{
    struct Case {
        const char* name;
        int32_t command;
        std::vector<double> values; // float WAV, mono
        int32_t start, length;
        std::vector<double> expected;
        int32_t kind;
    };
    const double q = 0.5;
    // The fades follow a cube: over 4 frames frame i is scaled by (i / 4)^3 going in, giving 0,
    // 1/64, 1/8, 27/64, and by ((4 - i) / 4)^3 going out. Normalising looks only at the selection,
    // so the 0.9 behind it does not count and 0.5 doubles to 1.0. A peak already above 1.0 is left
    // alone.
    const std::vector<Case> cases = {
        {"fade in", 0, {q, q, q, q, q, q}, 1, 4, {q, 0, q / 64, q / 8, q * 27 / 64, q}, 7},
        {"fade out", 1, {q, q, q, q, q}, 0, 4, {q, q * 27 / 64, q / 8, q / 64, q}, 8},
        {"silence", 2, {q, q, q}, 1, 1, {q, 0, q}, 9},
        {"normalise a peak of 0.5", 3, {0.25, -0.5, 0.125, 0.9}, 0, 3, {0.5, -1.0, 0.25, 0.9}, 10},
        {"normalise a peak of 1.2", 3, {0.25, -1.2, 0.5}, 0, 3, {0.25, -1.2, 0.5}, 10},
        {"reverse 5 frames", 5, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 0, 5, {0.5, 0.4, 0.3, 0.2, 0.1, 0.6}, 12},
    };
    for (const Case& c : cases) {
        give(0, writeWav(std::string("p") + std::to_string(&c - cases.data()) + ".wav", 1, 32, c.values));
        select(0, c.start, c.length);
        EXPECT_EQ(engine->processSampleRange(0, 0, c.command), 0) << c.name;
        const std::vector<double> got = readWav(zonePath());
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(float(got[i]), float(c.expected[i])) << c.name << " frame " << i;
        EXPECT_EQ(program->zone(0)->sampleEditHistory->entries().back().code, c.kind) << c.name;
        program->zone(0)->sampleEditHistory.reset();
    }
    // Stereo: each channel is processed on its own.
    give(0, writeWav("stereo.wav", 2, 32, {0.1, -0.1, 0.2, -0.2, 0.3, -0.3}));
    // The selection counts frames, not single values: 3 frames are all 6 values of the stereo
    // file.
    select(0, 0, 3);
    EXPECT_EQ(engine->processSampleRange(0, 0, 5), 0);
    const std::vector<double> got = readWav(zonePath());
    // The frames change places while left stays left and right stays right. Reversing the
    // interleaved values as one row would have swapped the channels.
    const std::vector<double> want = {0.3, -0.3, 0.2, -0.2, 0.1, -0.1};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_FLOAT_EQ(float(got[i]), float(want[i])) << i;
    EXPECT_TRUE(boxes.empty());
}

// Quitting asks only about instruments marked unsaved, and an edited sample
// lives in a file that is deleted unless the instrument is saved: every
// edit and every step back or forth through them must mark the instrument.
TEST_F(SampleRangeEdits, EditsAndStepsThroughThemMarkTheInstrumentUnsaved)
{
    give(0, writeWav("marked.wav", 1, 16, ramp(100)));
    struct Case {
        const char* name;
        std::function<void()> run;
        bool marks;
    };
    // The order matters: the delete makes the step that the undo takes back, the redo repeats it,
    // and after that no step is left, so the last call changes nothing and must not mark anything.
    const Case cases[] = {
        {"refused without a selection", [&] { select(0, 0, 0); engine->processSampleRange(0, 0, 3); }, false},
        {"normalise", [&] { select(0, 10, 20); engine->processSampleRange(0, 0, 3); }, true},
        {"delete", [&] { select(0, 10, 20); engine->deleteSampleRange(0, 0, false); }, true},
        {"undo", [&] { engine->stepZoneEditHistory(0, 0, -1); }, true},
        {"redo", [&] { engine->stepZoneEditHistory(0, 0, 1); }, true},
        {"redo past the last step", [&] { engine->stepZoneEditHistory(0, 0, 1); }, false},
    };
    for (const Case& c : cases) {
        // Cleared before each step so that a mark can only come from this one. The engine's own
        // question about any instrument must agree with the flag.
        program->unsavedChanges = false;
        c.run();
        EXPECT_EQ(program->unsavedChanges, c.marks) << c.name;
        EXPECT_EQ(engine->isAnyInstrumentModified(-1), c.marks) << c.name;
    }
    EXPECT_TRUE(boxes.empty());
}

// A selection made before an undo can reach past the end of the shorter
// file the undo brings back: the edits work on the frames that are there,
// a selection with none left does nothing (no new file, no step that would
// drop the redo steps), and the step itself cuts the selection down.
TEST_F(SampleRangeEdits, ASelectionPastTheSampleEndEditsOnlyTheFramesThere)
{
    const std::vector<double> stored = asInts16(ramp(100));
    give(0, writeWav("long.wav", 1, 16, ramp(100)));
    select(0, 0, 50);
    ASSERT_EQ(engine->deleteSampleRange(0, 0, false), 0);
    ASSERT_EQ(program->zone(0)->sample->playback.frameCount, 50);
    engine->stepZoneEditHistory(0, 0, -1);
    // Made on the restored 100 frames, where 60 to 100 is valid. The redo then shortens the sample
    // to 50 frames, leaving this selection wholly outside.
    select(0, 60, 40, 90);
    engine->stepZoneEditHistory(0, 0, 1);
    const BZoneEditorState& e = program->zone(0)->editorState;
    EXPECT_EQ(e.selectionStart, 50) << "the redo cut the selection down to the 50 frames";
    EXPECT_EQ(e.selectionLength, 0);
    EXPECT_EQ(e.editCursor, 50);

    // A selection with no frames inside the sample changes nothing.
    const fs::path before = zonePath();
    const size_t steps = program->zone(0)->sampleEditHistory->entries().size();
    for (int32_t command : {0, 3, 5}) {
        // Set anew before every call, as an edit may cut the selection down and the next one would
        // then start from a different state.
        select(0, 60, 40);
        EXPECT_EQ(engine->processSampleRange(0, 0, command), -1) << command;
    }
    select(0, 60, 40);
    EXPECT_EQ(engine->deleteSampleRange(0, 0, false), -1);
    select(0, 60, 40);
    EXPECT_EQ(engine->copySampleRange(0, 0), -1);
    EXPECT_EQ(zonePath(), before);
    // Together with the unchanged path this shows that a refused edit adds no history entry, which
    // would have cut off the redo steps.
    EXPECT_EQ(program->zone(0)->sampleEditHistory->entries().size(), steps);

    // One reaching past the end deletes and records only the frames there.
    select(0, 40, 30);
    ASSERT_EQ(engine->deleteSampleRange(0, 0, false), 0);
    EXPECT_EQ(readWav(zonePath()), std::vector<double>(stored.begin() + 50, stored.begin() + 90));
    // The selection asks for 30 frames from 40, but the sample ends at 50. So 10 frames go, and
    // the history records -10 rather than -30.
    EXPECT_EQ(program->zone(0)->sampleEditHistory->entries().back().change1, -10);

    // A cursor past the end pastes at the end.
    select(0, 0, 5);
    ASSERT_EQ(engine->copySampleRange(0, 0), 0);
    select(0, 0, 0, 500);
    // The sample has 40 frames and the cursor stands at 500, so the five copied frames are
    // appended at 40, where the new selection begins.
    ASSERT_TRUE(engine->pasteSampleAudio(0, 0, false));
    std::vector<double> pasted(stored.begin() + 50, stored.begin() + 90);
    pasted.insert(pasted.end(), stored.begin() + 50, stored.begin() + 55);
    EXPECT_EQ(readWav(zonePath()), pasted);
    EXPECT_EQ(e.selectionStart, 40);
    EXPECT_EQ(e.selectionLength, 5);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
}

TEST_F(SampleRangeEdits, PastingMonoIntoStereoAsksAndFillsBothChannels)
{
    give(1, writeWav("mono.wav", 1, 16, {0.25, 0.5, 0.75}));
    give(0, writeWav("stereo.wav", 2, 16, {0.1, -0.1, 0.2, -0.2}));
    select(1, 1, 2);
    ASSERT_EQ(engine->copySampleRange(0, 1), 0);
    select(0, 0, 0, 1);
    // Only the first question is scripted; the second paste finds the list empty and gets ok.
    answers = {QV::GP::MessageBoxResult::cancel};
    EXPECT_FALSE(engine->pasteSampleAudio(0, 0, false));
    EXPECT_EQ(zonePath(), dir / "stereo.wav");
    ASSERT_EQ(boxes.size(), 1u);
    // rfind() with position 0 matches only at the start of the text, so the rest of the message
    // may change freely.
    EXPECT_EQ(boxes[0].rfind("You are about to paste a mismatching number of channels.", 0), 0u);

    EXPECT_TRUE(engine->pasteSampleAudio(0, 0, false));
    EXPECT_EQ(boxes.size(), 2u);
    // Values pass through floats twice (copy and paste): within one step.
    const std::vector<double> got = readWav(zonePath());
    // Frames 1 and 2 of the mono file, 0.5 and 0.75, go in at frame 1 of the stereo file with the
    // same value in both channels. Its old frame 1 follows after them.
    const std::vector<double> want = asInts16({0.1, -0.1, 0.5, 0.5, 0.75, 0.75, 0.2, -0.2});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1.0) << i;
    const BZoneEditorState& e = program->zone(0)->editorState;
    EXPECT_EQ(e.selectionStart, 1);
    EXPECT_EQ(e.selectionLength, 2);
    EXPECT_EQ(program->zone(0)->sampleEditHistory->entries().back().code, 3);
}

TEST_F(SampleRangeEdits, PastingOverASelectionReplacesIt)
{
    give(1, writeWav("deep.wav", 1, 24, std::vector<double>(500, 0.5), 48000));
    give(0, writeWav("voice.wav", 1, 16, ramp(3000, 1.0 / 8192)));
    select(1, 0, 500);
    ASSERT_EQ(engine->copySampleRange(0, 1), 0);
    // The cursor at 2500 is set apart from the selection on purpose: as long as there is a
    // selection, the paste goes to its start.
    select(0, 1000, 1000, 2500);
    EXPECT_TRUE(engine->pasteSampleAudio(0, 0, false));
    ASSERT_EQ(boxes.size(), 1u) << "only the bit depth is asked about";
    EXPECT_EQ(boxes[0].rfind("You are about to paste a mismatching bit depth.", 0), 0u);
    const BZone& zone = *program->zone(0);
    // 3000 frames less the 1000 selected plus the 500 pasted make 2500.
    EXPECT_EQ(zone.sample->playback.frameCount, 2500);
    EXPECT_EQ(zone.editorState.editCursor, 1000);
    EXPECT_EQ(zone.editorState.selectionLength, 500);
    const std::vector<double> got = readWav(zonePath());
    ASSERT_EQ(got.size(), 2500u);
    EXPECT_EQ(got[999], double(int(1000.0 / 8192 * 32768)));
    EXPECT_EQ(got[1000], 16384.0);
    // The first frame after the replaced range was frame 2000 and holds 2001 / 8192. It now
    // follows the 500 pasted frames, at 1500.
    EXPECT_EQ(got[1500], double(int(2001.0 / 8192 * 32768)));

    // Without a selection the audio goes in at the cursor, nothing removed.
    select(0, 0, 0, 10);
    EXPECT_TRUE(engine->pasteSampleAudio(0, 0, false));
    EXPECT_EQ(program->zone(0)->sample->playback.frameCount, 3000);
    EXPECT_EQ(readWav(zonePath())[10], 16384.0);
}

TEST_F(SampleRangeEdits, DuplicateInsertsTheCopyAfterTheSelection)
{
    give(0, writeWav("voice.wav", 1, 16, {0.125, 0.25, 0.375, 0.5}));
    select(0, 1, 2);
    // Success is 1 here and not 0 as for the delete and the crop, so callers must not test for
    // zero.
    EXPECT_EQ(engine->duplicateSampleRange(0, 0), 1);
    EXPECT_EQ(readWav(zonePath()), asInts16({0.125, 0.25, 0.375, 0.25, 0.375, 0.5}));
    const BZoneEditorState& e = program->zone(0)->editorState;
    // The copy is selected, not the original: it begins at 1 + 2 = 3. Duplicating again would
    // therefore append a further repeat.
    EXPECT_EQ(e.selectionStart, 3);
    EXPECT_EQ(e.selectionLength, 2);
    EXPECT_EQ(program->zone(0)->sampleEditHistory->entries().back().code, 4);
}

TEST_F(SampleRangeEdits, DuplicatedAudioKeepsEveryValueOfItsBitDepth)
{
    // Odd values and both ends of the range: a copy that scaled by one step
    // less than the reader divides by moved most of them by one.
    for (const int bits : {16, 24}) {
        const double full = bits == 16 ? 32768.0 : 8388608.0;
        // Both limits and small values of either sign are included, because rounding errors and
        // clipping show up there first.
        const std::vector<double> ints = {22093, -20172, 12345, -1, 1, -full, full - 1, 7};
        std::vector<double> values;
        for (double v : ints)
            values.push_back(v / full);
        // Dividing by a power of two is exact in a double, so the file holds precisely these
        // integers and the comparison below needs no tolerance.
        give(0, writeWav("deep" + std::to_string(bits) + ".wav", 1, bits, values));
        select(0, 0, int32_t(ints.size()));
        ASSERT_EQ(engine->duplicateSampleRange(0, 0), 1) << bits;
        std::vector<double> want = ints;
        want.insert(want.end(), ints.begin(), ints.end());
        EXPECT_EQ(readWav(zonePath()), want) << bits << "-bit";
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SampleRangeEdits, AnEditThatCannotBeginKeepsTheSelectionAndSaysSo)
{
    // A compressed sample needs an editable copy first; the user declines it.
    const fs::path wav = writeWav("source.wav", 1, 16, ramp(600, 1.0 / 1024));
    {
        // Exports the WAV file as a compressed .qcw for the zone. The block ends the life of this
        // sample object before the file is opened through the engine.
        BSample source(diskPath(wav), BSample::kKindWav);
        ASSERT_EQ(source.load(), 0);
        ASSERT_TRUE(source.exportToFile(diskPath(dir / "loop.qcw"), true, false));
    }
    give(0, dir / "loop.qcw");
    give(1, wav);
    select(1, 0, 10);
    ASSERT_EQ(engine->copySampleRange(0, 1), 0);
    select(0, 100, 50, 120);
    // Any box holding this text is cancelled, here the question about making an editable copy.
    // Other boxes still get ok.
    refuse = "can not be edited directly";
    // The answer is true although nothing was pasted, so the failure has to be read from the
    // message and from the unchanged zone.
    EXPECT_TRUE(engine->pasteSampleAudio(0, 0, false));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Could not perform editing. Write protected?");
    const BZoneEditorState& e = program->zone(0)->editorState;
    EXPECT_EQ(e.selectionStart, 100);
    EXPECT_EQ(e.selectionLength, 50);
    EXPECT_EQ(e.editCursor, 120);
    EXPECT_EQ(zonePath(), dir / "loop.qcw");
    // Each wait cursor was followed by an arrow, also on the way out through the failure.
    EXPECT_EQ(manager.waits, manager.arrows);
}

// A duplicate copies the selection and pastes the copy after it: when the
// edited file cannot be written beside the sample (a folder the user may not
// write; root writes anywhere, so the duplicate runs in a child process as
// another user), the selection the user made stays, not the cleared one the
// paste began from.
TEST_F(SampleRangeEdits, ADuplicateThatFailsKeepsTheSelection)
{
    const fs::path wav = writeWav("voice.wav", 1, 16, ramp(600));
    give(0, wav);
    select(0, 100, 50, 120);
    for (fs::path p = dir.path(); p != p.root_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The parent folders were opened for reading and entering so the other user can reach the
    // sample. Only writing to the folder itself is taken away, which makes creating the edited
    // file fail.
    fs::permissions(dir.path(), fs::perms::others_write, fs::perm_options::remove);
    // Returns its verdict as a bool, since an expectation that fails in a child process would not
    // be counted in the parent. The details go to stderr for the same reason.
    const auto check = [&] {
        engine->duplicateSampleRange(0, 0);
        const BZoneEditorState& e = program->zone(0)->editorState;
        const bool told = !boxes.empty() && boxes.back() == "Could not perform editing. Write protected?";
        const bool kept = e.selectionStart == 100 && e.selectionLength == 50 && e.editCursor == 120;
        if (!told || !kept)
            std::fprintf(stderr, "boxes %zu, selection %d %d, cursor %d\n", boxes.size(), e.selectionStart,
                         e.selectionLength, e.editCursor);
        return told && kept && zonePath() == wav;
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
}

} // namespace

namespace {

TEST_F(SampleRangeEdits, GroupPastesAddGroupsWithOrWithoutTheirZones)
{
    give(0, writeWav("a.wav", 1, 16, ramp(100)));
    give(1, writeWav("b.wav", 1, 16, ramp(80)));
    program->group(0)->name = "drums";
    engine->copyGroupsToClipboard(0);
    // The flag decides whether the zones come along: pasting with them raises 2 zones to 4, and
    // the next paste without them adds only a group.
    EXPECT_EQ(engine->pasteGroups(0, true), 0);
    ASSERT_EQ(program->groupCount(), 2);
    EXPECT_EQ(program->group(1)->name, "drums");
    EXPECT_EQ(program->zoneCount(), 4);
    EXPECT_EQ(engine->pasteGroups(0, false), 0);
    ASSERT_EQ(program->groupCount(), 3);
    EXPECT_EQ(program->group(2)->name, "drums");
    EXPECT_EQ(program->zoneCount(), 4) << "the settings without zones";
    EXPECT_EQ(engine->rack().slot(0)->lock.count.load(), 0);

    // A record that cannot be read leaves no group behind; the others paste.
    std::vector<uint8_t> entry;
    ASSERT_TRUE(engineClipboard().get(BEngineClipboard::kGroupsEntry, entry));
    std::vector<std::vector<uint8_t>> records;
    ASSERT_TRUE(unpackGroupClipRecords(entry.data(), entry.size(), records));
    ASSERT_EQ(records.size(), 1u);
    std::vector<uint8_t> damaged = records[0];
    damaged.resize(damaged.size() / 2);
    // The intact record comes first and the damaged one second, so the paste has already added a
    // group when it meets the error. Only the group of the damaged record may be taken back.
    ASSERT_TRUE(engineClipboard().put(BEngineClipboard::kGroupsEntry, packGroupClipRecords({records[0], damaged})));
    const int32_t code = engine->pasteGroups(0, true);
    // Neither success nor 4, the answer for an entry that cannot be used at all. The intact record
    // still adds one group and two zones, which makes 4 and 6.
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 4);
    EXPECT_EQ(program->groupCount(), 4);
    EXPECT_EQ(program->zoneCount(), 6);
}

TEST_F(SampleRangeEdits, DamagedClipboardDataAnswersFourAndChangesNothing)
{
    give(0, writeWav("a.wav", 1, 16, ramp(100)));
    engine->copyGroupsToClipboard(0);
    std::vector<uint8_t> entry;
    ASSERT_TRUE(engineClipboard().get(BEngineClipboard::kGroupsEntry, entry));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> tooMany = entry;
    // Raises the count at the start of the entry far above what its bytes can hold; the reader
    // must check it against the size before it unpacks records.
    tooMany[0] = 0xFF;
    std::vector<uint8_t> longRecord = entry;
    // Makes the first record claim more bytes than the entry has, while the count stays right.
    longRecord[16] = 0xFF;
    longRecord[17] = 0xFF;
    const Case cases[] = {
        {"short header", std::vector<uint8_t>(entry.begin(), entry.begin() + 10)},
        {"a count the bytes cannot hold", tooMany},
        {"a record past the end", longRecord},
        {"no records", packGroupClipRecords({})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engineClipboard().put(BEngineClipboard::kGroupsEntry, c.bytes));
        EXPECT_EQ(engine->pasteGroups(0, true), 4) << c.name;
        EXPECT_EQ(program->groupCount(), 1) << c.name;
    }
    ASSERT_TRUE(engineClipboard().put(BEngineClipboard::kZonesEntry, {}));
    EXPECT_EQ(engine->pasteZonesIntoGroup(0, 0), 4);
    // Begins like a WAV file but ends inside the header. The paste must answer false and leave the
    // zone with its own file.
    ASSERT_TRUE(engineClipboard().put(BEngineClipboard::kSampleEntry, {'R', 'I', 'F', 'F', 1, 2}));
    select(0, 0, 0, 5);
    EXPECT_FALSE(engine->pasteSampleAudio(0, 0, false));
    EXPECT_EQ(zonePath(), dir / "a.wav");
}

TEST_F(SampleRangeEdits, ZonePastesJoinTheGroup)
{
    give(0, writeWav("a.wav", 1, 16, ramp(100)));
    give(1, writeWav("b.wav", 1, 16, ramp(80)));
    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    program->group(1)->sourceMode.type = BParSrcMode::kSliceMachine;
    // The zone copy takes selected zones only, so the clipboard holds just zone 1 and its file
    // b.wav.
    program->zone(0)->editorState.selected = false;
    program->zone(1)->editorState.selected = true;
    engine->copyZonesToClipboard(0, 0);
    EXPECT_EQ(engine->pasteZonesIntoGroup(0, 1), 0);
    ASSERT_EQ(program->zoneCount(), 3);
    EXPECT_EQ(program->zone(2)->groupIndex, 1);
    EXPECT_EQ(nativeText(program->zone(2)->sample->path), dir / "b.wav");
    // The grid comes from the target group's source mode, set above to the slice machine, and not
    // from the copied zone.
    EXPECT_EQ(program->zone(2)->gridMode, BZone::kGridModeFixed) << "a beat-machine group grids its new zones";
    EXPECT_EQ(program->zone(0)->groupIndex, 0);
}

// A zone's envelope is driven by a zone-envelope source of its group. Pasted
// into a group whose source in that slot drives another parameter, the
// envelope would move that parameter: it is dropped there, and kept where
// the source matches.
TEST_F(SampleRangeEdits, PastedZonesKeepOnlyTheEnvelopesTheirNewGroupDrivesAsCopied)
{
    // An envelope's destination is stored by name, as the program does.
    const ParameterNamesScope names;
    give(0, writeWav("a.wav", 1, 16, ramp(100)));
    give(1, writeWav("b.wav", 1, 16, ramp(80)));
    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    // Each group now has one zone, and each zone gets an envelope for a different parameter.
    ASSERT_EQ(engine->moveZoneToGroup(0, 1, 1), 0);
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0); // volume, in group 0
    ASSERT_EQ(engine->addZoneEnvelope(0, 1, 1), 0); // pan, in group 1
    ASSERT_TRUE(engine->zoneHasEnvelope(0, 0, 0));
    ASSERT_TRUE(engine->zoneHasEnvelope(0, 1, 0));
    const int32_t source = engine->zoneEnvelopeModulator(0, 0, 0);
    ASSERT_GE(source, 0);
    // Needed for the check to mean anything: if the slots differed, the envelope would be dropped
    // for lack of a source. With equal slots the paste has to compare what the sources drive.
    ASSERT_EQ(engine->zoneEnvelopeModulator(0, 1, 0), source) << "both groups drive their envelope from one slot";

    program->zone(0)->editorState.selected = true;
    program->zone(1)->editorState.selected = false;
    engine->copyZonesToClipboard(0, 0);
    EXPECT_EQ(engine->pasteZonesIntoGroup(0, 1), 0);
    ASSERT_EQ(program->zoneCount(), 3);
    EXPECT_EQ(program->zone(2)->groupIndex, 1);
    EXPECT_FALSE(engine->zoneHasEnvelope(0, 2, 0)) << "the volume envelope is not handed to group 1's pan source";
    EXPECT_TRUE(engine->zoneHasEnvelope(0, 1, 0)) << "group 1's own envelope stays";

    // The same clipboard goes back to the group it came from, which shows that the envelope was in
    // the copied data and was dropped only for group 1.
    EXPECT_EQ(engine->pasteZonesIntoGroup(0, 0), 0);
    ASSERT_EQ(program->zoneCount(), 4);
    EXPECT_EQ(program->zone(3)->groupIndex, 0);
    EXPECT_TRUE(engine->zoneHasEnvelope(0, 3, 0)) << "the source it was made for drives it";
    EXPECT_EQ(engine->zoneEnvelopeModulator(0, 3, 0), source);
}

} // namespace

// A zone pasted after a cut finds its sample still in the pool when another
// zone keeps it there, with the audio let go when that zone is purged: it
// loads the audio, as the zones of a loaded instrument do, instead of staying
// unloaded (drawn as missing) until a note asks for it.
TEST_F(SampleRangeEdits, ZonesPastedAfterACutLoadTheirSample)
{
    const fs::path shared = writeWav("b.wav", 1, 16, ramp(80));
    give(0, shared);
    give(1, shared);
    // Zone 0 is not selected in any round and so stays in place, which keeps this reference valid.
    // Being purged, it holds the sample in the pool without needing its audio.
    BZone& purged = *program->zone(0);
    purged.purged = true;
    purged.purgedShared = true;
    const bool background = gPreferences.loadSamplesInBackground;
    // The audio must be loaded when the paste returns, as it is checked right away. The preference
    // is global, so its old value is put back at the end.
    gPreferences.loadSamplesInBackground = false;
    for (const bool groups : {false, true}) {
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            program->zone(z)->editorState.selected = z != 0;
        if (groups)
            engine->copyGroupsToClipboard(0);
        else
            engine->copyZonesToClipboard(0, 0);
        // The map's cut: a copy, then the selected zones go.
        engine->removeSelectedZones(0);
        ASSERT_EQ(program->zoneCount(), 1) << groups;
        // The precondition of the case: the sample is still pooled but without audio, so merely
        // finding the object there is not enough.
        ASSERT_FALSE(purged.sample->audioInMemory()) << "only the purged zone plays it now";
        EXPECT_EQ(groups ? engine->pasteGroups(0, true) : engine->pasteZonesIntoGroup(0, 0), 0) << groups;
        // Pasted zones are added at the end. The next round selects this one and cuts it again, so
        // every round starts its paste with one zone.
        const BZone* pasted = program->zone(program->zoneCount() - 1);
        ASSERT_NE(pasted->sample, nullptr);
        EXPECT_EQ(pasted->sample, purged.sample);
        EXPECT_TRUE(pasted->sample->audioInMemory()) << (groups ? "group paste" : "zone paste");
    }
    gPreferences.loadSamplesInBackground = background;
}

// A morph layer holds no two zones over the same keys and velocities and
// belongs to one instrument. A duplicate, a copy pasted back, or a copy
// pasted into another instrument (whose layer of the same id is another
// layer) belongs to no layer; zones cut and pasted back stay in theirs.
TEST_F(SampleRangeEdits, PastedZonesJoinAMorphLayerOnlyWhenTheyComeBackFromACut)
{
    const fs::path a = writeWav("a.wav", 1, 16, ramp(100));
    const fs::path b = writeWav("b.wav", 1, 16, ramp(80));
    BProgram* other = engine->rack().createInstrument(1);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(other->addZone(0, nullptr), 0);
    // The second instrument gets a layer of its own with index 0, the same index as the first
    // one's. A pasted zone that kept its number would silently land in this unrelated layer.
    other->zone(0)->lowKey = 60;
    other->zone(0)->highKey = 127;
    other->zone(0)->editorState.selected = true;
    std::string message;
    ASSERT_EQ(engine->createMorphLayer(1, "there", MorphLayerSettings{}, message), 0) << message;
    ASSERT_EQ(other->zone(0)->morphGroupIdx, 0);

    struct Case {
        const char* name;
        bool cut, groups;
        int32_t into;
        // -1 means that the zone is in no layer. In this table only a cut pasted back into the
        // same instrument keeps layer 0.
        int32_t layer; // of the pasted zone
    };
    const Case cases[] = {
        {"duplicate", false, false, 0, -1},
        {"cut and paste", true, false, 0, 0},
        {"group duplicate", false, true, 0, -1},
        {"into another instrument", false, false, 1, -1},
        {"cut into another instrument", true, false, 1, -1},
        {"groups into another instrument", false, true, 1, -1},
    };
    for (const Case& c : cases) {
        // Every case starts from a newly built instrument, while the second one keeps collecting
        // the zones pasted into it by the last three cases.
        program->reset();
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0) << c.name;
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 1);
        give(0, a);
        give(1, b);
        // The two zones share the keys as 0 to 59 and 60 to 127, so they do not overlap and may
        // form one layer.
        program->zone(0)->highKey = 59;
        program->zone(1)->lowKey = 60;
        for (int32_t z = 0; z < 2; ++z)
            program->zone(z)->editorState.selected = true;
        ASSERT_EQ(engine->createMorphLayer(0, "here", MorphLayerSettings{}, message), 0) << c.name << message;
        ASSERT_EQ(program->zone(0)->morphGroupIdx, 0) << c.name;
        // Both were selected to create the layer; now only zone 0 is, so a zone copy or cut takes
        // that one alone. A group copy takes both.
        program->zone(1)->editorState.selected = false;
        if (c.groups)
            engine->copyGroupsToClipboard(0);
        else
            engine->copyZonesToClipboard(0, 0);
        if (c.cut)
            engine->removeSelectedZones(0);
        BProgram* target = c.into == 0 ? program : other;
        const int32_t before = target->zoneCount();
        EXPECT_EQ(c.groups ? engine->pasteGroups(c.into, true) : engine->pasteZonesIntoGroup(c.into, 0), 0) << c.name;
        ASSERT_GT(target->zoneCount(), before) << c.name;
        int32_t pastedLow = -1;
        for (int32_t z = before; z < target->zoneCount(); ++z)
            if (target->zone(z)->lowKey == 0) {
                // The copy of zone 0 is known by its low key 0, as the other zones here start at
                // 60. Only zones from `before` on are looked at, so an original is not mistaken
                // for it.
                pastedLow = z;
                EXPECT_EQ(target->zone(z)->morphGroupIdx, c.layer) << c.name;
            }
        EXPECT_GE(pastedLow, 0) << c.name;
        // After a cut, zone 0 is the former zone 1, which moved down. It too must still be in
        // layer 0.
        EXPECT_EQ(program->zone(0)->morphGroupIdx, 0) << c.name << ": the zone left in place keeps its layer";
        EXPECT_EQ(other->zone(0)->morphGroupIdx, 0) << c.name;
        // The layer's own zones still make a valid layer: a new layer from
        // the copy is not refused as taken.
        if (c.layer < 0) {
            for (int32_t z = 0; z < target->zoneCount(); ++z)
                target->zone(z)->editorState.selected = z == pastedLow;
            // Only the pasted zone is selected. A number left over from the old layer would make
            // it count as taken, and the creation would fail.
            EXPECT_EQ(engine->createMorphLayer(c.into, std::string("new ") + c.name, MorphLayerSettings{}, message), 0)
                << c.name << ": " << message;
        }
    }
}

namespace {

// Reversing the whole sample only moves values: the written file holds the
// source's values in reverse order whatever the format (sox is the
// reference; no dither in its conversions to 16 bits for the comparison).
TEST_F(SampleRangeEdits, ReversingKeepsEveryValueOfTheSamplesFormat)
{
    struct Case {
        const char* name;
        const char* file;
        const char* options;
    };
    // The formats differ in byte order, sign and sample size, so code that reverses bytes, or
    // assumes 16-bit samples, fails in at least one of them.
    const Case cases[] = {
        {"big-endian 16-bit", "aif16.aif", "-b 16"},
        {"big-endian signed 8-bit", "aif8.aif", "-b 8"},
        {"unsigned 8-bit", "u8.wav", "-b 8 -e unsigned"},
        {"24-bit", "s24.wav", "-b 24"},
        {"32-bit float", "f32.wav", "-b 32 -e float"},
    };
    // The option -D switches dither off; otherwise sox could add noise that differs between the
    // two files compared.
    auto sox = [&](const fs::path& from, const std::string& options, const fs::path& to) {
        EXPECT_EQ(zt::runCommand("sox -D '" + from.string() + "' " + options + " '" + to.string() + "'").exitCode, 0);
    };
    // Steps of 1 / 128 are whole numbers even in 8 bits, so no conversion in the table loses
    // anything and all 64 values stay distinct.
    const fs::path source = writeWav("source.wav", 1, 16, ramp(64, 1.0 / 128));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path converted = dir / c.file;
        sox(source, c.options, converted);
        give(0, converted);
        select(0, 0, 64);
        ASSERT_EQ(engine->processSampleRange(0, 0, 5), 0);
        const fs::path got = dir / (std::string("got-") + c.file + ".wav");
        const fs::path want = dir / (std::string("want-") + c.file + ".wav");
        // Both sides are brought to 16-bit WAV because readWav() cannot read AIFF or 8-bit data.
        // The expected file is then reversed by sox, so the engine is not compared with itself.
        sox(zonePath(), "-b 16 -e signed", got);
        sox(converted, "-b 16 -e signed", want);
        EXPECT_EQ(zt::runCommand("sox '" + want.string() + "' '" + (dir / "r.wav").string() + "' reverse").exitCode, 0);
        EXPECT_EQ(readWav(got), readWav(dir / "r.wav"));
        program->zone(0)->sampleEditHistory.reset();
    }
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
}

} // namespace
