// The sample preview's GUI side: the browser's file preview (a sliced loop
// with a tempo fitted to whole beats of the multi's tempo), the wave
// editor's audition of a zone's sample, the stop, and the hand-over to the
// audio thread's preview voice. Files are packed by python3.
#include "engine/edit/sample_preview.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/tests/slice_file_fixtures.h"
#include "engine/voices/voice.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// In these rows the fit keeps, halves or doubles the loop's beats once, then picks the speed at
// which the loop lasts that many beats. At 400 bpm the ratio is 240 / 400 = 0.6, so 8 beats become
// 16; those last 16 * 60 / 400 = 2.4 s, and the 2 s loop must play at 2 / 2.4.
TEST(PreviewLoopFit, FitsTheLoopToWholeBeatsOfTheEngineTempo)
{
    // Eight beats in 2 s: the loop's own tempo is 240 bpm.
    struct Case {
        double lengthMs;
        int32_t beats;
        double loopTempo, engineTempo;
        // Beats the loop fills at the engine tempo. The row without a tempo expects 0, which is
        // why the duration check further down asks for more than 0 beats.
        int32_t fittedBeats;
        double speed;
    };
    // Two rows worked out: at 0.05 bpm the tempo 120 is used instead, one beat lasts 0.5 s and 2 s
    // of audio need speed 4. At 30 bpm the single halving gives 4 beats, which last 8 s, so the
    // speed is 2 / 8 = 0.25.
    const Case cases[] = {
        {2000.0, 8, 240.0, 120.0, 4, 1.0},        // ratio 2: halved
        {2000.0, 8, 0.0, 120.0, 4, 1.0},          // the loop's tempo from its beats and length
        {2000.0, 8, 240.0, 400.0, 16, 2.0 / 2.4}, // ratio 0.6: doubled
        {2000.0, 8, 240.0, 240.0, 8, 1.0},        // ratio 1: kept
        {2000.0, 8, 240.0, 0.05, 1, 4.0},         // below 0.1 bpm: computed with 120
        {2000.0, 8, 240.0, 0.0, 0, 4.0},          // no tempo: no whole beats
        {2000.0, 8, 240.0, 30.0, 4, 0.25},       // ratio 8: halved once
    };
    for (const Case& c : cases) {
        const BPreviewLoopFit fit = fitPreviewLoop(c.lengthMs, c.beats, c.loopTempo, c.engineTempo);
        EXPECT_EQ(fit.beats, c.fittedBeats) << c.engineTempo;
        EXPECT_NEAR(fit.speed, c.speed, 1e-9) << c.engineTempo;
        // At that speed the loop lasts exactly the whole beats.
        if (c.engineTempo >= 0.1 && fit.beats > 0) {
            // Ties both results together independently of the table: at 400 bpm, 2 / (2 / 2.4) and
            // 16 * 60 / 400 are both 2.4 s. Tempos below 0.1 are left out because the fit does not
            // use c.engineTempo there.
            EXPECT_NEAR(c.lengthMs * 0.001 / fit.speed, fit.beats * 60.0 / c.engineTempo, 1e-9);
        }
    }
}

