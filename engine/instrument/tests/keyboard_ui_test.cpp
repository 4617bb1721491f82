/*
 * Exercises the per-key state a program keeps for its on-screen keyboard, and the host view that
 * turns changes of that state into coded messages. The view tests write to the program or the
 * engine's GUI state, run a tick, and read what a recording host received during it. Order
 * matters: the first tick sends every key's type and colour, while a later one sends only what has
 * changed since. The same tick decides whether a moved automation value deserves a notice, and the
 * last test has it driven by an installed timer.
 */
#include "engine/instrument/keyboard_ui.h"

#include "engine/base/gui_timers.h"
#include "engine/instrument/host_assignment.h"
#include "engine/instrument/host_keyboard_view.h"
#include "engine/model/automation_object.h"
#include "engine/model/engine.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

TEST(KeyboardUI, ColoursFollowExplicitValuesThenMarks)
{
    BKeyboardUI keys;
    EXPECT_EQ(keys.keyColour(60), 20);
    EXPECT_EQ(keys.keyRecord(60)->keyType.load(), 1);
    keys.setKeyColour(60, 9);
    EXPECT_EQ(keys.keyColour(60), 9);
    // The marks are written straight into the record while the explicit colour 9 is still set. The
    // call with 0 drops that 9, so the colour falls back to the marks' default: 19 for mapped
    // alone, 4 once the key switch bit joins it.
    keys.keyRecord(60)->marks = BKeyRecord::kMapped;
    keys.setKeyColour(60, 0);
    EXPECT_EQ(keys.keyColour(60), 19) << "0 restores the default of the marks";
    keys.keyRecord(60)->marks = BKeyRecord::kMapped | BKeyRecord::kKeySwitch;
    keys.setKeyColour(60, 0);
    EXPECT_EQ(keys.keyColour(60), 4);
    keys.reset();
    EXPECT_EQ(keys.keyColour(60), 20);
    EXPECT_EQ(keys.keyRecord(60)->explicitColour.load(), 0);

    // These are the nearest numbers outside the valid keys 0 to 127. The getters answer null or 0,
    // and the setters must return without touching a record.
    for (int32_t key : {-1, 128}) {
        EXPECT_EQ(keys.keyRecord(key), nullptr) << key;
        EXPECT_EQ(keys.keyColour(key), 0) << key;
        keys.setKeyColour(key, 5);
        keys.setKeyPressed(key, 1);
        EXPECT_EQ(keys.keyPressed(key), 0) << key;
    }
}

TEST(KeyboardUI, PressedStatesNeedPressedSupport)
{
    BKeyboardUI keys;
    keys.setKeyPressed(60, 1);
    EXPECT_EQ(keys.keyRecord(60)->pressed.load(), 0) << "pressed support is off";

    keys.setPressedSupport(1);
    // A nonzero state is stored as 1, so 5 and then 7 amount to a single press and the change
    // count stays at 1.
    keys.setKeyPressed(60, 5);
    keys.setKeyPressed(60, 7);
    EXPECT_EQ(keys.keyPressed(60), 1);
    EXPECT_EQ(keys.keyRecord(60)->pressedChangeCount.load(), 1) << "only a change counts";
    keys.setKeyPressed(60, 0);
    EXPECT_EQ(keys.keyPressed(60), 0);
    EXPECT_EQ(keys.keyRecord(60)->pressedChangeCount.load(), 2);

    keys.setKeyPressed(61, 1);
    // An ignored mode must also leave the states alone: key 61 stays down, whereas a real switch
    // to 0 clears them.
    keys.setPressedSupport(2);
    EXPECT_EQ(keys.pressedSupport(), 1) << "modes other than 0 and 1 are ignored";
    EXPECT_EQ(keys.keyPressed(61), 1);
    keys.reset();
    EXPECT_EQ(keys.pressedSupport(), 1) << "a reset keeps pressed support";
    keys.setKeyPressed(61, 1);
    // Clearing differs from releasing: a release would raise the change count, but this sets the
    // count back to 0 together with the state.
    EXPECT_EQ(keys.clearPressed(), 1);
    EXPECT_EQ(keys.keyPressed(61), 0);
    EXPECT_EQ(keys.keyRecord(61)->pressedChangeCount.load(), 0);
    keys.setKeyPressed(62, 1);
    keys.setPressedSupport(0);
    EXPECT_EQ(keys.keyRecord(62)->pressed.load(), 0) << "switching support clears the states";
}

} // namespace

