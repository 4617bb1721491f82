// The header panels' timer tick, driven by hand: a hidden host swallows
// every event, the meters of the strip's channels take the engine's
// levels, a bank's memory text every fourth tick, the unloaded-sample
// notice's hold, the loading bar, and the large header's re-layout when it
// widens.
#include "inst_header_support.h"

#include "engine/dsp/peak_meter.h"

#include "ui/window/window_events.h"

namespace {

using panelstest::HeaderTest;

// Hidden, the header answers true to a timer tick and a mouse press alike and does no work for
// either. The same tick answers false once the host is shown again, so the swallowing depends on
// visibility alone.
TEST_F(HeaderTest, AHeaderWhoseHostIsHiddenSwallowsEveryEvent)
{
    InstHeaderBig* big = bigHeader();
    InstHeaderSmall* small = smallHeader(0);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    for (InstHeaderBase* header : {static_cast<InstHeaderBase*>(big), static_cast<InstHeaderBase*>(small)}) {
        // The container is what gets hidden, not the header itself, so the header has to look at
        // its host's state.
        auto* control = dynamic_cast<QV::QGL::Control*>(header->container());
        ASSERT_NE(control, nullptr);
        control->setVisible(false);
        // Kept from before the swallowed events: a tick that still refreshed the labels could
        // change this text.
        const std::string voices = textOf(*header, InstHeaderBase::kVoicesLabel);
        QV::UIA::MouseButtonEventData right{5, 5, QV::UIA::KeyCode::ModCtrl, 2, QV::UIA::kMousePress};
        EXPECT_TRUE(tick(*header));
        EXPECT_TRUE(header->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&right)));
        EXPECT_EQ(header->tickCount(), 0) << "nothing ticked";
        EXPECT_EQ(textOf(*header, InstHeaderBase::kVoicesLabel), voices);
        control->setVisible(true);
        EXPECT_FALSE(tick(*header));
    }
    // Three events went to the large header, but only the tick after it was shown again counts.
    EXPECT_EQ(big->tickCount(), 1);
    EXPECT_EQ(textOf(*big, InstHeaderBase::kVoicesLabel), "0");
}

TEST_F(HeaderTest, NineChannelsMoveTheFirstNineMetersOfTheWidestSet)
{
    setStripChannels(0, 9);
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->meterChannelCount(), 9);
    ASSERT_EQ(tone->channelCount, 9);
    // These seven ids lie past the nine channels (210 + 9 = 219). The preset 0.42 is a marker: a
    // tick that wrote to them would replace it.
    for (int32_t id = 219; id <= 225; ++id)
        big->meter(id)->setTarget(0.42f);
    // Each channel gets its own level, 0.1 up to 0.9, so a meter fed from the wrong channel fails
    // the comparison.
    for (int32_t c = 0; c < 9; ++c)
        feedLevel(0, c, 0.1f * float(c + 1));
    tick(*big);
    for (int32_t c = 0; c < 9; ++c)
        EXPECT_NEAR(big->meter(210 + c)->target(), meterPositionOfPeak(0.1f * float(c + 1)), 1e-6) << c;
    for (int32_t id = 219; id <= 225; ++id)
        EXPECT_FLOAT_EQ(big->meter(id)->target(), 0.42f) << id;
    // The ids below 210 were given no target here, so a tick that started its meters too low would
    // show up as a value other than 0.
    for (int32_t id = 200; id <= 209; ++id)
        EXPECT_FLOAT_EQ(big->meter(id)->target(), 0.0f) << id;
}

TEST_F(HeaderTest, ABanksMemoryTextIsWrittenEveryFourthTickAProgramsEveryTick)
{
    makeBank(7, {0, 1}, 0);
    InstContainer* bank = bankHeader(7);
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(big, nullptr);
    auto* bankMemory = dynamic_cast<QV::QGL::LabelControl*>(bank->QV::QGL::Form::findControl(InstHeaderBase::kMemoryLabel));
    auto* memory = dynamic_cast<QV::QGL::LabelControl*>(big->QV::QGL::Form::findControl(InstHeaderBase::kMemoryLabel));
    ASSERT_NE(bankMemory, nullptr);
    ASSERT_NE(memory, nullptr);
    std::vector<int32_t> bankWrites;
    std::vector<int32_t> writes;
    for (int32_t t = 1; t <= 9; ++t) {
        // The "x" is put back before each tick, so a text that differs afterwards was written by
        // that very tick, even if the value is the same as last time.
        bankMemory->setText("x");
        memory->setText("x");
        tick(*bank);
        tick(*big);
        if (bankMemory->text() != "x")
            bankWrites.push_back(t);
        if (memory->text() != "x")
            writes.push_back(t);
    }
    // The first tick writes, then three pass: 1, 1 + 4 = 5, 5 + 4 = 9. Nine ticks are the fewest
    // that show three writes.
    EXPECT_EQ(bankWrites, (std::vector<int32_t>{1, 5, 9}));
    EXPECT_EQ(writes.size(), 9u);
    EXPECT_EQ(textOf(*bank, InstHeaderBase::kVoicesLabel), "0");
}