// Runs the preview without an audio device: the tests call updatePreview() and freeVoice()
// themselves, so each step of the request's state can be checked between the calls. The instrument
// in slot 0 has one group and one zone, which starts without a sample.
class SamplePreview : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        // The base class comes first because everything below works on its engine; the sample
        // services must be in place before a test acquires a sample.
        OneEngineTest::SetUp();
        installSampleServices();
        engine->setSampleRate(48000.0);
        // A preview needs a voice from this pool once updatePreview() takes the request. The tests
        // that build their own engine repeat this setup for the same reason.
        ASSERT_TRUE(engine->resizeVoicePool(96));
        ASSERT_TRUE(engine->resizeBlockBufferRing(8));
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        // 4,000 frames; and two seconds holding eight beats (240 bpm) in four
        // slices.
        slicetest::runPython(dir.path(), "wav('plain.wav', 1, 44100, 16, 8000, [])\n"
                                         "wav('loop.wav', 1, 44100, 16, 176400, "
                                         "[acid(8), strc([0, 22050, 44100, 66150])])\n");
    }
    void TearDown() override
    {
        // Voices the tests left are freed before the preview's sample goes.
        while (BVoice* v = engine->voicePool.inUseHead())
            engine->freeVoice(*v);
        // With the voices gone, the stop can drop the sample at once; then the zones let go of
        // theirs. Both happen before the sample services are taken out and the base class
        // finishes.
        engine->stopSamplePreview();
        // Null when a test removed the instrument or replaced the engine that owned it, as both
        // destroy the object.
        if (program)
            program->reset();
        installSampleServices(false);
        OneEngineTest::TearDown();
    }
    // The run state is atomic because the GUI side and the audio side both change it; the tests
    // compare it with the BPreviewRequest constants.
    int32_t state() const { return engine->previewRunState.load(); }
    // The zone plays `name` held in memory.
    BZone& zoneWith(const char* name, int32_t preload = 0)
    {
        BZone& zone = *program->zone(0);
        // A preload of 0 holds the whole file in memory. A test that needs a streamed sample
        // passes a size, such as 8192.
        PlaybackState request(preload, 0);
        int32_t error = 0;
        // The sample comes through the pool, so the zone and a later audition can share one
        // object. A failed load is reported by the expectations here, though the zone is still
        // returned.
        EXPECT_TRUE(samplePool().acquireSample(zone, diskPath(dir / name), &request, false, nullptr, error, nullptr));
        EXPECT_NE(zone.sample, nullptr);
        return zone;
    }
    // The audio thread takes the request; then its voice ends.
    BVoice* startVoice()
    {
        // Stands in for the audio thread's tick, which turns a waiting request into a voice. The
        // pool holds no other voice in these tests, so its head is the preview's voice, or null
        // when nothing started.
        engine->updatePreview();
        return engine->voicePool.inUseHead();
    }

    zt::TempDir dir;
    // Owned by the engine's rack. A test that removes the instrument must set this to null, or
    // TearDown() would call a destroyed object.
    BProgram* program = nullptr;
};

// Follows one request through its whole life: start, playing, stop, finished, and on to the next
// file. Finished counts as free although the sample is still held, and the next previewFile() is
// what replaces it.
TEST_F(SamplePreview, APlainFileStartsNowAndEndsFinishedForTheNextPreview)
{
    EXPECT_TRUE(engine->isPreviewFree());
    engine->previewFile(diskPath(dir / "plain.wav"));
    ASSERT_EQ(state(), BPreviewRequest::kStartNow);
    ASSERT_NE(engine->previewZone.sample, nullptr);
    EXPECT_EQ(nativeText(engine->previewZone.sample->path), (dir / "plain.wav").string());
    EXPECT_TRUE(engine->previewZone.sample->isStreamed()) << "an ordinary file streams from disk";
    EXPECT_EQ(engine->previewZone.rootKey, 60);
    EXPECT_FALSE(engine->isPreviewFree());
    // The first request has not been taken yet, so the preview is busy already before a voice
    // exists. The second file must not replace the sample that the waiting request is about to
    // play.
    engine->previewFile(diskPath(dir / "loop.wav"));
    EXPECT_EQ(nativeText(engine->previewZone.sample->path), (dir / "plain.wav").string()) << "busy: ignored";

    BVoice* v = startVoice();
    ASSERT_EQ(state(), BPreviewRequest::kPlaying);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isPreview, 1);
    EXPECT_EQ(v->sample, engine->previewZone.sample);
    // The plain file plays to its last frame, 4000, and without a slice player, hence the null
    // source mode below.
    EXPECT_EQ(v->endFrame, 4000);
    EXPECT_EQ(v->sourceModeCopy, nullptr);

    // Stopping a playing preview asks the audio thread to fade it.
    engine->stopSamplePreview();
    EXPECT_EQ(state(), BPreviewRequest::kStop);
    // The stop only leaves a request; it takes this tick to put the voice into its fade. The state
    // turns to finished when the voice is freed, not when the fade begins.
    engine->updatePreview();
    EXPECT_EQ(v->fadeState, BVoice::kFadingOut);
    engine->freeVoice(*v);
    EXPECT_EQ(state(), BPreviewRequest::kFinished);
    EXPECT_TRUE(engine->isPreviewFree());
    EXPECT_NE(engine->previewZone.sample, nullptr) << "a finished preview keeps its sample";

    // The next preview releases the finished one's sample first.
    engine->previewFile(diskPath(dir / "loop.wav"));
    EXPECT_EQ(state(), BPreviewRequest::kStartOnBeat);
    EXPECT_EQ(nativeText(engine->previewZone.sample->path), (dir / "loop.wav").string());
}

