// The send levels and surround panner panels in the real main window on a
// private Xvfb server, built by the edit view by name from their compiled
// forms.
//
// Send levels: a sox-tone instrument whose bus 3 holds a feedback
// compressor with its side chain on and whose send slots hold a reverb and
// a delay; group 0's send levels effect shows three rows, the bus's name
// first; the fourth row's place shows only the group look. Kept as
// build/artefacts/effect_send_levels_panel.png.
//
// Surround: the panner in group slot 0 with two sources; the source icon's
// colour reads at the first source's place in the speaker field, and moves
// with the user's drag, which reaches the engine. Kept as
// build/artefacts/effect_surround_panel.png (and _dragged); a layout chosen
// relabels the channel meters (effect_surround_panel_layout_2_0.png); the
// longest name ends in "..." in its button (_layout_16_0.png).
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_sendlevels_surround.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/surround_editor.h"
#include "ui/toolkit/label_control.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "x11_program_window_support.h"

namespace {

constexpr uint32_t kSourceFill = 0xFFB000u;
// The ring of the reference marker (picture 749).
constexpr uint32_t kReferenceRing = 0xC8C8C8u;
// A knob's unit button behind its text.
constexpr uint32_t kUnitBackground = 0x303234u;

class X11SendSurroundTest : public panelstest::X11ProgramWindowTest {
protected:
    // Opens the edit view of instrument 0, whose group 0 edits its insert
    // slot 0, and answers that slot's panel: of class P, from form
    // `formId`.
    template <class P>
    P* openGroupPanel(RackWindow& window, InstEdit*& view, int32_t formId)
    {
        Multi* multi = nullptr;
        openEditView(window, multi, view);
        InstEditSubFormCtrl* host = view ? view->groupEffectPanel() : nullptr;
        EXPECT_NE(host, nullptr);
        if (!host)
            return nullptr;
        EXPECT_EQ(host->formId(), formId);
        auto* panel = dynamic_cast<P*>(host->panel());
        EXPECT_NE(panel, nullptr) << "the program registers the panel";
        return panel;
    }
};

TEST_F(X11SendSurroundTest, TheEditViewShowsTheSendLevelsRowsOnScreen)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Send Levels", BParFX::kSendLevels);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(engine.setBusEffectType(0, 0, BParFX::kFBComp, 0, 3));
    const BParValue on = BParValue::ofInt(1);
    SetEngineParameter(engine, 0, 440, BParValueRequest::kPhysical, &on, 0, -1, 6, false, false, true);
    program->buses[3].name = "Drums";
    engine.setFxSlotEffectType(0, 0, BParFX::kReverb);
    engine.setFxSlotEffectType(0, 1, BParFX::kDelay);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openGroupPanel<SendLevelsModuleGroup>(window, view, SendLevelsModuleBase::kFormId);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->assignedRows(), 3);
    EXPECT_EQ(panel->rowCaption(0)->text(), "Drums");
    EXPECT_EQ(panel->rowCaption(1)->text(), "Reverb");
    EXPECT_EQ(panel->rowCaption(2)->text(), "Delay");

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto onScreen = [&](QV::GP::Rect r) { return shownInView(*panel, *view, r); };
    const QV::GP::Rect whole = onScreen({0, 0, panel->width(), panel->height()});
    ASSERT_LT(whole.bottom, 950) << "the panel shows in the window";
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    // The third row's knob is drawn; the fourth row's place shows the look.
    const QV::GP::Rect shownKnob = onScreen(panel->rowKnob(2)->rect());
    const QV::GP::Rect hiddenKnob = onScreen(panel->rowKnob(3)->rect());
    EXPECT_LT(pixelsOf(id, look, shownKnob.left + 10, shownKnob.top + 10, 40, 40), 1600);
    EXPECT_EQ(pixelsOf(id, look, hiddenKnob.left + 10, hiddenKnob.top + 10, 40, 40), 1600);
    keepScreenshot(id, "effect_send_levels_panel.png");
    window.manager.setEngine(nullptr);
}

