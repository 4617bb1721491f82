// The master panel made by its class name from its form resource, in the
// program's form manager on a real engine: taps on the GUI clock, typed
// tune and volume fields, the knobs dragged to their ends, the reference
// note's limits and the volume edits' percent.
#include "ui/mainwindow/master_module.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "testsupport/instrument_builder/offline_instrument.h"

#include "engine/instrument/instrument.h"

#include "engine/model/bank.h"
#include "engine/settings/preferences.h"

#include "host/master_clock_midi.h"
#include "varave/abcore/event_queue.h"

#include "ui/controls/combo_knob.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int32_t kPanelX = 20;
constexpr int32_t kPanelY = 300;
constexpr int32_t kBackspace = QV::UIA::KeyCode::BkSp;
constexpr int32_t kEnter = QV::UIA::KeyCode::Enter;
constexpr int32_t kEnd = QV::UIA::KeyCode::End;

class MasterModuleTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        make(true, true, makeProgramPanels);
        std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(MasterModule::className());
        panel.reset(dynamic_cast<MasterModule*>(made.release()));
        ASSERT_NE(panel, nullptr) << "the program registers the class";
        panel->setResourceManager(manager->resourceManager());
        ASSERT_TRUE(panel->loadResource(MasterModule::kFormId));
        {
            EditLock lock(manager->editContext());
            panel->buildForm();
        }
        ASSERT_TRUE(manager->addForm(*panel, -1, true));
        manager->setFormPosition(*panel, kPanelX, kPanelY);
    }
    void TearDown() override
    {
        if (panel && manager)
            manager->removeForm(*panel, false);
        panel.reset();
        FormManagerTest::TearDown();
    }
    // The middle of a control, in the window.
    QV::UIA::Point centre(int32_t id)
    {
        const QV::QGL::Control* control = panel->QV::QGL::Form::findControl(id);
        EXPECT_NE(control, nullptr) << id;
        if (!control)
            return {0, 0};
        const QV::GP::Rect r = panel->toWindow(control->rect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void clickOn(int32_t id)
    {
        const QV::UIA::Point at = centre(id);
        qgl_test::click(*manager, at.x, at.y);
    }
    void key(int32_t code)
    {
        QV::UIA::KeyEventData down{code, -1, true};
        manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&down));
    }
    // A click into the field, what it held erased, the text typed and Enter.
    void typeInto(int32_t id, const std::string& text)
    {
        clickOn(id);
        key(kEnd);
        for (int32_t n = 0; n < 12; ++n)
            key(kBackspace);
        for (const char c : text) {
            const char one[2] = {c, 0};
            manager->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(one));
        }
        key(kEnter);
    }
    // A drag from the knob's middle by `dy` pixels.
    void dragKnob(int32_t id, int32_t dy)
    {
        const QV::UIA::Point at = centre(id);
        auto press = qgl_test::button(at.x, at.y, QV::UIA::kMousePress);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        for (int32_t step = 1; step <= 10; ++step)
            qgl_test::moveTo(*manager, at.x, at.y + dy * step / 10);
        auto release = qgl_test::button(at.x, at.y + dy, QV::UIA::kMouseRelease);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    }
    void tapAfter(int64_t ms)
    {
        clock.advance(ms * 1000);
        clickOn(MasterModule::kTap);
    }
    // The second of two quick clicks, as the window layer reports it.
    void doubleClickOn(int32_t id)
    {
        const QV::UIA::Point at = centre(id);
        auto press = qgl_test::button(at.x, at.y, QV::UIA::kMouseDoubleClick);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        auto release = qgl_test::button(at.x, at.y, QV::UIA::kMouseRelease);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    }

    std::unique_ptr<MasterModule> panel;
};