// Quitting while the browser's preview plays, or while its start still
// waits for a block: the stop ends the voice and lets the sample go.
TEST_F(SamplePreview, AFileThatCannotBePlayedAnswersWhyAndLeavesThePreviewIdle)
{
    // A WAV cut short inside its format chunk, and one of noise bytes.
    std::string header;
    {
        std::ifstream in(dir / "plain.wav", std::ios::binary);
        header.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A RIFF header takes 12 bytes and the chunk header 8, so 30 bytes end 10 bytes into the
    // format data. The parser meets a valid beginning and then runs out of file.
    std::ofstream(dir / "cut.wav", std::ios::binary) << header.substr(0, 30);
    std::ofstream(dir / "noise.wav", std::ios::binary) << std::string(4096, '\x5a');
    // Only the absent file may answer kMissing. The two damaged ones exist, so they need a
    // different error that the caller can tell from a wrong path.
    const struct {
        const char* name;
        bool missing;
    } cases[] = {{"cut.wav", false}, {"noise.wav", false}, {"gone.wav", true}};
    for (const auto& c : cases) {
        const int32_t error = engine->previewFile(diskPath(dir / c.name));
        EXPECT_NE(error, BSamplePool::kLoaded) << c.name;
        EXPECT_EQ(error == BSamplePool::kMissing, c.missing) << c.name;
        // A failed load must return to idle with no sample held. A state left at busy would block
        // every later preview, which the good file after the loop confirms.
        EXPECT_EQ(state(), BPreviewRequest::kIdle) << c.name;
        EXPECT_EQ(engine->previewZone.sample, nullptr) << c.name;
    }
    EXPECT_EQ(engine->previewFile(diskPath(dir / "plain.wav")), BSamplePool::kLoaded);
    EXPECT_EQ(state(), BPreviewRequest::kStartNow);
}

TEST_F(SamplePreview, StoppingTheEngineLetsThePreviewsSampleGo)
{
    // Assigning a new engine destroys the old one together with its rack and this instrument, so
    // the pointer is cleared before that happens.
    program = nullptr; // it goes with the fixture's engine
    // The two rounds differ in who holds the sample at the stop: a voice that is playing it, or
    // only the request that no tick has taken yet.
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "waiting to start");
        engine = std::make_unique<BEngine>();
        engine->setSampleRate(48000.0);
        ASSERT_TRUE(engine->resizeVoicePool(96));
        ASSERT_TRUE(engine->resizeBlockBufferRing(8));
        engine->previewFile(diskPath(dir / "plain.wav"));
        ASSERT_NE(engine->previewZone.sample, nullptr);
        if (playing) {
            ASSERT_NE(startVoice(), nullptr);
            ASSERT_EQ(state(), BPreviewRequest::kPlaying);
        }
        // The pool counts exactly the preview's sample, so the 0 after the stop proves that this
        // one was released.
        ASSERT_EQ(samplePool().count(), 1);

        engine->stop(false);
        EXPECT_EQ(engine->voicePool.inUseHead(), nullptr) << "no voice plays on";
        EXPECT_EQ(engine->previewZone.sample, nullptr);
        EXPECT_EQ(engine->auditionVoiceFreed, 0);
        EXPECT_EQ(state(), BPreviewRequest::kIdle);
        EXPECT_EQ(samplePool().count(), 0) << "no sample is held";
    }
}