TEST_F(X11SendSurroundTest, TheSurroundFieldShowsTheSourcesAndTheUsersDragMovesThem)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Surround", BParFX::kSurroundPanner);
    ASSERT_NE(program, nullptr);
    BParFX* fx = program->group(0)->insertEffects.slot(0);
    fx->surroundPanner.sources.count = 2;
    fx->surroundPanner.sources.points[0] = {0.25f, 0.25f, 0};
    fx->surroundPanner.sources.points[1] = {0.75f, 0.75f, 0};

    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openGroupPanel<SurPanModuleGroup>(window, view, SurPanModuleBase::kFormId);
    ASSERT_NE(panel, nullptr);
    SurroundEditor* editor = panel->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->sourceCount, 2);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto onScreen = [&](QV::GP::Rect r) { return shownInView(*panel, *view, r); };
    ASSERT_LT(onScreen({0, 0, panel->width(), panel->height()}).bottom, 950) << "the panel shows in the window";
    // The source icon's fill (picture 748) left of its number, at the first
    // source's place.
    const auto fillAt = [&](int32_t source) {
        const QV::GP::Rect icon = onScreen(editor->sourceRect(source));
        return pixelsOf(id, kSourceFill, icon.left + 2, icon.top + 6, 2, 2);
    };
    EXPECT_EQ(fillAt(0), 4);
    // The angle's unit is a degree sign: a few lit pixels in its button,
    // where a letter "O" would light some 40.
    auto* angle = dynamic_cast<ComboKnob*>(panel->Form::findControl(SurPanModuleBase::kAngleKnob));
    ASSERT_NE(angle, nullptr);
    const QV::GP::Rect unit = angle->subForm()->toWindow(angle->subForm()->unitButton()->rect());
    const int32_t lit = unit.width() * unit.height() -
                        pixelsOf(id, kUnitBackground, unit.left, unit.top, unit.width(), unit.height());
    EXPECT_GT(lit, 2);
    EXPECT_LT(lit, 20);
    keepScreenshot(id, "effect_surround_panel.png");

    // The user drags source 1; the panner's mouse mode ("X mirror", the
    // block's default) mirrors source 0.
    const QV::GP::Rect second = onScreen(editor->sourceRect(1));
    const QV::UIA::Point from{(second.left + second.right) / 2, (second.top + second.bottom) / 2};
    qgl_test::moveTo(window.manager, from.x, from.y);
    auto press = qgl_test::button(from.x, from.y, QV::UIA::kMousePress);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    qgl_test::moveTo(window.manager, from.x - 60, from.y - 30);
    // While the button is down, markers show where the sources were.
    const auto markerAt = [&](QV::GP::Rect r) {
        return pixelsOf(id, kReferenceRing, r.left, r.top, r.width(), r.height());
    };
    settle(window.manager, window.frame);
    EXPECT_GT(markerAt(second), 10);
    auto release = qgl_test::button(from.x - 60, from.y - 30, QV::UIA::kMouseRelease);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    settle(window.manager, window.frame);
    EXPECT_EQ(markerAt(second), 0) << "the drag's end takes the marker away";
    const float x1 =
        GetEngineParameter(engine, 0, 480, BParValueRequest::kPhysical, 0, 0, 1 << 16).asFloat();
    EXPECT_LT(x1, 0.75f) << "the drag reached the engine";
    EXPECT_NEAR(GetEngineParameter(engine, 0, 480, BParValueRequest::kPhysical, 0, 0, 0).asFloat(), 1.0f - x1, 1e-5f)
        << "source 0 mirrored";
    EXPECT_EQ(fillAt(1), 4);
    keepScreenshot(id, "effect_surround_panel_dragged.png");
    window.manager.setEngine(nullptr);
}

// A panner the user puts into the group's slot from the slot menu (the
// engine call the menu makes) has a source per channel of the group, shown
// on the speaker field: without them it would play nothing and offer
// nothing to drag.
TEST_F(X11SendSurroundTest, ANewPannerShowsASourcePerGroupChannel)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb New Panner"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(engine.setGroupEffectType(0, 0, BParFX::kSurroundPanner, 0, -1));
    program->group(0)->fxBeingEdited = true;
    program->group(0)->idxFXBeingEdited = 0;
    EXPECT_EQ(GetEngineParameter(engine, 0, 483, BParValueRequest::kPhysical, 0, 0, 0).asInt(), 2);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openGroupPanel<SurPanModuleGroup>(window, view, SurPanModuleBase::kFormId);
    ASSERT_NE(panel, nullptr);
    SurroundEditor* editor = panel->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->sourceCount, 2);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto fillAt = [&](int32_t source) {
        const QV::GP::Rect icon = shownInView(*panel, *view, editor->sourceRect(source));
        return pixelsOf(id, kSourceFill, icon.left + 2, icon.top + 6, 2, 2);
    };
    EXPECT_EQ(fillAt(0), 4);
    EXPECT_EQ(fillAt(1), 4);
    const QV::GP::Rect first = editor->sourceRect(0), second = editor->sourceRect(1);
    EXPECT_LT(first.right, second.left) << "the two sources side by side, left and right";
    EXPECT_EQ(first.top, second.top);
    keepScreenshot(id, "effect_surround_panel_new.png");
    window.manager.setEngine(nullptr);
}

