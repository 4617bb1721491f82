// The surround editor on a form of the headless toolkit: dragging a source
// by the mouse under each link mode, the notices, and the markers it paints.
#include "graph_test_support.h"

#include "ui/controls/control_classes.h"
#include "ui/controls/surround_editor.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/picture_manager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using graphtest::kLeft;
using graphtest::kRight;

constexpr int32_t kSpeakerPicture = 30301;
constexpr int32_t kSourcePicture = 30302;
constexpr int32_t kReferencePicture = 30303;
constexpr uint32_t kSourceColour = 0xFF20A040u;
constexpr uint32_t kReferenceColour = 0xFFA02040u;

class SurroundEditorTest : public graphtest::GraphControlTest {
protected:
    void SetUp() override
    {
        GraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        // The class by its name, as the program's start sets it.
        registerProgramControls();
        RegisterUiClasses();
        // Speakers 20 × 20 (the margins), sources and references 10 × 10.
        addPicture(kSpeakerPicture, 20, 0xFF808080u);
        addPicture(kSourcePicture, 10, kSourceColour);
        addPicture(kReferencePicture, 10, kReferenceColour);
        editor = addByName<SurroundEditor>("SurroundEditor", {0, 0, 200, 200});
        ASSERT_NE(editor, nullptr);
        editor->setPictures(kSpeakerPicture, kSourcePicture, kReferencePicture);
        editor->addListener(&notices);
        // Usable 200 − 2 × 10 − 4 = 176 pixels each way.
        ASSERT_EQ(editor->usableWidth(), 176);
    }
    void addPicture(int32_t id, int32_t size, uint32_t colour)
    {
        QV::QGL::PictureManager* pictures = form->pictureManager();
        ASSERT_NE(pictures, nullptr);
        pictures->add(uint32_t(id)).first->setPicture(graphtest::filledPicture(size, size, colour).release());
    }
    void sources(std::initializer_list<std::pair<float, float>> at)
    {
        editor->sourceCount = int32_t(at.size());
        int32_t i = 0;
        for (const auto& [x, y] : at) {
            editor->sourceX[i] = editor->referenceX[i] = x;
            editor->sourceY[i] = editor->referenceY[i] = y;
            ++i;
        }
    }
    // The centre of source i's icon.
    std::pair<int32_t, int32_t> centreOf(int32_t i) const
    {
        const QV::GP::Rect r = editor->sourceRect(i);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A drag of source k by (dx, dy) pixels.
    void dragSource(int32_t k, int32_t dx, int32_t dy)
    {
        const auto [x, y] = centreOf(k);
        press(x, y);
        move(x + dx, y + dy);
        release(x + dx, y + dy);
        // The panel's answer to the drag's end: the places written become
        // the references, where the next drag starts.
        for (int32_t i = 0; i < editor->sourceCount; ++i) {
            editor->referenceX[i] = editor->sourceX[i];
            editor->referenceY[i] = editor->sourceY[i];
        }
    }
    void expectAt(int32_t i, float x, float y)
    {
        EXPECT_NEAR(editor->sourceX[i], x, 1e-5f) << "source " << i;
        EXPECT_NEAR(editor->sourceY[i], y, 1e-5f) << "source " << i;
    }

    SurroundEditor* editor = nullptr;
    struct Recorder : QV::QGL::ControlListener {
        bool onControlEvent(int32_t, int32_t code, intptr_t data) override
        {
            if (code == QV::QGL::kValueChangedEvent && data)
                heard.push_back(*reinterpret_cast<const SurroundEditNotice*>(data));
            return true;
        }
        std::vector<SurroundEditNotice> heard;
    } notices;
};

TEST_F(SurroundEditorTest, ADragPastTheEdgeStopsAtTheEdgeAndReportsEverySource)
{
    editor->linkMode = SurroundEditor::kLinkIndividual;
    sources({{0.5f, 0.5f}, {0.2f, 0.2f}});
    const auto [x, y] = centreOf(0);
    press(x, y);
    EXPECT_EQ(editor->draggedSource(), 0);
    EXPECT_EQ(editor->cursorKind(), 7);
    move(x + 400, y);
    expectAt(0, 1.0f, 0.5f);
    expectAt(1, 0.2f, 0.2f);
    ASSERT_EQ(notices.heard.size(), 2u);
    EXPECT_EQ(notices.heard[0].code, QV::UIA::kMouseMoveEvent);
    EXPECT_EQ(notices.heard[0].index, 0);
    EXPECT_FLOAT_EQ(notices.heard[0].x, 1.0f);
    EXPECT_EQ(notices.heard[1].index, 1);
    release(x + 400, y);
    EXPECT_EQ(editor->draggedSource(), -1);
    EXPECT_EQ(editor->cursorKind(), 1);
}

TEST_F(SurroundEditorTest, ADragWhoseMouseIsTakenEndsWithTheNoticeOfItsRelease)
{
    // A menu or a dialog taking the mouse mid-drag: the panel hears the
    // drag's end, as at a release, and the pointer passing over the editor
    // later moves no source.
    editor->linkMode = SurroundEditor::kLinkIndividual;
    sources({{0.5f, 0.5f}});
    const auto [x, y] = centreOf(0);
    press(x, y);
    move(x + 400, y);
    notices.heard.clear();
    form->releaseCapture();
    ASSERT_EQ(notices.heard.size(), 1u);
    EXPECT_EQ(notices.heard[0].code, QV::UIA::kMouseButtonEvent);
    EXPECT_EQ(notices.heard[0].index, 0);
    EXPECT_FLOAT_EQ(notices.heard[0].x, 1.0f);
    EXPECT_EQ(editor->draggedSource(), -1);
    EXPECT_EQ(editor->cursorKind(), 1);
    move(x, y + 30);
    expectAt(0, 1.0f, 0.5f);
    EXPECT_EQ(notices.heard.size(), 1u);
}

TEST_F(SurroundEditorTest, InSyncModeASourceAtTheEdgeStaysWhileTheOthersMove)
{
    editor->linkMode = SurroundEditor::kLinkSync;
    sources({{0.5f, 0.5f}, {1.0f, 0.5f}});
    dragSource(0, 44, 0); // 44 of 176 pixels: a quarter
    expectAt(0, 0.75f, 0.5f);
    expectAt(1, 1.0f, 0.5f);
    dragSource(0, -88, 0);
    expectAt(0, 0.25f, 0.5f);
    expectAt(1, 0.5f, 0.5f); // it moves back with the others
}

TEST_F(SurroundEditorTest, MirrorModesPlaceTheOtherSourcesAroundTheDraggedOne)
{
    editor->linkMode = SurroundEditor::kLinkXYMirror;
    sources({{0.25f, 0.25f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
    editor->arrangeFromFirst();
    expectAt(1, 0.75f, 0.75f);
    expectAt(2, 0.25f, 0.75f);
    expectAt(3, 0.75f, 0.25f);
    ASSERT_EQ(notices.heard.size(), 4u);
    EXPECT_EQ(notices.heard[3].code, 0) << "an arrangement the panel asked for";

    // Centre mirror: evenly on the circle through the dragged source, in
    // index order; at the exact centre every source goes there.
    editor->linkMode = SurroundEditor::kLinkCentreMirror;
    editor->sourceX[0] = 0.5f;
    editor->sourceY[0] = 0.2f;
    editor->arrangeFromFirst();
    expectAt(1, 0.8f, 0.5f);
    expectAt(2, 0.5f, 0.8f);
    expectAt(3, 0.2f, 0.5f);
    editor->sourceY[0] = 0.5f;
    editor->arrangeFromFirst();
    for (int32_t i = 0; i < 4; ++i)
        expectAt(i, 0.5f, 0.5f);

    // The panel's reset: the first source up, mode 2 above two sources.
    editor->resetFirstSource();
    expectAt(0, 0.2f, 0.2f);
}

TEST_F(SurroundEditorTest, AReferenceMarkerShowsFromFourPixelsAway)
{
    sources({{0.5f, 0.5f}});
    const struct {
        int32_t pixels;
        bool shown;
    } cases[] = {{0, false}, {3, false}, {4, true}};
    for (const auto& c : cases) {
        editor->referenceX[0] = 0.5f + float(c.pixels) / 176.0f;
        const QV::GP::Rect r = editor->referenceRect(0);
        ASSERT_EQ(r.left - editor->sourceRect(0).left, c.pixels);
        const auto picture = render();
        EXPECT_EQ(picture->at(r.right - 1, r.top) == kReferenceColour, c.shown) << c.pixels;
        EXPECT_EQ(picture->at(editor->sourceRect(0).left, r.top), kSourceColour) << c.pixels;
    }
    // The outline of the field, one dot every 2 pixels, around the usable
    // area (which starts at 10 + 2 and is 176 wide).
    const auto picture = render();
    EXPECT_EQ(picture->at(11, 11), SurroundEditor::kOutlineColour);
    EXPECT_EQ(picture->at(12, 11), 0xFF000000u);
    EXPECT_EQ(picture->at(187, 188), SurroundEditor::kOutlineColour);
    EXPECT_EQ(picture->at(188, 187), SurroundEditor::kOutlineColour);
}

TEST_F(SurroundEditorTest, RightClicksStopAtTheEditor)
{
    sources({{0.5f, 0.5f}});
    const auto [x, y] = centreOf(0);
    for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
        QV::UIA::MouseButtonEventData event{x, y, 0, kRight, action};
        EXPECT_TRUE(editor->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event)));
    }
    EXPECT_EQ(editor->draggedSource(), -1);
    EXPECT_TRUE(notices.heard.empty());
    EXPECT_TRUE(heard.codes.empty()) << "nothing reached the form's listeners";
}

} // namespace
