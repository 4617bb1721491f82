// The script wave display over a real engine's zone, and the simple wave
// display and the slicing sensitivity overlay on their own: bars for the
// first 256 segments only, value drags clamped and fine with Shift, the
// Control reset, the MIDI drag-out read back by a python3 struct reader
// (and no drag when the file could not be written), the split marker's grab
// zone and labels, and the overlay's lines and values.
#include "sample_view_test_support.h"

#include "ui/controls/simple_wave_display.h"
#include "ui/controls/smooth_wf_display.h"

#include "engine/paths/path.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/samples/slice_table.h"

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"

#include "platform/headless/headless_services.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using sampleviewtest::kBackground;
using sampleviewtest::SampleViewTest;
namespace pw = platform::window;

using qgl_test::FileDropTarget;

class SmoothWFDisplayTest : public SampleViewTest {
protected:
    void SetUp() override
    {
        SampleViewTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        build(48000);
        form->setSize(620, 120);
        auto made = std::make_unique<SmoothWFDisplay>();
        made->setEditOps(&ops);
        made->engine = engine.get();
        made->address = 0;
        made->zoneId = zone->uniqueID;
        made->flags = SmoothWFDisplay::kShowSlices | SmoothWFDisplay::kEditValues;
        display = &add(std::move(made), {0, 0, 480, 100});
        heard.onEvent = [this](int32_t, intptr_t data) {
            if (data)
                notices.push_back(*reinterpret_cast<const SliceValueNotice*>(data));
        };
    }
    // `count` markers, `step` frames apart from `first`.
    void markers(int32_t count, int32_t first, int32_t step)
    {
        ASSERT_EQ(zone->resizeSliceList(count, 48000), 0);
        BSliceEntry* e = zone->sliceList()->entries();
        for (int32_t i = 0; i < count; ++i)
            e[i].position = first + i * step;
    }

    SmoothWFDisplay* display = nullptr;
    std::vector<SliceValueNotice> notices;
};

TEST_F(SmoothWFDisplayTest, MoreThan257MarkersShowBarsForTheFirst256SegmentsOnly)
{
    // 300 markers 160 frames apart over 600 pixels: one every second
    // pixel, segment k over pixels 2k and 2k + 1.
    display->setRect({0, 0, 600, 100});
    markers(300, 0, 160);
    display->values.fill(1.0f);
    EXPECT_EQ(display->segmentAt(511), 255);
    EXPECT_EQ(display->segmentAt(513), -1);
    EXPECT_EQ(display->segmentAt(599), -1);
    display->flags = SmoothWFDisplay::kEditValues;
    auto picture = render(kBackground);
    const uint32_t barsOff = picture->at(511, 50);
    display->flags = SmoothWFDisplay::kShowSlices | SmoothWFDisplay::kEditValues;
    picture = render(kBackground);
    // Full bars end in a white line on the top row and are shaded below;
    // the odd columns hold no slice line.
    EXPECT_EQ(picture->at(511, 0), 0xFFFFFFFFu) << "segment 255 has its bar";
    EXPECT_NE(picture->at(511, 50), barsOff);
    EXPECT_NE(picture->at(513, 0), 0xFFFFFFFFu) << "segment 256 has none";
    EXPECT_EQ(picture->at(513, 50), barsOff);
    // The density image covers the whole width once per paint.
    EXPECT_EQ(ops.calls("density").back(), "density 600 100");
}