// --- The host keyboard view -----------------------------------------------------

namespace {

// The messages a host keyboard display received, as (code, bytes).
class RecordingKeyboardHost final : public BKeyboardViewHost {
public:
    void sendKeyboardMessage(int32_t code, const uint8_t* data, int32_t size) override
    {
        // The bytes are copied, so a test can read them after the call has returned, whatever the
        // caller does with its buffer.
        messages.emplace_back(code, std::vector<uint8_t>(data, data + size));
    }
    void notifyParametersChanged() override { ++parameterNotices; }
    // The messages of `code`, the first two bytes of each.
    std::vector<std::pair<int32_t, int32_t>> of(int32_t code) const
    {
        // A one-byte message gets -1 as its second value, which is why the pressed support message
        // is expected as {1, -1}. Every message asked for must hold at least one byte.
        std::vector<std::pair<int32_t, int32_t>> found;
        for (const auto& [c, bytes] : messages)
            if (c == code)
                found.emplace_back(bytes[0], bytes.size() > 1 ? bytes[1] : -1);
        return found;
    }
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> messages;
    // A running total that tick() does not clear, so tests compare it with the sum of notices so
    // far.
    int32_t parameterNotices = 0;
};

class HostKeyboardViewTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        // No GUI timer functions are installed at this point, so this view ticks only when a test
        // calls it.
        view = std::make_unique<BHostKeyboardView>(*engine, host);
    }
    void tick()
    {
        // Clearing first means the messages left afterwards come from this one tick.
        host.messages.clear();
        EXPECT_TRUE(view->handleEvent(BHostKeyboardView::kTimerEvent));
    }

    BProgram* program = nullptr;
    // Declared before the view, so the view, which is built on a reference to this host, is
    // destroyed first.
    RecordingKeyboardHost host;
    std::unique_ptr<BHostKeyboardView> view;
};

TEST_F(HostKeyboardViewTest, TheFirstTickSendsEveryKeyThenOnlyWhatChanged)
{
    EXPECT_EQ(view->chooseInstrument(), 0) << "the rack's only instrument";
    tick();
    EXPECT_EQ(host.of(27).size(), 128u);
    EXPECT_EQ(host.of(20).size(), 128u);
    // Indexing by key works because the full send goes out in key order.
    EXPECT_EQ(host.of(20)[60], std::make_pair(60, 17)) << "colour 20 shows as host colour 17";
    tick();
    EXPECT_TRUE(host.messages.empty());

    // Three different properties on three different keys, so each message code must show exactly
    // one entry. Colour 4 goes out as host colour 0, and type 2 as 1.
    program->keyboardUI.setKeyColour(61, 4);
    program->keyboardUI.setKeyType(24, 2);
    program->keyboardUI.setKeyName(30, "Legato");
    tick();
    EXPECT_EQ(host.of(20), (std::vector<std::pair<int32_t, int32_t>>{{61, 0}}));
    EXPECT_EQ(host.of(27), (std::vector<std::pair<int32_t, int32_t>>{{24, 1}}));
    ASSERT_EQ(host.of(21).size(), 1u);
    for (const auto& [code, bytes] : host.messages)
        if (code == 21) {
            // One key byte is followed by 129 bytes that hold the zero-terminated name.
            EXPECT_EQ(bytes.size(), 130u);
            EXPECT_EQ(bytes[0], 30);
            EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 1), "Legato");
        }

    // This change is pending when the other event arrives, so the empty message list shows that
    // only the timer event runs a pass.
    program->keyboardUI.setKeyColour(62, 5);
    host.messages.clear();
    EXPECT_TRUE(view->handleEvent(1)) << "other events answer true";
    EXPECT_TRUE(host.messages.empty()) << "and send nothing";
}