TEST_F(HeaderTest, ANoticeDuringTheHoldRestartsItAndTheLampsFollowTheLoadStateAfterIt)
{
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    BProgramContainer& slot = *engine->rack().slot(0);
    tone->loadState = 1; // every sample in memory
    ASSERT_EQ(engine->instrumentLoadState(0, true), 1);
    // Tick 1 (counter 0, no hold) shows the load state: lamp 22.
    tick(*big);
    EXPECT_EQ(valueOf(*big, 22), 2);
    EXPECT_EQ(valueOf(*big, 34), 0);
    // Storing 2 posts the notice. The tick that takes it puts 1 back, so one store gives one
    // notice.
    slot.sampleLoadState.store(2);
    tick(*big);
    EXPECT_EQ(big->noticeHold(), 5);
    EXPECT_EQ(valueOf(*big, 34), 5);
    EXPECT_EQ(slot.sampleLoadState.load(), 1) << "the notice is taken";
    tick(*big);
    tick(*big);
    EXPECT_EQ(big->noticeHold(), 3);
    // Posted with the hold at 3: plain counting down would leave 2 after the next tick, a restart
    // gives 5.
    slot.sampleLoadState.store(2);
    tick(*big);
    EXPECT_EQ(big->noticeHold(), 5) << "restarted";
    // The lamps stay until the hold is over and the counter is back at 0.
    int32_t ticks = 0;
    // The limit of 20 makes a lamp that never changes back end in failed checks instead of an
    // endless loop.
    while (valueOf(*big, 34) == 5 && ticks < 20) {
        tick(*big);
        ++ticks;
    }
    EXPECT_EQ(big->noticeHold(), 0);
    EXPECT_EQ(big->tickCount(), 1) << "recomputed on a tick with counter 0";
    EXPECT_EQ(valueOf(*big, 22), 2);
    // A hold of 5 loses one per tick, so the lamp cannot change back in fewer than five.
    EXPECT_GE(ticks, 5);
}

TEST_F(HeaderTest, TheLoadingBarShowsTheLoadedShareBetweenOneAndNinetyNinePercent)
{
    InstHeaderBaseSFC* control = nullptr;
    InstHeaderForm* frame = headerForm(control);
    ASSERT_NE(frame, nullptr);
    control->setSlot(0);
    QV::QGL::Control* bar = frame->findControl(InstHeaderForm::kBar);
    QV::QGL::Control* barFrame = frame->findControl(InstHeaderForm::kBarFrame);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(barFrame, nullptr);
    const int32_t full = frame->barFullWidth();
    ASSERT_GT(full, 0);
    const int32_t left = bar->rect().left;
    // The width is compared only where the bar is shown; the 0 of the hidden cases is a filler.
    struct Case {
        float fraction;
        bool shown;
        int32_t width;
    };
    // Hidden and shown cases alternate, so the bar must also come back after being hidden. With a
    // full width of 200, 0.5 expects 100 and 0.25 expects 50; the tolerance of 1 pixel covers
    // rounding. 0.99 itself already counts as hidden.
    for (const Case& c : {Case{0.5f, true, (full + 1) / 2}, Case{0.99f, false, 0}, Case{0.25f, true, full / 4},
                          Case{0.005f, false, 0}, Case{1.0f, false, 0}}) {
        tone->loadedFraction = c.fraction;
        tick(*frame);
        EXPECT_EQ(bar->isVisible(), c.shown) << c.fraction;
        EXPECT_EQ(barFrame->isVisible(), c.shown) << c.fraction;
        if (c.shown) {
            EXPECT_EQ(bar->rect().left, left);
            EXPECT_NEAR(bar->width(), c.width, 1) << c.fraction;
        }
    }
    // Raised 64 pixels in rack view mode 2, and back.
    const int32_t top = bar->rect().top;
    frame->setLoadBarRaised(true);
    EXPECT_EQ(bar->rect().top, top - 64);
    // Raising twice must not add up: a second shift would put the bar 128 pixels higher.
    frame->setLoadBarRaised(true);
    EXPECT_EQ(bar->rect().top, top - 64);
    frame->setLoadBarRaised(false);
    EXPECT_EQ(bar->rect().top, top);
}

TEST_F(HeaderTest, WideningTheLargeHeaderKeepsItsCentreControlsHalfWayBack)
{
    InstHeaderBig* big = bigHeader();
    ASSERT_NE(big, nullptr);
    // Positions are taken before the resize, in the order of kCentredControls, because the later
    // loop pairs them by index.
    std::vector<QV::GP::Rect> before;
    for (int32_t id : InstHeaderBig::kCentredControls) {
        QV::QGL::Control* c = big->QV::QGL::Form::findControl(id);
        ASSERT_NE(c, nullptr) << id;
        before.push_back(c->rect());
    }
    // What the anchors alone do, on a copy of each control's anchor.
    big->resizeChildren(big->width() + 20, big->height());
    for (std::size_t i = 0; i < InstHeaderBig::kCentredControls.size(); ++i) {
        QV::QGL::Control* c = big->QV::QGL::Form::findControl(InstHeaderBig::kCentredControls[i]);
        // The anchor alone moves a control by the whole 20 or not at all; the header then takes 10
        // back from either. A control at left 100 ends at 100 + 20 - 10 = 110, or at 100 + 0 - 10
        // = 90.
        const int32_t anchored = (c->anchor() & 0xF) == 2 ? 20 : 0;
        EXPECT_EQ(c->rect().left, before[i].left + anchored - 10) << InstHeaderBig::kCentredControls[i];
        EXPECT_EQ(c->rect().top, before[i].top);
        EXPECT_EQ(c->width(), before[i].right - before[i].left);
    }
    // The frame's right edge follows the new width.
    ASSERT_TRUE(big->hasFrame());
    EXPECT_EQ(big->frameEdge(2)->rect().right, big->width());
}

} // namespace