TEST_F(SmoothWFDisplayTest, ValueDragsAreClampedFineWithShiftAndResetWithControl)
{
    // Two segments of 120 pixels from pixel 120 (frame 12,000) on.
    markers(3, 12000, 12000);
    EXPECT_TRUE(press(60, 50)) << "left of the first marker: consumed, nothing selected";
    EXPECT_EQ(display->selectedSegment(), -1);
    EXPECT_TRUE(release(60, 50));
    EXPECT_TRUE(press(470, 50));
    EXPECT_EQ(display->selectedSegment(), -1) << "right of the last marker";
    release(470, 50);

    struct Case {
        int32_t flags;
        int32_t toY;
        int32_t modifiers;
        float expected;
    };
    const int32_t bipolar = SmoothWFDisplay::kShowSlices | SmoothWFDisplay::kEditValues | SmoothWFDisplay::kBipolar;
    const int32_t unipolar = SmoothWFDisplay::kShowSlices | SmoothWFDisplay::kEditValues;
    // Pressed on the bottom row: −1 lies the full height above it.
    for (const Case& c : {Case{bipolar, -1000, 0, 1.0f}, Case{bipolar, 5000, 0, -1.0f}, Case{unipolar, 5000, 0, 0.0f},
                          Case{unipolar, -1000, 0, 1.0f}, Case{unipolar, -1, graphtest::kShift, 0.1f},
                          Case{bipolar, -1, graphtest::kShift, 0.2f}}) {
        display->flags = c.flags;
        display->values[0] = 0.0f;
        notices.clear();
        EXPECT_TRUE(press(150, 99));
        move(150, c.toY, c.modifiers);
        release(150, c.toY);
        EXPECT_NEAR(display->values[0], c.expected, 1e-6) << c.flags << " " << c.toY;
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[0].code, QV::UIA::kMouseButtonEvent);
        EXPECT_EQ(notices[1].code, QV::UIA::kMouseMoveEvent);
        EXPECT_EQ(notices[1].segment, 0);
    }
    // Control resets the pressed segment's value and notifies it.
    display->values[1] = 0.7f;
    notices.clear();
    EXPECT_TRUE(press(300, 50, graphtest::kLeft, graphtest::kCtrl));
    EXPECT_EQ(display->values[1], 0.0f);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].segment, 1);
    release(300, 50);
    // A double-click changes nothing.
    display->values[1] = 0.7f;
    notices.clear();
    EXPECT_TRUE(button(300, 50, QV::UIA::kMouseDoubleClick, graphtest::kLeft, graphtest::kCtrl));
    EXPECT_EQ(display->values[1], 0.7f);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(ops.calls("set").empty()) << "the display edits nothing in the engine";
}

// A python3 struct reader of a standard MIDI file: the note-ons and the
// time signature.
std::string readMidi(const std::filesystem::path& file)
{
    const std::string script =
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "assert d[:4] == b'MThd'\n"
        "p = 8 + struct.unpack('>I', d[4:8])[0]\n"
        "notes, sig = [], None\n"
        "while p < len(d):\n"
        "    kind, n = d[p:p+4], struct.unpack('>I', d[p+4:p+8])[0]\n"
        "    t, e, p = p + 8, p + 8 + n, p + 8 + n\n"
        "    if kind != b'MTrk': continue\n"
        "    status = 0\n"
        "    while t < e:\n"
        "        while d[t] & 0x80: t += 1\n"
        "        t += 1\n"
        "        if d[t] & 0x80: status = d[t]; t += 1\n"
        "        if status == 0xFF:\n"
        "            mt, ln = d[t], d[t+1]\n"
        "            if mt == 0x58: sig = '%d/%d' % (d[t+2], 2 ** d[t+3])\n"
        "            t += 2 + ln\n"
        "        elif status & 0xF0 in (0x80, 0x90, 0xA0, 0xB0, 0xE0):\n"
        "            if status & 0xF0 == 0x90 and d[t+1] > 0: notes.append(d[t])\n"
        "            t += 2\n"
        "        else: t += 1\n"
        "print(' '.join(map(str, notes)), sig)\n";
    const auto source = file.parent_path() / "read_midi.py";
    zt::writeFile(source, script);
    return zt::runCommand("python3 '" + source.string() + "' '" + file.string() + "'").output;
}

TEST_F(SmoothWFDisplayTest, AValueDragWhoseMouseIsTakenStopsWhereItWas)
{
    // A menu or a dialog taking the mouse mid-drag: the segment keeps the
    // value dragged so far, and the pointer passing over the wave later
    // changes none.
    markers(3, 12000, 12000);
    display->values[0] = 0.0f;
    EXPECT_TRUE(press(150, 99));
    move(150, 49);
    const float dragged = display->values[0];
    ASSERT_GT(dragged, 0.0f);
    form->releaseCapture();
    EXPECT_EQ(display->selectedSegment(), -1);
    notices.clear();
    move(150, 0);
    EXPECT_EQ(display->values[0], dragged);
    EXPECT_TRUE(notices.empty());
}

