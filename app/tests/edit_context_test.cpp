// The edit context and the panel base: change notices on the eight
// channels, queued notices, deferred refresh of hidden panels, selection
// frames and the keyboard selection, the edit lock across threads, preset
// drops and folders, and the routing text of an output strip.
#include "app_test_support.h"

#include "app/edit_context.h"
#include "app/module.h"

#include "engine/paths/program_folders.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"

#include "ui/toolkit/label_control.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using apptest::buildBound;
using apptest::RecordingPanel;

class EditContextTest : public qgl_test::ToolkitTest {
protected:
    // Being a fixture member, the context outlives the panels that the test bodies declare as
    // locals, which matters because a bound panel unsubscribes from it while being destroyed.
    EditContext context;
};

TEST_F(EditContextTest, APanelBuiltOutsideTheLockStaysUnbound)
{
    RecordingPanel bound;
    RecordingPanel loose;
    buildBound(context, bound);
    loose.buildForm();
    EXPECT_EQ(bound.editContext(), &context);
    EXPECT_EQ(loose.editContext(), nullptr);
    // With no context to register in, subscribing and queueing on the loose panel are harmless
    // no-ops, so both counts stay 0.
    loose.subscribeUpdates(4);
    loose.queueChange(nullptr, true);
    EXPECT_EQ(context.subscriberCount(), 0u);
    EXPECT_EQ(context.pendingCount(), 0u);
    EXPECT_EQ(EditContext::current(), nullptr);
}

TEST_F(EditContextTest, BroadcastWalksChannelsInOrderNewestFirstWithAnExtraPassForNewcomers)
{
    RecordingPanel first("first");
    RecordingPanel second("second");
    RecordingPanel lateSame("late on 4");
    RecordingPanel lateOther("late on 2");
    RecordingPanel early("on 1");
    for (Module* p : {static_cast<Module*>(&first), static_cast<Module*>(&second), static_cast<Module*>(&lateSame),
                      static_cast<Module*>(&lateOther), static_cast<Module*>(&early)})
        buildBound(context, *p);
    first.subscribeUpdates(4);
    second.subscribeUpdates(4);
    early.subscribeUpdates(1);
    std::vector<std::string> order;
    for (RecordingPanel* p : {&first, &second, &early, &lateSame, &lateOther})
        p->onNotice = [&order, p](const ChangeRecord&, int32_t) { order.push_back(p->name); };
    bool subscribed = false;
    // This replaces the handler the loop above gave to second. It subscribes two newcomers in the
    // middle of the walk, and the flag keeps that to one time should the handler run again.
    second.onNotice = [&](const ChangeRecord&, int32_t channel) {
        order.push_back("second");
        if (!subscribed && channel == 4) {
            subscribed = true;
            lateSame.subscribeUpdates(4);
            lateOther.subscribeUpdates(2);
        }
    };
    context.broadcast({5, 0});
    // Channel 1 is served before channel 4, and on 4 second comes before first because it
    // subscribed later. lateSame joined the channel being walked, so an extra pass reaches it;
    // lateOther joined channel 2, whose turn had already passed, and misses this broadcast.
    EXPECT_EQ(order, (std::vector<std::string>{"on 1", "second", "first", "late on 4"}));
    EXPECT_TRUE(lateOther.notices.empty());
    ASSERT_EQ(lateSame.notices.size(), 1u);
    EXPECT_EQ(lateSame.notices[0].first, (ChangeRecord{5, 0}));
    EXPECT_EQ(lateSame.notices[0].second, 4);
}

TEST_F(EditContextTest, IncludeSenderDecidesWhetherTheSenderHearsItself)
{
    RecordingPanel a("a", 7);
    RecordingPanel b("b");
    buildBound(context, a);
    buildBound(context, b);
    a.subscribeUpdates(4);
    b.subscribeUpdates(4);
    // A null record stands for the panel's own address, so the 7 given at construction goes out as
    // {7, 0}.
    a.broadcastChange(nullptr, false);
    EXPECT_TRUE(a.notices.empty());
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_EQ(b.notices[0].first, (ChangeRecord{7, 0})); // the sender's own address
    a.broadcastChange(nullptr, true);
    EXPECT_EQ(a.notices.size(), 1u);
    EXPECT_EQ(b.notices.size(), 2u);
}