TEST_F(HostKeyboardViewTest, APressAndReleaseBetweenTicksSendsBothEdges)
{
    program->keyboardUI.setPressedSupport(1);
    tick();
    EXPECT_EQ(host.of(22), (std::vector<std::pair<int32_t, int32_t>>{{1, -1}}));
    tick();
    EXPECT_TRUE(host.of(19).empty());

    // By the next tick the state is back to released, and comparing states alone would miss the
    // tap. The press goes out at one tick, the release at the following one, and the third has
    // nothing left.
    program->keyboardUI.setKeyPressed(60, 1);
    program->keyboardUI.setKeyPressed(60, 0);
    tick();
    EXPECT_EQ(host.of(19), (std::vector<std::pair<int32_t, int32_t>>{{60, 1}}));
    tick();
    EXPECT_EQ(host.of(19), (std::vector<std::pair<int32_t, int32_t>>{{60, 0}}));
    tick();
    EXPECT_TRUE(host.of(19).empty());

    program->keyboardUI.setTouchstripMode(1, 4);
    program->keyboardUI.setTouchstripValue(0, 1, 0.75f);
    program->keyboardUI.setTouchstripValue(0, 5, 0.25f);
    tick();
    EXPECT_EQ(host.of(23), (std::vector<std::pair<int32_t, int32_t>>{{2, 4}}));
    ASSERT_EQ(host.of(24).size(), 1u);
    ASSERT_EQ(host.of(26).size(), 1u);
    for (const auto& [code, bytes] : host.messages)
        if (code == 26) {
            float values[3];
            // The floats start at byte 1 of the message and may be misaligned, so they are copied
            // out rather than read through a cast pointer. Value 5 arrives as the second of the
            // three.
            std::memcpy(values, bytes.data() + 1, sizeof values);
            EXPECT_EQ(values[1], 0.25f) << "d";
            EXPECT_EQ(values[0], 0.0f);
        }
}

TEST_F(HostKeyboardViewTest, TheInstrumentShownFollowsTheSelectionThenTheSlotFlags)
{
    // An address is slot * 128 + program, so 384 is the first program of slot 3.
    ASSERT_NE(engine->rack().createInstrument(3 * 128), nullptr);
    BEngineGuiState& gui = engine->guiState;
    EXPECT_EQ(view->chooseInstrument(), 0) << "neither selected nor flagged: the first slot's first program";
    gui.slotFlags[0] = true;
    EXPECT_EQ(view->chooseInstrument(), 3 * 128) << "a flagged slot is passed over";
    gui.slotFlags[3] = true;
    EXPECT_EQ(view->chooseInstrument(), 0) << "all flagged: the first single instrument";
    // Slot 3 is still flagged here, yet selecting it wins: the flags count only while nothing is
    // selected.
    gui.selectedSlot = 3;
    EXPECT_EQ(view->chooseInstrument(), 3 * 128);
    gui.selectedAddress = 0;
    EXPECT_EQ(view->chooseInstrument(), 0) << "the selected instrument before the selected slot";
    gui.selectedSlot = -1;
    gui.slotFlags[0] = gui.slotFlags[3] = false;
    // Only address 0 is left, and the selected address now points at the removed bank. The lone
    // instrument must be answered without consulting that selection.
    engine->rack().removeBank(3);
    gui.selectedAddress = 3 * 128;
    EXPECT_EQ(view->chooseInstrument(), 0) << "one slot with one instrument wins over any selection";
}

TEST_F(HostKeyboardViewTest, MovedAutomationValuesSendTheParametersChangedNotice)
{
    // Host parameter 3 drives the instrument's pan (tag 295), whose control
    // position is (pan + 1) / 2.
    ASSERT_EQ(program->automation.setCount(1), kHeapOk);
    BAutomationObject& a = *program->automation.element(0);
    a.adressMode = BAutomationObject::kModeHostParameter;
    a.adress = 3;
    a.parTag = 295;
    a.ownerAddress = 0;
    // The fields were written directly, so the maps are rebuilt to take them in. The pending
    // change flag is then taken, because it would raise a notice by itself, as the end of this
    // test shows.
    engine->rebuildAutomationMaps(-1);
    (void)engine->takeAutomationChanged();

    program->pan = 0.0f;
    tick();
    EXPECT_EQ(host.parameterNotices, 1);
    EXPECT_FLOAT_EQ(a.lastHostValue, 0.5f);
    tick();
    EXPECT_EQ(host.parameterNotices, 1) << "nothing moved";

    program->pan = 0.01f; // a position 0.005 further: below the report step
    tick();
    EXPECT_EQ(host.parameterNotices, 1);
    // The tick resets this mark, so one mark yields one notice.
    a.hostValueChanged = 1;
    tick();
    EXPECT_EQ(host.parameterNotices, 2) << "a marked assignment is reported anyway";
    EXPECT_EQ(a.hostValueChanged, 0);

    // A value the host wrote just now is not reported back to it.
    program->pan = 1.0f;
    a.lastHostWrite = hostAssignmentNowTicks();
    tick();
    EXPECT_EQ(host.parameterNotices, 2);
    // Pan 1.0 is position 1.0, well past the report step, so only the recent host write held it
    // back. With the write dated 501 * 10000 ticks ago the same move is reported: it was delayed,
    // not dropped.
    a.lastHostWrite = hostAssignmentNowTicks() - 501 * 10000;
    tick();
    EXPECT_EQ(host.parameterNotices, 3);
    EXPECT_FLOAT_EQ(a.lastHostValue, 1.0f);

    engine->setAutomationChanged();
    tick();
    EXPECT_EQ(host.parameterNotices, 4) << "the engine's own automation change";
    EXPECT_FALSE(view->refreshAutomationValues(128)) << "no instrument there";
}