TEST_F(SmoothWFDisplayTest, TheSlicesDragOutAsAMidiFileOfOneNotePerMarkerListedForDeletion)
{
    // Four slices: the last marker is the zone's end.
    markers(5, 0, 12000);
    zone->measureNum = 3;
    zone->measureDenom = 8;
    display->flags = SmoothWFDisplay::kShowSlices | SmoothWFDisplay::kMidiButton;
    EXPECT_EQ(display->buttonRect(), (QV::QGL::Rect{467, 0, 480, 13}));
    auto target = std::make_unique<FileDropTarget>();
    target->setRect({0, 100, 480, 120});
    FileDropTarget& drop = static_cast<FileDropTarget&>(*form->addControl(std::move(target)));
    QV::QGL::FormManager manager;
    manager.setResourceManager(&resources);
    manager.addForm(*form, -1, true);
    QV::QGL::Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    ASSERT_TRUE(qgl_test::openDropFrame(frame, backend, 620, 120));
    const std::vector<platform::headless::DragInput> script = {
        {platform::headless::DragInput::Kind::Move, {100, 110}, pw::MK_LBUTTON},
        {platform::headless::DragInput::Kind::Release, {}, 0}};

    // A write that fails: no drag, no file offered.
    ops.failExport = true;
    backend.headlessDragDrop().script(script);
    EXPECT_TRUE(press(470, 5));
    move(472, 6);
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 2u);
    EXPECT_TRUE(drop.dropped.empty());
    release(472, 6);

    ops.failExport = false;
    EXPECT_TRUE(press(470, 5));
    move(472, 6);
    release(472, 6);
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 0u);
    ASSERT_EQ(drop.dropped.size(), 1u);
    const std::filesystem::path written = drop.dropped[0];
    EXPECT_EQ(written.filename(), "sine.mid");
    ASSERT_TRUE(std::filesystem::exists(written));
    // Four markers from note 60 on, in the zone's 3/8.
    EXPECT_EQ(readMidi(written), "60 61 62 63 3/8\n");
    // Listed for deletion in the program's list.
    BPath list = BDeferredDeletionList::standard().file();
    std::string text;
    ASSERT_TRUE(list.toString(text, BPath::kNativeStyle));
    EXPECT_NE(zt::readTextFile(text).find("sine.mid"), std::string::npos);
    manager.removeForm(*form, false);
}

// --- The simple wave display and the sensitivity overlay ------------------------------

class SimpleDisplaysTest : public graphtest::GraphControlTest {};

TEST_F(SimpleDisplaysTest, TheSplitMarkerIsGrabbedFromEightPixelsLeftAndNoticedAfterEveryDrag)
{
    auto made = std::make_unique<SimpleWaveFormDisplay>();
    SimpleWaveFormDisplay& display = add(std::move(made), {50, 20, 250, 80});
    ASSERT_NE(display.envelope(), nullptr);
    display.markerPosition = 0.0f;
    // Left of the control only a held capture would bring the press: sent
    // to the display itself.
    const auto direct = [&](int32_t x, int32_t action) {
        QV::UIA::MouseButtonEventData event{x, 50, 0, graphtest::kLeft, action};
        return display.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    };
    EXPECT_FALSE(direct(41, QV::UIA::kMousePress)) << "left of the grab zone";
    EXPECT_TRUE(direct(42, QV::UIA::kMousePress));
    EXPECT_TRUE(display.dragging());
    EXPECT_TRUE(direct(42, QV::UIA::kMouseRelease));
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 1) << "a release without a move still notices";
    EXPECT_EQ(display.markerPosition, 0.0f);
    EXPECT_TRUE(press(50, 50));
    move(400, 50);
    EXPECT_EQ(display.markerPosition, 1.0f);
    move(100, 50);
    EXPECT_FLOAT_EQ(display.markerPosition, 0.25f);
    release(100, 50);
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 2);

    // At 0 the label box starts 14 pixels left of the control.
    display.markerPosition = 0.0f;
    auto picture = graphtest::filledPicture(300, 100, kBackground);
    display.draw(*picture);
    EXPECT_NE(picture->at(36, 20), kBackground);
    EXPECT_EQ(picture->at(35, 20), kBackground);
    EXPECT_EQ(picture->at(50, 50), 0xFF00FF00u) << "the dotted line, every second row";
    EXPECT_NE(picture->at(50, 51), 0xFF00FF00u);
    // The envelope the owner wrote: a column from −0.5 to 0.5.
    display.markerPosition = -1.0f;
    display.envelope()[2 * 100] = -0.5f;
    display.envelope()[2 * 100 + 1] = 0.5f;
    picture = graphtest::filledPicture(300, 100, kBackground);
    display.draw(*picture);
    // Half height 30 about row 50: rows 35 to 64.
    EXPECT_EQ(picture->at(150, 35), SimpleWaveFormDisplay::kWaveColour);
    EXPECT_EQ(picture->at(150, 64), SimpleWaveFormDisplay::kWaveColour);
    EXPECT_EQ(picture->at(150, 34), kBackground);
    EXPECT_EQ(picture->at(150, 66), kBackground);
}