TEST_F(EditContextTest, AnAnonymousNoticeJoinsAWaitingOneAndItsDeliverySkipsTheFirstSender)
{
    RecordingPanel sender("sender");
    RecordingPanel other("other");
    buildBound(context, sender);
    buildBound(context, other);
    sender.subscribeUpdates(4);
    other.subscribeUpdates(4);
    context.queueChange({5, 0}, nullptr);
    context.queueChange({5, 0}, nullptr);
    // Two equal records without a sender merge into one, so the delivery below reaches each panel
    // once. With no sender noted, nobody is left out.
    EXPECT_EQ(context.pendingCount(), 1u);
    context.deliverPending(true);
    EXPECT_EQ(sender.notices.size(), 1u);

    const ChangeRecord five{5, 0};
    // This time the waiting record carries a sender that asked not to hear itself. The equal
    // anonymous record that follows merges into it without lifting that exclusion, so sender stays
    // at 1 notice while other goes from 1 to 2.
    sender.queueChange(&five, false);
    context.queueChange(five, nullptr);
    EXPECT_EQ(context.pendingCount(), 1u);
    context.deliverPending(true);
    EXPECT_EQ(sender.notices.size(), 1u);
    EXPECT_EQ(other.notices.size(), 2u);
    // Only the oldest when not all are asked for.
    context.queueChange({1, 0}, nullptr);
    // The address differs from the record queued before, so the two do not merge, and delivering
    // one leaves one waiting.
    context.queueChange({2, 0}, nullptr);
    context.deliverPending(false);
    EXPECT_EQ(context.pendingCount(), 1u);
}

TEST_F(EditContextTest, UnsubscribingClearsEntriesThatTheDropThenRemoves)
{
    RecordingPanel a;
    auto b = std::make_unique<RecordingPanel>();
    buildBound(context, a);
    buildBound(context, *b);
    a.subscribeUpdates(4);
    a.subscribeUpdates(0);
    b->subscribeUpdates(4);
    a.unsubscribe();
    b.reset(); // destruction unsubscribes as well
    // The entries are a on 4, a on 0 and b on 4. Unsubscribing blanks an entry but keeps its place
    // in the list, so the count is still 3 and the broadcast passes over the blanks, even the one
    // whose panel is already destroyed. Only the explicit drop shortens the list.
    EXPECT_EQ(context.subscriberCount(), 3u);
    context.broadcast({1, 0});
    EXPECT_TRUE(a.notices.empty());
    context.dropReleasedSubscribers();
    EXPECT_EQ(context.subscriberCount(), 0u);
}

TEST_F(EditContextTest, AHiddenPanelRefreshesOnceWhenShown)
{
    RecordingPanel panel;
    buildBound(context, panel);
    panel.setVisible(false);
    // Asking while hidden does more than answer false: it also notes that a refresh is owed. Two
    // requests still leave a single debt.
    EXPECT_FALSE(panel.canRefreshNow());
    EXPECT_FALSE(panel.canRefreshNow());
    EXPECT_EQ(panel.refreshes, 0);
    // The first showing pays the owed refresh and clears it, so hiding and showing again adds
    // nothing and the count ends at 1.
    panel.setVisible(true);
    panel.setVisible(false);
    panel.setVisible(true);
    EXPECT_EQ(panel.refreshes, 1);
    EXPECT_TRUE(panel.canRefreshNow());
}

QV::UIA::MouseButtonEventData leftPress() { return {50, 50, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress}; }

TEST_F(EditContextTest, AClickShowsOneFrameAndHidesEveryOther)
{
    RecordingPanel a;
    RecordingPanel b;
    buildBound(context, a);
    buildBound(context, b);
    // showFrame creates the edge controls but leaves them invisible; having a frame and showing it
    // are separate states.
    a.showFrame(true);
    b.showFrame(true);
    EXPECT_TRUE(a.hasFrame());
    EXPECT_FALSE(a.frameVisible());
    b.setFrameVisible(true);
    // The event travels as an address in an intptr_t, so it has to be a named object that lives
    // through the call.
    auto press = leftPress();
    a.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    EXPECT_TRUE(a.frameVisible());
    EXPECT_FALSE(b.frameVisible());
    // A second press on the same panel turns its frame off again, and each press counts as one
    // toggle.
    a.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    EXPECT_FALSE(a.frameVisible());
    EXPECT_EQ(a.toggles, 2);
    b.showFrame(false);
    EXPECT_FALSE(b.hasFrame());
    EXPECT_EQ(b.Form::findControl(Module::kFrameEdgeIds[0]), nullptr);
}