TEST_F(MasterModuleTest, TapsMeasureTheTempoAndAPauseStartsAfresh)
{
    // A pause first: the history becomes the current tempo's interval.
    engine->setMasterTempo(100.0f);
    tapAfter(MasterModule::kTapPauseMs);
    EXPECT_EQ(panel->tapHistory(), (std::array<int32_t, 5>{600, 600, 600, 600, 600}));
    EXPECT_FLOAT_EQ(engine->tempo(), 100.0f) << "a pause leaves the tempo";
    for (int32_t n = 1; n <= 4; ++n)
        tapAfter(500);
    EXPECT_NEAR(engine->tempo(), 300000.0f / 2600.0f, 0.001f) << "four intervals of 500 and one of 600";
    tapAfter(500);
    EXPECT_FLOAT_EQ(engine->tempo(), 120.0f);
    EXPECT_EQ(gPreferences.masterTempo, 120000);
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(panel->tempoEdit()->formattedValue(), "120.00") << "the tick shows the engine's tempo";

    // 3.5 s without a tap: the next one measures nothing.
    tapAfter(3500);
    EXPECT_FLOAT_EQ(engine->tempo(), 120.0f);
    EXPECT_EQ(panel->tapHistory(), (std::array<int32_t, 5>{500, 500, 500, 500, 500}));
    tapAfter(3499);
    EXPECT_EQ(panel->tapHistory()[0], 3499) << "just under the pause is an interval";
    EXPECT_NEAR(engine->tempo(), 300000.0f / 5499.0f, 0.001f);
}

TEST_F(MasterModuleTest, QuickClicksOnTapAndTheNoteStepsEachCount)
{
    // Tapping faster than 120 BPM makes every second tap a double-click.
    tapAfter(MasterModule::kTapPauseMs);
    for (int32_t n = 1; n <= 5; ++n) {
        clock.advance(400 * 1000);
        if (n % 2)
            doubleClickOn(MasterModule::kTap);
        else
            clickOn(MasterModule::kTap);
    }
    EXPECT_FLOAT_EQ(engine->tempo(), 150.0f) << "five intervals of 400 ms";

    gPreferences.refTone = 60;
    panel->refresh();
    clickOn(MasterModule::kNextNote);
    doubleClickOn(MasterModule::kNextNote);
    EXPECT_EQ(gPreferences.refTone, 62);
    clickOn(MasterModule::kPreviousNote);
    doubleClickOn(MasterModule::kPreviousNote);
    EXPECT_EQ(gPreferences.refTone, 60);
}