TEST_F(SimpleDisplaysTest, AMarkerOrLineDragWhoseMouseIsTakenIsNoticedAsItsReleaseAndEnds)
{
    // A menu or a dialog taking the mouse mid-drag: the owner hears the
    // final notice the release would give (code 1000), and the pointer
    // passing over the control later drags nothing.
    auto display = std::make_unique<SimpleWaveFormDisplay>();
    SimpleWaveFormDisplay& split = add(std::move(display), {50, 20, 250, 80});
    auto made = std::make_unique<SliceSensOverlay>();
    SliceSensOverlay& overlay = add(std::move(made), {0, 100, 300, 200}, 2);
    overlay.setVisible(true);
    overlay.setEnabled(true);
    overlay.minimum = 1.0f;
    overlay.maximum = 3.0f;
    overlay.setLargestDistance(40);
    overlay.setValue(2.0f);
    std::vector<int32_t> codes;
    heard.onEvent = [&](int32_t, intptr_t data) {
        if (data)
            codes.push_back(reinterpret_cast<const WaveNotice*>(data)->code);
    };

    split.markerPosition = 0.0f;
    ASSERT_TRUE(press(50, 50));
    move(100, 50);
    codes.clear();
    form->releaseCapture();
    EXPECT_EQ(codes, std::vector<int32_t>{QV::UIA::kMouseButtonEvent});
    EXPECT_FALSE(split.dragging());
    move(200, 50);
    EXPECT_FLOAT_EQ(split.markerPosition, 0.25f);

    ASSERT_TRUE(move(100, 120));
    ASSERT_TRUE(press(100, 120));
    move(100, 110);
    codes.clear();
    form->releaseCapture();
    EXPECT_EQ(codes, std::vector<int32_t>{QV::UIA::kMouseButtonEvent});
    EXPECT_NE(overlay.state(), SliceSensOverlay::kDragging);
}

TEST_F(SimpleDisplaysTest, TheOverlaysLinesSetTheValueAndMeetInTheMiddle)
{
    auto made = std::make_unique<SliceSensOverlay>();
    SliceSensOverlay& overlay = add(std::move(made), {0, 0, 300, 100});
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isEnabled());
    overlay.setVisible(true);
    overlay.setEnabled(true);
    overlay.minimum = 1.0f;
    overlay.maximum = 3.0f;
    overlay.setLargestDistance(40);
    overlay.setValue(2.0f);
    EXPECT_EQ(overlay.distance(), 20);
    overlay.setValue(2.0f);
    EXPECT_EQ(overlay.distance(), 20);
    overlay.setValue(9.0f);
    EXPECT_EQ(overlay.value(), 3.0f) << "stored as the maximum";
    EXPECT_EQ(overlay.distance(), 40);

    // The top line (row 40) dragged above the top: distance 0, the minimum;
    // then far down: it stops at the largest distance.
    EXPECT_TRUE(move(100, 42));
    EXPECT_EQ(overlay.state(), SliceSensOverlay::kHovering);
    EXPECT_TRUE(press(100, 42));
    EXPECT_TRUE(move(100, -30));
    EXPECT_EQ(overlay.distance(), 0);
    EXPECT_EQ(overlay.value(), 1.0f);
    EXPECT_TRUE(move(100, 90));
    EXPECT_EQ(overlay.distance(), 40);
    EXPECT_EQ(overlay.value(), 3.0f);
    EXPECT_TRUE(move(100, 30));
    EXPECT_FLOAT_EQ(overlay.value(), 2.5f);
    EXPECT_TRUE(release(100, 30));
    EXPECT_EQ(heard.count(QV::QGL::kValueChangedEvent), 4) << "three steps and the release";

    // A largest distance beyond half the height: the lines meet at 50.
    overlay.setLargestDistance(1000);
    EXPECT_EQ(overlay.largestDistance(), 50);
    overlay.setValue(1.0f);
    overlay.setValue(3.0f);
    const auto picture = render(kBackground);
    EXPECT_NE(picture->at(0, 50), kBackground);
    EXPECT_NE(picture->at(0, 49), kBackground);
    EXPECT_EQ(picture->at(1, 50), kBackground) << "dotted: every third pixel";
    EXPECT_EQ(picture->at(3, 49), picture->at(0, 49));

    // A new largest distance places the lines for the value kept.
    overlay.setValue(2.0f);
    ASSERT_EQ(overlay.distance(), 25);
    overlay.setLargestDistance(20);
    EXPECT_EQ(overlay.distance(), 10);
}

} // namespace