TEST_F(EditContextTest, FrameEdgesSitOnTheFormsEdgesAndTakeTheHighlightColour)
{
    RecordingPanel panel;
    buildBound(context, panel, 300, 120);
    // The highlight is set before the frame exists, so the edges must pick up the colour when they
    // are made; switching it off later must recolour edges that already exist.
    panel.setHighlighted(true);
    panel.showFrame(true);
    panel.layoutFrame(3, 4, 14, -5, 2);
    // For the 300 by 120 form this gives l = 11, t = 4, r = 306 and b = 115. The horizontal edges
    // span 11 to 306, while the vertical ones run from 5 to 114 and so reach one unit into the top
    // edge (4 to 6) and the bottom edge (113 to 115).
    const int32_t l = 3 + 8, t = 4, r = 300 - 8 + 14, b = 120 - 5;
    const QV::GP::Rect expected[4] = {{l, t + 1, l + 2, b - 2 + 1}, {l, t, r, t + 2}, {r - 2, t + 1, r, b - 2 + 1},
                                      {l, b - 2, r, b}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(panel.frameEdge(i)->rect(), expected[i]) << i;
        EXPECT_EQ(panel.frameEdge(i)->backgroundColour(), Module::kHighlightedFrameColour);
        EXPECT_EQ(panel.frameEdge(i)->cursorKind(), 5);
    }
    panel.setHighlighted(false);
    EXPECT_EQ(panel.frameEdge(2)->backgroundColour(), Module::kFrameColour);
}

TEST_F(EditContextTest, DeleteRemovesTheModuleOnlyWhileTheFrameShows)
{
    RecordingPanel panel;
    buildBound(context, panel);
    panel.showFrame(true);
    for (int32_t key : {QV::UIA::KeyCode::Del, QV::UIA::KeyCode::BkSp}) {
        QV::UIA::KeyEventData down{key, -1, true};
        panel.setFrameVisible(false);
        EXPECT_FALSE(panel.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&down)));
        // The hidden-frame press must not add a removal. The count is 0 in the Del pass and
        // already 1 in the BkSp pass, because Del removed once with the frame visible.
        EXPECT_EQ(panel.removals, key == QV::UIA::KeyCode::Del ? 0 : 1);
        panel.setFrameVisible(true);
        EXPECT_TRUE(panel.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&down)));
    }
    EXPECT_EQ(panel.removals, 2);
}

TEST_F(EditContextTest, TheEditLockMakesAnotherThreadWaitUntilTheOutermostUnlock)
{
    context.lock();
    // The owning thread may lock again without blocking; this only raises the depth to 2, and each
    // lock needs its own unlock.
    context.lock();
    EXPECT_EQ(EditContext::current(), &context);
    std::atomic<bool> entered{false};
    std::atomic<EditContext*> seen{nullptr};
    std::thread other([&] {
        context.lock();
        entered = true;
        seen = EditContext::current();
        context.unlock();
    });
    context.unlock();
    EXPECT_EQ(EditContext::current(), &context);
    // The result does not depend on scheduling: whether or not the other thread has started, it
    // cannot get past lock() while this thread holds a level.
    EXPECT_FALSE(entered.load()); // still held at depth 1
    context.unlock();
    // Joining has to wait for the outermost unlock, since the other thread may be blocked in
    // lock() and the join would then never return.
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(seen.load(), &context);
    EXPECT_EQ(EditContext::current(), nullptr);
    EXPECT_EQ(context.lockDepth(), 0);
}

// --- Presets, routing ----------------------------------------------------------------------

class PresetPanelTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first, because the context is given the engine it creates.
        OneEngineTest::SetUp();
        ASSERT_TRUE(QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord));
        context.setEngine(engine.get());
    }
    void TearDown() override
    {
        // A loader set by a test captures that test's locals by reference, so it must be cleared
        // before anything later could call it.
        setModulePresetLoader({});
        setHostOutputChannelCountProvider({});
        clearPresetFolderTable();
        QV::QGL::exitToolkit();
        OneEngineTest::TearDown();
    }
    // The folder is taken by value, so the caller's path stays as it was while the names are
    // appended to the copy.
    static BPath below(BPath folder, std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            folder.append(BPath(n, true));
        return folder;
    }
    EditContext context;
};