TEST_F(MasterModuleTest, TypedTuneAndVolumeAreHeldToTheirRanges)
{
    struct Case {
        int32_t field;
        const char* typed;
        const char* shown;
        double dB;    // for the volume field
        double hertz; // for the tune field
    };
    const Case cases[] = {
        {MasterModule::kTuneText, "1000", "493.88", 0, 440.0 * std::exp2(1.0 / 6.0)},
        {MasterModule::kTuneText, "abc", "392.00", 0, 440.0 * std::exp2(-1.0 / 6.0)},
        {MasterModule::kTuneText, "415.3", "415.30", 0, 415.3},
        {MasterModule::kVolumeText, "-60", "-36.00", -36.0, 0},
        {MasterModule::kVolumeText, "12", "12.00", 12.0, 0},
        {MasterModule::kVolumeText, "x", "0.00", 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(c.field, c.typed);
        if (c.field == MasterModule::kTuneText) {
            EXPECT_EQ(panel->tuneText()->text(), c.shown);
            EXPECT_NEAR(engine->rack().masterTune * 440.0, c.hertz, 1e-3);
            EXPECT_EQ(gPreferences.masterTune, engine->rack().masterTune);
        } else {
            EXPECT_EQ(panel->volumeText()->text(), c.shown);
            EXPECT_NEAR(engine->rack().masterVolume, std::exp2(c.dB / 6.0), 1e-6);
            EXPECT_EQ(gPreferences.masterVolume, engine->rack().masterVolume);
        }
    }
    // The knob follows the typed value, to one of its 2400 steps: 415.3 Hz
    // lies a semitone down, a quarter of the way.
    EXPECT_NEAR(panel->tuneKnob()->rawValue(), 3.0 * std::log2(415.3 / 440.0) + 0.5, 0.5 / 2400.0);
}

TEST_F(MasterModuleTest, TheVolumeKnobSpansSeventyTwoDecibels)
{
    dragKnob(MasterModule::kVolumeKnob, 400);
    EXPECT_FLOAT_EQ(engine->rack().masterVolume, 1.0f / 64.0f) << "-36 dB";
    EXPECT_EQ(panel->volumeText()->text(), "-36.00");
    dragKnob(MasterModule::kVolumeKnob, -400);
    EXPECT_FLOAT_EQ(engine->rack().masterVolume, 64.0f) << "+36 dB";
    EXPECT_EQ(panel->volumeText()->text(), "36.00");
    EXPECT_EQ(gPreferences.masterVolume, 64.0f);
    // The tune knob's ends are a whole tone either side of A.
    dragKnob(MasterModule::kTuneKnob, 400);
    EXPECT_EQ(panel->tuneText()->text(), "392.00");
}

TEST_F(MasterModuleTest, TheReferenceNoteStopsAtItsEnds)
{
    gPreferences.refTone = 119;
    panel->refresh();
    clickOn(MasterModule::kNextNote);
    clickOn(MasterModule::kNextNote);
    EXPECT_EQ(gPreferences.refTone, 120);
    EXPECT_EQ(panel->noteEdit()->value().toInteger(), 120);
    gPreferences.refTone = 25;
    panel->refresh();
    clickOn(MasterModule::kPreviousNote);
    clickOn(MasterModule::kPreviousNote);
    EXPECT_EQ(gPreferences.refTone, 24);
    EXPECT_EQ(panel->noteEdit()->value().toInteger(), 24);
}

TEST_F(MasterModuleTest, VolumeEditsShowPercentOfTheRangeAndKeepWhatWasTyped)
{
    // The stored default 2400 (a gain of 1/4, -12 dB).
    EXPECT_EQ(panel->referenceVolumeEdit()->maximum(), 100.0);
    EXPECT_EQ(panel->referenceVolumeEdit()->value().toInteger(), 33);
    EXPECT_EQ(panel->metronomeVolumeEdit()->value().toInteger(), 33);
    // Values whose float gain lands just below them come back as typed.
    for (const char* typed : {"2", "33", "98"}) {
        SCOPED_TRACE(typed);
        typeInto(MasterModule::kReferenceVolume, typed);
        typeInto(MasterModule::kMetronomeVolume, typed);
        panel->refresh();
        EXPECT_EQ(panel->referenceVolumeEdit()->value().toInteger(), std::stoi(typed));
        EXPECT_EQ(panel->metronomeVolumeEdit()->value().toInteger(), std::stoi(typed));
    }
    EXPECT_NEAR(gPreferences.refToneVolume, std::exp2((0.98 * 72.0 - 36.0) / 6.0), 1e-4);
}

TEST_F(MasterModuleTest, SwitchesReachTheEngineAndExternalSyncLocksTheTransport)
{
    clickOn(MasterModule::kMetronome);
    clickOn(MasterModule::kReferenceTone);
    EXPECT_EQ(engine->metronomeOn, 1);
    EXPECT_EQ(engine->referenceToneOn, 1);
    // A volume change reaches a sounding tone at once.
    typeInto(MasterModule::kReferenceVolume, "50");
    EXPECT_FLOAT_EQ(engine->referenceToneVolume, 1.0f);
    clickOn(MasterModule::kReferenceTone);
    EXPECT_EQ(engine->referenceToneOn, 0);

    // The beat indicator lights while the engine's blink lasts.
    engine->beatBlink.store(BEngine::kBeatBlinkTicks);
    QV::QGL::SwitchControl* beat = panel->switchControl(MasterModule::kBeatIndicator);
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(beat->value(), 1);
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(beat->value(), 0);

    clickOn(MasterModule::kExternalSync);
    EXPECT_TRUE(gPreferences.syncToExtTempo);
    EXPECT_TRUE(engine->hostSyncFlag);
    EXPECT_FALSE(panel->switchControl(MasterModule::kTap)->isEnabled());
    EXPECT_FALSE(panel->tempoEdit()->isEnabled());
    EXPECT_FALSE(panel->switchControl(MasterModule::kPlay)->isVisible());
    EXPECT_TRUE(panel->syncState()->isVisible());
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(panel->syncState()->frame(), MasterModule::kNoClockFrame) << "no clock arrives";
    clickOn(MasterModule::kExternalSync);
    EXPECT_FALSE(gPreferences.syncToExtTempo);
    EXPECT_TRUE(panel->switchControl(MasterModule::kPlay)->isVisible());
    EXPECT_FALSE(panel->syncState()->isVisible());
}

// What the panel sets is what the engine plays: the reference tone switched
// on, tuned and turned down from the panel, rendered by a real instrument
// through its master gain.
TEST_F(MasterModuleTest, TheReferenceToneSoundsAtThePanelsPitchAndMasterVolume)
{
    zt::OfflineInstrument offline(48000, 480);
    EngineMainWindowOps ops([&] { return static_cast<BEngine*>(&offline.instrument()); });
    panel->setEngineOps(&ops);
    const auto listen = [&] {
        // A second for the tone's gain to settle, then the last tenth of a
        // second measured: its peak and its upward zero crossings.
        double peak = 0.0;
        int32_t crossings = 0;
        float previous = 0.0f;
        for (int32_t block = 0; block < 100; ++block) {
            offline.process(480);
            if (block < 90)
                continue;
            for (uint32_t i = 0; i < 480; ++i) {
                const float x = offline.output(0)[i];
                peak = std::max(peak, double(std::fabs(x)));
                crossings += previous < 0.0f && x >= 0.0f ? 1 : 0;
                previous = x;
            }
        }
        return std::pair{peak, crossings * 10};
    };
    gPreferences.refTone = 69;
    typeInto(MasterModule::kTuneText, "415.3");
    clickOn(MasterModule::kReferenceTone);
    ASSERT_EQ(offline.instrument().referenceToneOn, 1);
    const auto [unity, hertz] = listen();
    // The tone's own level: a quarter (the stored 2400) of 0.24975.
    EXPECT_NEAR(unity, 0.25 * 0.24975, 0.25 * 0.24975 * 0.01);
    EXPECT_NEAR(hertz, 415.3, 10.0);
    dragKnob(MasterModule::kVolumeKnob, 400);
    const double quiet = listen().first;
    EXPECT_NEAR(quiet / unity, 1.0 / 64.0, 1.0 / 64.0 * 0.02) << "-36 dB";
    typeInto(MasterModule::kVolumeText, "36");
    const double loud = listen().first;
    EXPECT_NEAR(loud / unity, 64.0, 64.0 * 0.02) << "+36 dB";
    clickOn(MasterModule::kReferenceTone);
    EXPECT_EQ(offline.instrument().referenceToneOn, 0);
    panel->setEngineOps(nullptr);
}

// In the program the own transport is the host's master clock: play starts
// it, play again stops it where it is, rewind returns it to the start.
TEST_F(MasterModuleTest, PlayAndRewindDriveTheOwnClock)
{
    QV::GP::Atomic::RegularAllocator pool(sizeof(QV::AB::EventNode), 16, 16, 0);
    QV::AB::EventList input(pool);
    QV::AB::EventList output(pool);
    QV::AB::EventList events(pool);
    QV::AB::MasterClockMidi clock(nullptr, 120.0f);
    engine->ownClock = &clock;
    const auto blocks = [&](int32_t count) {
        for (int32_t n = 0; n < count; ++n)
            clock.processBlock(input, output, events, 0, 4410, 0);
    };
    blocks(1);
    clickOn(MasterModule::kPlay);
    blocks(10);
    EXPECT_TRUE(clock.playing);
    EXPECT_GT(clock.position.totalTicks(), 0);
    clickOn(MasterModule::kPlay);
    blocks(1);
    EXPECT_FALSE(clock.playing);
    const int64_t stoppedAt = clock.position.totalTicks();
    EXPECT_GT(stoppedAt, 0) << "a stop keeps the place";
    clickOn(MasterModule::kRewind);
    blocks(1);
    EXPECT_EQ(clock.position.totalTicks(), 0);
    engine->ownClock = nullptr;
}

} // namespace