TEST(HostKeyboardView, HostColoursFollowTheTable)
{
    // Pairs of key colour and expected host colour. The out-of-range values -3 and 99 must still
    // give a result, 16.
    const std::pair<int32_t, uint8_t> table[] = {{0, 17}, {1, 17}, {20, 17}, {2, 3},  {4, 0},   {7, 11},
                                                 {14, 11}, {8, 1}, {19, 16}, {99, 16}, {-3, 16}, {18, 15}};
    for (const auto& [colour, host] : table)
        EXPECT_EQ(BHostKeyboardView::hostColour(colour), host) << colour;
}

} // namespace

namespace {

// The timers the program would start on the GUI thread, ticked by hand.
struct ManualTimers {
    // The installed functions are plain function pointers without a context argument, so their
    // state has to be static. It therefore outlives a test, and counts are compared with an
    // earlier reading.
    static inline QV::UIA::EventTarget* target = nullptr;
    static inline int32_t interval = 0;
    static inline int32_t cancels = 0;
    static inline int handle = 0;
    static void* start(QV::UIA::EventTarget* t, int32_t ms)
    {
        target = t;
        interval = ms;
        return &handle;
    }
    static void cancel(QV::UIA::EventTarget* t, void* timer)
    {
        // Only a cancel with the matching target and handle is counted, so a wrong pair shows up
        // as a missing count.
        if (t == target && timer == &handle)
            ++cancels;
    }
};

TEST_F(HostKeyboardViewTest, TheViewTicksOnItsOwnFortyMillisecondTimer)
{
    EXPECT_FALSE(view->timerRunning()) << "no timers installed: none runs";
    setGuiTimerFunctions(ManualTimers::start, ManualTimers::cancel);
    // The destructor uninstalls the functions however the test ends, including the early return of
    // a failed ASSERT, so later tests do not get these timers.
    struct Remove {
        ~Remove() { setGuiTimerFunctions(nullptr, nullptr); }
    } remove;
    // The fixture's view was built before the functions were installed and has no timer, so a new
    // one is needed.
    view = std::make_unique<BHostKeyboardView>(*engine, host);
    EXPECT_TRUE(view->timerRunning());
    EXPECT_EQ(ManualTimers::interval, 40);
    ASSERT_EQ(ManualTimers::target, &view->timerTarget());

    program->keyboardUI.setPressedSupport(1);
    EXPECT_TRUE(ManualTimers::target->send(BHostKeyboardView::kTimerEvent, 0)) << "the first tick sends all";
    host.messages.clear();
    program->keyboardUI.setKeyPressed(60, 1);
    EXPECT_TRUE(ManualTimers::target->send(BHostKeyboardView::kTimerEvent, 0));
    EXPECT_EQ(host.of(19), (std::vector<std::pair<int32_t, int32_t>>{{60, 1}})) << "the tick ran";
    // Read after the old view was replaced, so the difference covers only the reset below. That
    // reset runs while the cancel function is still installed.
    const int32_t before = ManualTimers::cancels;
    view.reset();
    EXPECT_EQ(ManualTimers::cancels, before + 1) << "the timer goes with the view";
}

} // namespace