// The letters under the channel meters follow the layout the user picks:
// the fifth channel's letter of 5.1 cinema is drawn, and goes from the
// screen once "2.0" (two channels) is chosen.
TEST_F(X11SendSurroundTest, ChoosingALayoutRelabelsTheChannelMeters)
{
    BEngine engine;
    BProgram* program = addGroupEffectInstrument(engine, "Xvfb Panner Layout", BParFX::kSurroundPanner);
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    auto* panel = openGroupPanel<SurPanModuleGroup>(window, view, SurPanModuleBase::kFormId);
    ASSERT_NE(panel, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    QV::QGL::LabelControl* fifth = panel->letterLabel(4, 0);
    ASSERT_NE(fifth, nullptr);
    ASSERT_FALSE(fifth->text().empty()) << "5.1 cinema has a fifth channel";
    // The view scrolled to the panel, the meters below the field show.
    view->scrollTo({0, -(view->groupEffectPanel()->rect().top - 4)});
    settle(window.manager, window.frame);
    const QV::GP::Rect at = shownInView(*panel, *view, fifth->rect());
    ASSERT_LT(at.bottom, 640) << "the meters' letters show in the window";
    // The letters' ground, as the empty label of the last channel shows it.
    QV::QGL::LabelControl* last = panel->letterLabel(15, 0);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->text(), "");
    const QV::GP::Rect empty = shownInView(*panel, *view, last->rect());
    const uint32_t ground = uint32_t(std::stoul(screenPixel(id, {empty.left + 1, empty.top + 1})));
    const auto inked = [&] { return at.width() * at.height() - pixelsOf(id, ground, at.left, at.top, at.width(), at.height()); };
    EXPECT_EQ(empty.width() * empty.height() - pixelsOf(id, ground, empty.left, empty.top, empty.width(), empty.height()), 0);
    EXPECT_GT(inked(), 3) << "the fifth channel's letter is drawn";

    auto* layouts = dynamic_cast<ButtonMenuControlWrapper*>(
        static_cast<QV::QGL::Form*>(panel)->findControl(SurPanModuleBase::kLayoutMenu));
    ASSERT_NE(layouts, nullptr);
    layouts->model().selectItemById(1);
    EXPECT_TRUE(panel->onControlEvent(SurPanModuleBase::kLayoutMenu, QV::QGL::kValueChangedEvent, 0));
    settle(window.manager, window.frame);
    EXPECT_EQ(fifth->text(), "");
    EXPECT_EQ(inked(), 0) << "no fifth channel in 2.0";
    // The layout button takes the choice's name on the panel's next refresh.
    panel->refresh();
    settle(window.manager, window.frame);
    keepScreenshot(id, "effect_surround_panel_layout_2_0.png");
    // "16.0 theater surround" is wider than the button: the caption drawn
    // ends in "..." inside the button instead of being cut through a letter.
    layouts->model().selectItemById(41);
    EXPECT_TRUE(panel->onControlEvent(SurPanModuleBase::kLayoutMenu, QV::QGL::kValueChangedEvent, 0));
    panel->refresh();
    settle(window.manager, window.frame);
    ASSERT_EQ(layouts->text(), "16.0 theater surround");
    const QV::QGL::DETAIL::TextItem& caption = layouts->textItem();
    const int32_t room = layouts->width() - caption.insets[0] - caption.insets[1];
    ASSERT_NE(layouts->font(), nullptr);
    ASSERT_GT(caption.width(layouts->font()), room) << "the name does not fit";
    const std::string drawn = caption.elided(caption.text, layouts->font(), room);
    EXPECT_EQ(drawn.substr(0, 12), "16.0 theater");
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "...") << drawn;
    keepScreenshot(id, "effect_surround_panel_layout_16_0.png");
    window.manager.setEngine(nullptr);
}

} // namespace