TEST_F(SamplePreview, ASlicedLoopIsFittedToTheTempoAndPlaysThroughTheBeatMachine)
{
    // The rack's tempo is in thousandths of a beat per minute, so this is 120 bpm.
    engine->rack().tempo = 120'000;
    engine->previewFile(diskPath(dir / "loop.wav"));
    ASSERT_EQ(state(), BPreviewRequest::kStartOnBeat);
    const BSample& sample = *engine->previewZone.sample;
    EXPECT_FALSE(sample.isStreamed()) << "a loop is loaded whole";
    EXPECT_FLOAT_EQ(engine->previewRequest.sampleRate, 44100.0f);
    const BSlice& player = engine->auditionSlice;
    EXPECT_FLOAT_EQ(player.speed, 1.0f) << "8 beats at 240 bpm fitted to 4 beats at 120";
    EXPECT_EQ(player.sliceAttack, 108) << "2.25 ms at 48 kHz";
    EXPECT_EQ(player.sliceRelease, 108);
    // The preview length counts file frames at the output rate: 88200 / 48000 = 1.8375 s, less
    // than the 2 s the file lasts at its own rate.
    EXPECT_DOUBLE_EQ(player.previewLength, 88200.0 / 48000.0) << "frames at the output rate, tuning 1";
    ASSERT_EQ(player.sourceData, &engine->auditionMarkers);
    const BSliceList& list = engine->auditionMarkers.list;
    // Four slices need five markers, because a slice ends where the next marker stands. The last
    // one lies at the file's end, frame 88200.
    ASSERT_EQ(list.count(), 5);
    const int32_t expected[] = {0, 22050, 44100, 66150, 88200};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(list.entries()[i].position, expected[i]) << i;
    ASSERT_NE(engine->previewZone.sliceList(), nullptr);
    EXPECT_EQ(engine->previewZone.sliceList()->count(), 5);

    BVoice* v = startVoice();
    ASSERT_NE(v, nullptr);
    // The voice points at the engine's own audition slice player, not at a copy, so that object
    // has to outlive the voice.
    EXPECT_EQ(v->sourceModeCopy, &engine->auditionSlice);
    EXPECT_EQ(v->auditionMode, 1);
}