// A drag holding a preset payload.
struct PresetDrag {
    // The format keeps the address of payload and the object is built from the format, so the
    // members must stay declared in this order and an instance must not be copied or moved.
    explicit PresetDrag(const BPath& path)
        : payload(path), format(&payload, nullptr), object(new QV::UIA::DETAIL::DirectDataObject(format))
    {
        // The drag only borrows this pointer; the object member holds the reference that keeps it
        // alive.
        drag.dataObject = object.get();
        drag.offeredEffects = 1;
    }
    PresetDropData payload;
    QV::UIA::InternalClipBoardFormat format;
    platform::window::ComPtr<platform::window::DataObject> object;
    QV::UIA::DragDropData drag;
};

TEST_F(PresetPanelTest, APresetFromOutsideBothFoldersIsRefusedAndOneFromTheUserFolderLoads)
{
    RecordingPanel panel("delay", 256);
    panel.kind = 0;
    // The module path is relative: the accepted preset below lies under the same two names inside
    // the user folder.
    panel.setPresetModulePath(below(BPath(), {"Effects", "Delay"}));
    buildBound(context, panel);
    std::vector<BPath> loaded;
    setModulePresetLoader([&](BEngine&, const BPath& p, int32_t address, int32_t, int32_t, int32_t, int32_t kind) {
        EXPECT_EQ(address, 256);
        EXPECT_EQ(kind, 0);
        loaded.push_back(p);
        return 0;
    });
    BPath elsewhere = localAppDataFolder();
    elsewhere.append(BPath("Echo.zqp"));
    PresetDrag outside(elsewhere);
    EXPECT_FALSE(panel.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&outside.drag)));
    BPath inside = below(userPresetsFolder(), {"Effects", "Delay"});
    inside.append(BPath("Echo.zqp"));
    PresetDrag user(inside);
    EXPECT_TRUE(panel.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&user.drag)));
    // Dragging over only tests whether the preset would be taken; the loader is not called until
    // the drop.
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(panel.handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&user.drag)));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0] == inside);
    // After the loader returns 0, the drop leaves a notice for the panel's own address waiting in
    // the context.
    EXPECT_TRUE(context.hasPending({256, 0}));
}

TEST_F(PresetPanelTest, TheFolderTableMatchesTheFirstRegisteredFolder)
{
    buildPresetFolderTable();
    EXPECT_EQ(presetFolderTableSize(), 74u);
    BPath delay = below(userPresetsFolder(), {"Effects", "Delay"});
    delay.append(BPath("Slap.zqp"));
    EXPECT_EQ(presetFolderClassId(delay), 0x42000);
    // The delay path lies under the user folder and this one under the factory folder, so the
    // table is shown to match under both roots. A path outside them answers -1.
    BPath eq = below(presetsFolder(), {"Filters", "Kalvo G-EQ"});
    eq.append(BPath("Flat.zqp"));
    EXPECT_EQ(presetFolderClassId(eq), 0x41800);
    EXPECT_EQ(presetFolderClassId(below(documentsFolder(), {"Other"})), -1);
    QV::GP::FileName factory;
    EXPECT_TRUE(factoryPresetsFolderName(factory));
    EXPECT_EQ(BPath::fromFileName(factory), presetsFolder());
}

TEST_F(PresetPanelTest, TheRoutingTextNamesEachChannelsOutput)
{
    RecordingPanel panel;
    buildBound(context, panel);
    setHostOutputChannelCountProvider([] { return 8; });
    BOutputConfiguration& outputs = engine->rack().outputs;
    outputs.strips[0].numChannels = 2;
    outputs.strips[1].numChannels = 3;
    // Strips take consecutive slots of the mapping: strip 0 uses slots 0 and 1, so the three
    // channels of strip 1 use slots 2 to 4.
    outputs.strips[2].numChannels = 0;
    outputs.physOutMapping[2] = 0;
    outputs.physOutMapping[3] = 1;
    outputs.physOutMapping[4] = 8;
    // Mapped outputs count from 0 and are shown from 1, so 0 and 1 read as 1 and 2. With 8 host
    // channels the valid outputs are 0 to 7, so 8 is shown as a dash. A strip without channels
    // gives an empty text.
    EXPECT_EQ(panel.outputRoutingText(1), "1|2|-");
    EXPECT_EQ(panel.outputRoutingText(2), "");
}

} // namespace