TEST_F(SamplePreview, NothingStartsWhileTheEngineLockIsHeldOrAPreviewIsBusy)
{
    // The sample is loaded before the lock is taken, so each refusal below comes from the lock,
    // the state or an argument and not from a missing sample.
    BZone& zone = zoneWith("plain.wav");
    {
        EngineLock lock(*engine, -1);
        EXPECT_FALSE(engine->isPreviewFree());
        engine->previewFile(diskPath(dir / "plain.wav"));
        EXPECT_EQ(engine->auditionZone(0, 0, -1, BEngine::kAuditionWhole), BEngine::kAuditionRefused);
        EXPECT_EQ(state(), BPreviewRequest::kIdle);
    }
    for (int32_t busy : {2, 3, 4, 5}) {
        // Written directly, as no audio thread runs that could bring the state there. After the
        // loop it is set back to 0, which the later check reads as kIdle.
        engine->previewRunState = busy;
        EXPECT_FALSE(engine->isPreviewFree()) << busy;
        EXPECT_EQ(engine->auditionZone(0, 0, -1, BEngine::kAuditionWhole), BEngine::kAuditionRefused) << busy;
    }
    engine->previewRunState = 0;
    EXPECT_EQ(engine->auditionZone(0, 7, -1, BEngine::kAuditionWhole), BEngine::kAuditionRefused) << "no zone 7";
    EXPECT_EQ(engine->auditionZone(3, 0, -1, BEngine::kAuditionWhole), BEngine::kAuditionRefused) << "no instrument";
    EXPECT_EQ(engine->auditionZone(0, 0, 8, BEngine::kAuditionLoop), BEngine::kAuditionRefused) << "no loop 8";
    EXPECT_EQ(engine->auditionZone(0, 0, -1, 7), BEngine::kAuditionRefused) << "no kind 7";
    EXPECT_EQ(state(), BPreviewRequest::kIdle);
    EXPECT_EQ(engine->auditionZone(0, 0, -1, BEngine::kAuditionWhole), 0);
    EXPECT_EQ(state(), BPreviewRequest::kStartNow);
    // Sharing works for audio in memory; a streamed sample gets a second object instead, because
    // its reading position cannot serve two players.
    EXPECT_EQ(engine->previewZone.sample, zone.sample) << "a sample in memory is played by its own object";
    EXPECT_EQ(engine->previewRequest.auditionedZone, &zone);
}

TEST_F(SamplePreview, EachAuditionKindPlaysItsRange)
{
    BZone& zone = zoneWith("plain.wav");
    // The start is a frame number, while the end is an offset back from the last frame: -20 on
    // 4000 frames plays up to frame 3980.
    zone.sampleStartWork = 10;
    zone.sampleEndWork = -20;
    zone.loops[2].workingStart = 300;
    zone.loops[2].workingLength = 200;
    zone.loops[2].mode = BLoop::kModeUntilEnd;
    ASSERT_EQ(zone.resizeSliceList(3, 4000), 0);
    BSliceEntry* e = zone.sliceList()->entries();
    e[0].position = 0;
    e[1].position = 1000;
    e[2].position = 2500;
    // One audition and what the request should hold. endOffset is relative to the sample's 4000
    // frames, so an end at frame 500 is written 500 - 4000. The two flags tell whether the
    // engine's own audition loop or the zone's loops are used, or neither.
    struct Case {
        int32_t kind, index;
        int32_t selectionStart, selectionLength, cursor;
        int32_t result;
        int32_t start, endOffset;
        bool previewLoop, zoneLoops;
    };
    // The three markers at 0, 1000 and 2500 make two playable slices, so index 2 answers 1, the
    // last index that works. Slice 1 runs from 1000 to 2500 and has the length 1500 that the loop
    // check below expects.
    const Case cases[] = {
        {0, -1, 0, 0, 0, 0, 10, -20, false, false},
        {0, 2, 0, 0, 0, 0, 300, -20, false, true},
        {1, 2, 0, 0, 0, 0, 300, 500 - 4000, false, false},
        {2, 0, 0, 0, 0, 0, 0, 1000 - 4000, false, false},
        {2, 1, 0, 0, 0, 0, 1000, 2500 - 4000, false, false},
        {2, 2, 0, 0, 0, 1, 0, 0, false, false},  // the last slice: nothing, the last valid index
        {3, 1, 0, 0, 0, 0, 1000, 0, true, false},
        {3, 5, 0, 0, 0, 1, 0, 0, false, false},
        {4, -1, 100, 50, 7, 0, 100, 150 - 4000, false, false},
        {4, -1, 100, 0, 7, 0, 7, 0, false, false}, // no selection: from the edit cursor
        {5, -1, 100, 50, 7, 0, 100, 150 - 4000, false, false},
        {6, -1, 100, 50, 7, 0, 100, 0, true, false},
        {6, -1, 100, 0, 7, 6, 0, 0, false, false}, // no selection: nothing, 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
        zone.editorState.selectionStart = c.selectionStart;
        zone.editorState.selectionLength = c.selectionLength;
        zone.editorState.editCursor = c.cursor;
        // The case before may have left a start request waiting, and a busy preview would refuse
        // this one.
        engine->previewRunState = 0;
        EXPECT_EQ(engine->auditionZone(0, 0, c.index, c.kind), c.result);
        const bool played = c.result == 0;
        EXPECT_EQ(state(), played ? BPreviewRequest::kStartNow : BPreviewRequest::kIdle);
        if (!played)
            continue;
        const BPreviewRequest& p = engine->previewRequest;
        EXPECT_EQ(p.startFrame, c.start);
        EXPECT_EQ(p.endOffset, c.endOffset);
        if (c.previewLoop) {
            // Slice and selection loops are built in the engine's own loop array. The zone's loops
            // are not used for them, so auditioning does not change the instrument.
            EXPECT_EQ(p.loops, engine->auditionLoops);
            EXPECT_EQ(p.loopIndex, 0);
            const BLoop& loop = engine->auditionLoops[0];
            EXPECT_EQ(loop.mode, BLoop::kModeUntilEnd);
            EXPECT_EQ(loop.loopCount, 0);
            EXPECT_FLOAT_EQ(loop.loopTuning, 1.0f);
            EXPECT_EQ(loop.workingStart, c.start);
            EXPECT_EQ(loop.workingLength, c.kind == 3 ? 1500 : 50);
        } else if (c.zoneLoops) {
            EXPECT_EQ(p.loops, zone.loops);
            EXPECT_EQ(p.loopIndex, c.index);
        } else {
            EXPECT_EQ(p.loops, nullptr);
        }
    }

    // The audio thread plays the slice loop from the loop's start.
    zone.editorState.selectionLength = 0;
    engine->previewRunState = 0;
    ASSERT_EQ(engine->auditionZone(0, 0, 1, BEngine::kAuditionSliceLoop), 0);
    BVoice* v = startVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(state(), BPreviewRequest::kPlaying);
    EXPECT_EQ(v->stream.currentLoop, 0);
    EXPECT_EQ(v->stream.position.frame, 1000);
    EXPECT_EQ(v->stream.loopLength, 1500);
}

// The wave editor's audition ended, then its instrument is taken out: the
// sample leaves memory with the instrument, however it was taken out. An
// audition of another slot's instrument keeps its sample.
TEST_F(SamplePreview, RemovingTheAuditionedInstrumentLetsItsSampleGo)
{
    enum Removal { kInstrument, kSlot, kRack, kOtherSlot };
    for (const Removal removal : {kInstrument, kSlot, kRack, kOtherSlot}) {
        SCOPED_TRACE(int(removal));
        // The round before destroyed the instrument, so an equal one is built in slot 0. In the
        // first round the fixture's own is still there.
        if (!program) {
            program = engine->rack().createInstrument(0);
            ASSERT_NE(program, nullptr);
            ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
            ASSERT_EQ(program->addZone(0, nullptr), 0);
        }
        BZone& zone = zoneWith("plain.wav");
        ASSERT_EQ(engine->auditionZone(0, 0, -1, BEngine::kAuditionWhole), 0);
        BVoice* v = startVoice();
        ASSERT_NE(v, nullptr);
        engine->stopSamplePreview();
        engine->updatePreview();
        // Stop, tick and free bring the audition to finished. From here only the preview's zone
        // and the auditioned zone hold the sample, and a removal has to clear both.
        engine->freeVoice(*v);
        ASSERT_EQ(state(), BPreviewRequest::kFinished);
        ASSERT_EQ(engine->previewZone.sample, zone.sample);

        switch (removal) {
        case kInstrument: engine->removeInstrument(0); break;
        case kSlot: engine->removeRackSlot(0); break;
        case kRack: engine->clearRack(); break;
        case kOtherSlot:
            ASSERT_NE(engine->rack().createInstrument(BProgramContainer::kPrograms), nullptr);
            engine->removeInstrument(BProgramContainer::kPrograms);
            EXPECT_EQ(state(), BPreviewRequest::kFinished);
            EXPECT_EQ(engine->previewZone.sample, zone.sample) << "not the auditioned instrument";
            EXPECT_EQ(engine->previewRequest.auditionedZone, &zone);
            // The auditioned instrument lives on in this case, so the checks for an empty preview
            // are skipped and the pointer stays for TearDown().
            continue;
        }
        program = nullptr;
        EXPECT_EQ(engine->previewZone.sample, nullptr);
        EXPECT_EQ(engine->previewRequest.auditionedZone, nullptr) << "no pointer to a zone that went";
        EXPECT_EQ(state(), BPreviewRequest::kIdle);
        EXPECT_EQ(samplePool().count(), 0) << "no sample is held";
    }
}

// The instrument is taken out while its audition still plays: the voice
// fades, and the first tick after it ended gives the sample back.
TEST_F(SamplePreview, AnAuditionRemovedWhilePlayingLetsItsSampleGoWhenItEnds)
{
    BZone& zone = zoneWith("plain.wav");
    ASSERT_EQ(engine->auditionZone(0, 0, -1, BEngine::kAuditionWhole), 0);
    BVoice* v = startVoice();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(state(), BPreviewRequest::kPlaying);
    ASSERT_EQ(engine->previewZone.sample, zone.sample);

    engine->removeInstrument(0);
    program = nullptr;
    EXPECT_EQ(state(), BPreviewRequest::kStop);
    // The request for release must fail while a voice still reads the sample. It succeeds only
    // after the tick and freeVoice() have brought the state to finished.
    EXPECT_FALSE(engine->releaseEndedAudition()) << "the voice still plays the sample";
    EXPECT_NE(engine->previewZone.sample, nullptr);
    engine->updatePreview();
    engine->freeVoice(*v);
    ASSERT_EQ(state(), BPreviewRequest::kFinished);

    EXPECT_TRUE(engine->releaseEndedAudition());
    EXPECT_EQ(engine->previewZone.sample, nullptr);
    EXPECT_EQ(state(), BPreviewRequest::kIdle);
    EXPECT_EQ(samplePool().count(), 0) << "no sample is held";

    // A browser preview that ends later keeps its sample for the next one.
    engine->previewFile(diskPath(dir / "plain.wav"));
    v = startVoice();
    ASSERT_NE(v, nullptr);
    engine->freeVoice(*v);
    ASSERT_EQ(state(), BPreviewRequest::kFinished);
    // Answers false although the preview is finished: only an audition whose instrument was
    // removed is released here. A file preview keeps its sample until the next preview or a stop.
    EXPECT_FALSE(engine->releaseEndedAudition());
    EXPECT_NE(engine->previewZone.sample, nullptr);
}

TEST_F(SamplePreview, AStreamedZoneSampleIsOpenedAgainForThePreview)
{
    BZone& zone = zoneWith("plain.wav", 8192);
    ASSERT_TRUE(zone.sample->isStreamed());
    zone.sampleStartWork = 1000;
    ASSERT_EQ(engine->auditionZone(0, 0, -1, BEngine::kAuditionWhole), 0);
    BSamplePoolItem* own = engine->previewZone.sample;
    ASSERT_NE(own, nullptr);
    // The same file is opened a second time with the same preload size, but its preload begins at
    // the zone's start frame, 1000, because the preview starts there.
    EXPECT_NE(own, zone.sample) << "the preview reads its own stream";
    EXPECT_EQ(nativeText(own->path), (dir / "plain.wav").string());
    EXPECT_EQ(own->playback.preloadSize, zone.sample->playback.preloadSize);
    EXPECT_EQ(own->playback.preloadStart, 1000);
}

} // namespace
