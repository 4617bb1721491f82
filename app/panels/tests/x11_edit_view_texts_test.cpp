// What a new user reads in the real main window's edit view on a private
// Xvfb server: the amplifier's volume knob spells its unit ("dB"), the
// group's effect chain follows the source panel and the amplifier the
// chain with no empty band between them, the mapping editor's value
// edits show their widest values whole, and a long hint in the info bar is
// broken into lines that fit its field. The window is kept as
// build/artefacts/edit_view_texts.png (the mapping editor shown) and
// edit_view_source_amplifier.png (closed).
#include "x11_program_window_support.h"

#include "app/panels/group_panels.h"
#include "app/panels/map_editor.h"
#include "app/panels/modulator_panels.h"
#include "app/panels/multi_controls.h"

#include "ui/controls/combo_knob.h"
#include "ui/controls/value_edit.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <set>
#include <sstream>

namespace {

using X11EditViewTextsTest = panelstest::X11ProgramWindowTest;

InstEditModule* textsPanelOf(InstEdit& view, int32_t id)
{
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(view.findControl(id));
    return host ? host->panel() : nullptr;
}

// The room a text panel leaves its text.
int32_t textsRoom(const QV::QGL::Control& c, const std::array<int32_t, 4>& insets)
{
    return c.rect().width() - insets[0] - insets[1];
}

TEST_F(X11EditViewTextsTest, UnitsValuesAndHintsReadWholeAndNoEmptyBandStandsInTheView)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Texts"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->storedEditor.editorsOpen[0] = true; // the mapping editor

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    // The volume knob's unit button reads "dB", and the text fits it.
    auto* amp = dynamic_cast<GroupAmpModule*>(textsPanelOf(*view, InstEdit::kAmplifier));
    ASSERT_NE(amp, nullptr);
    auto* volume = dynamic_cast<ComboKnob*>(static_cast<QV::QGL::Form*>(amp)->findControl(GroupAmpModule::kVolumeKnob));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->subForm(), nullptr);
    QV::QGL::SwitchControl* unit = volume->subForm()->unitButton();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text(), "dB");
    ASSERT_NE(unit->font(), nullptr);
    for (const char* widest : {"dB", "ms", "oct"})
        EXPECT_LE(unit->font()->textWidth(widest), textsRoom(*unit, unit->textItem().insets)) << widest;
    // Its value field beside it holds the knobs' widest values.
    QV::QGL::TextEditControl* value = volume->subForm()->valueField();
    ASSERT_NE(value, nullptr);
    for (const char* widest : {"-100.0", "100.00", "-36.00", "20000"})
        EXPECT_LE(value->font()->textWidth(widest), textsRoom(*value, value->panel().item().insets)) << widest;

    // The group's effect chain lies right under the source, the amplifier
    // right under the chain.
    QV::QGL::Control* source = view->findControl(InstEdit::kSource);
    QV::QGL::Control* chain = view->findControl(InstEdit::kGroupChain);
    QV::QGL::Control* amplifier = view->findControl(InstEdit::kAmplifier);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(amplifier, nullptr);
    EXPECT_TRUE(chain->isVisible());
    EXPECT_EQ(chain->rect().top, source->rect().bottom);
    EXPECT_EQ(amplifier->rect().top, chain->rect().bottom);

    // The mapping editor's edits: each field has room for its widest value.
    auto* map = dynamic_cast<MapEditorModule*>(textsPanelOf(*view, InstEdit::kMappingEditor));
    ASSERT_NE(map, nullptr);
    struct Widest {
        int32_t edit;
        const char* text;
    };
    for (const Widest& w : {Widest{MapEditorModule::kLowKeyEdit, "C#-2"}, Widest{MapEditorModule::kHighVelocityEdit, "127"},
                            Widest{MapEditorModule::kRootKeyEdit, "C#-2"}, Widest{MapEditorModule::kVolumeEdit, "-36.00"},
                            Widest{MapEditorModule::kPanEdit, "-100.0"}, Widest{MapEditorModule::kTuneEdit, "-36.00"}}) {
        ValueEditEx* edit = map->valueEdit(w.edit);
        ASSERT_NE(edit, nullptr) << w.edit;
        auto* sub = dynamic_cast<ValueEditSubForm*>(edit->embeddedForm());
        ASSERT_NE(sub, nullptr) << w.edit;
        ValueEditField* field = sub->valueField();
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->font(), nullptr);
        EXPECT_LE(field->font()->textWidth(w.text), textsRoom(*field, field->panel().item().insets)) << w.text;
    }

    // A hint longer than the info bar's help field is broken between words
    // into lines that fit it.
    auto* info = dynamic_cast<InfoBar*>(manager.infoBar());
    ASSERT_NE(info, nullptr);
    const std::string hint = "Sets the current zone's velocity range from the next two notes played.";
    info->showHelpText(hint);
    QV::QGL::TextEditControl* help = info->helpField();
    ASSERT_NE(help, nullptr);
    const int32_t room = textsRoom(*help, help->panel().item().insets);
    ASSERT_GT(help->font()->textWidth(hint), room) << "the case this checks";
    std::istringstream lines(help->text());
    std::string line, joined;
    int32_t count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(help->font()->textWidth(line), room) << line;
        joined += (joined.empty() ? "" : " ") + line;
        ++count;
    }
    EXPECT_EQ(joined, hint);
    EXPECT_GE(count, 2);
    EXPECT_LE(count * help->font()->trueType()->lineHeight(), help->rect().height()) << "every line shows";
    EXPECT_LE(info->toWindow(help->rect()).right, manager.computedWidth()) << "the field lies in the window";
    settle(manager, frame);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    keepScreenshot(id, "edit_view_texts.png");

    // With the mapping editor closed the source and the amplifier show: the
    // row under the source panel has the amplifier's look, not the view's
    // black.
    view->setMappingEditorShown(false);
    settle(manager, frame);
    EXPECT_EQ(chain->rect().top, source->rect().bottom);
    EXPECT_EQ(amplifier->rect().top, chain->rect().bottom);
    const auto inWindow = [&](QV::GP::Rect r) { return shownInView(*view, *view, r); };
    const QV::GP::Rect under = inWindow(amplifier->rect());
    ASSERT_LT(under.top + 3, 640);
    const uint32_t look = InstEditModule::kLookColours[InstEditModule::kGroupLook] & 0xFFFFFFu;
    EXPECT_EQ(pixelsOf(id, look, under.left + 2, under.top + 1, 4, 2), 8);
    keepScreenshot(id, "edit_view_source_amplifier.png");
}

// Every label and switch caption of `form` and of the forms its sub-form
// controls embed, as the window shows them now: one wider than its control
// less the control's text insets is written to `cut`, and the form resource
// of each caption measured goes to `checked`.
void collectCutCaptions(const QV::QGL::Form& form, const std::string& where, std::ostringstream& cut,
                        std::set<int32_t>& checked)
{
    for (const std::unique_ptr<QV::QGL::Control>& c : form.controls()) {
        if (!c->isVisible() || c->rect().isEmpty())
            continue;
        if (const auto* host = dynamic_cast<const QV::QGL::SubFormControl*>(c.get()))
            if (const QV::QGL::Form* inner = host->embeddedForm())
                collectCutCaptions(*inner, where + "/" + std::to_string(inner->resourceId()), cut, checked);
        const QV::QGL::DETAIL::TextItem* item = nullptr;
        const QV::QGL::Font* font = nullptr;
        if (const auto* label = dynamic_cast<const QV::QGL::LabelControl*>(c.get()))
            item = &label->textItem(), font = label->font();
        else if (const auto* button = dynamic_cast<const QV::QGL::SwitchControl*>(c.get()))
            item = &button->textItem(), font = button->font();
        if (!item || item->text.empty() || !font)
            continue;
        checked.insert(form.resourceId());
        const int32_t room = c->rect().width() - item->insets[0] - item->insets[1];
        if (item->width(font) > room)
            cut << where << ", " << c->typeName() << ' ' << c->id() << ": \"" << item->text << "\" in " << room
                << " px\n";
    }
}

// The main window with the edit view open on a group with an LFO of each
// kind, an envelope and a step modulator, and on each panel of a group
// insert effect in turn: every caption it shows, those the panels write
// when they refresh included, fits its control.
TEST_F(X11EditViewTextsTest, EveryCaptionTheEditViewShowsFitsItsControl)
{
    const auto cutCaptions = [&](RackWindow& window, std::set<int32_t>& checked) {
        std::ostringstream cut;
        for (int32_t i = 0; i < window.manager.formCount(); ++i)
            if (QV::QGL::Form* f = window.manager.formAt(i); f && f->isVisible())
                collectCutCaptions(*f, "form " + std::to_string(f->resourceId()), cut, checked);
        return cut.str();
    };
    {
        BEngine engine;
        ASSERT_NE(buildTone(engine, "Modulators"), nullptr);
        for (const int32_t wave : {0, 5})
            ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, wave, 2, -1), 0);
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kEnvelope, 0, 6, -1), 0);
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kStepModulator, 0, 2, -1), 0);
        RackWindow window(engine);
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        std::set<int32_t> checked;
        EXPECT_EQ(cutCaptions(window, checked), "");
        for (const int32_t panel : {GroupLFOModule::kFormId, GroupLFOMultiModule::kFormId, GroupAHDSRModule::kFormId,
                                    GroupStepModModule::kFormId})
            EXPECT_EQ(checked.count(panel), 1u) << "the captions of form " << panel << " were measured";
        window.manager.setEngine(nullptr);
        engine.setFormManager(nullptr);
    }
    for (const int32_t type :
         {BParFX::kCompressor, BParFX::kLimiter, BParFX::kInverter, BParFX::kSurroundPanner, BParFX::kShaper,
          BParFX::kLoFi, BParFX::kStereoSpread, BParFX::kDistortion, BParFX::kSendLevels, BParFX::kZeduzuvi,
          BParFX::kRotator, BParFX::kTwang, BParFX::kJump, BParFX::kZaz51, BParFX::kACBox, BParFX::kHotSolo,
          BParFX::kCabinet, BParFX::kTape, BParFX::kTrans, BParFX::kFBComp, BParFX::kSSLGEQ, BParFX::kSSLGBusComp}) {
        BEngine engine;
        ASSERT_NE(addGroupEffectInstrument(engine, "Effect", type), nullptr) << type;
        RackWindow window(engine);
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        std::set<int32_t> checked;
        EXPECT_EQ(cutCaptions(window, checked), "") << "effect " << type;
        InstEditSubFormCtrl* panel = view->groupEffectPanel();
        ASSERT_NE(panel, nullptr) << "effect " << type;
        EXPECT_EQ(checked.count(panel->formId()), 1u) << "the captions of effect " << type << "'s panel were measured";
        window.manager.setEngine(nullptr);
        engine.setFormManager(nullptr);
    }
}

// With undo switched on, the edit bar's narrow undo and redo switches show
// the undo and redo arrows, whole on their plates: the undo arrow's head
// weighs to the left of its lower half, the redo arrow's to the right, so
// a user tells the two apart at a glance (edit_bar_undo_arrows.png).
TEST_F(X11EditViewTextsTest, TheEditBarsUndoAndRedoShowTheirArrowsWithUndoOn)
{
    struct UndoOn {
        const bool wasOff = gPreferences.disableUndo;
        UndoOn() { gPreferences.disableUndo = false; }
        ~UndoOn() { gPreferences.disableUndo = wasOff; }
    } undoOn;
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Arrows"), nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    for (const int32_t wide : {MultiControlsEditForm::kWideUndo, MultiControlsEditForm::kWideRedo}) {
        ASSERT_NE(bar->findControl(wide), nullptr);
        EXPECT_FALSE(bar->findControl(wide)->isVisible()) << wide;
    }
    // The ink of the lower half of the switch's caption, left and right of
    // its middle, as the window shows it.
    struct Ink {
        int32_t left, right;
    };
    const auto lowerInk = [&](QV::QGL::SwitchControl& button) {
        const QV::GP::Rect r = bar->toWindow(button.rect());
        const uint32_t plate = button.backgroundColour() & 0xFFFFFFu;
        const int32_t top = (r.top + r.bottom) / 2, h = r.bottom - 2 - top, mid = (r.left + r.right) / 2;
        const int32_t w = mid - (r.left + 2);
        return Ink{w * h - pixelsOf(id, plate, r.left + 2, top, w, h), w * h - pixelsOf(id, plate, mid, top, w, h)};
    };
    for (const auto& [switchId, undo] :
         {std::pair{MultiControlsEditForm::kUndo, true}, std::pair{MultiControlsEditForm::kRedo, false}}) {
        auto* button = dynamic_cast<QV::QGL::SwitchControl*>(bar->findControl(switchId));
        ASSERT_NE(button, nullptr) << switchId;
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << switchId;
        EXPECT_EQ(button->text(), undo ? "\u21B6" : "\u21B7");
        ASSERT_NE(button->font(), nullptr);
        const QV::QGL::DETAIL::TextItem& item = button->textItem();
        EXPECT_LE(item.width(button->font()), button->width() - item.insets[0] - item.insets[1]) << switchId;
        const Ink ink = lowerInk(*button);
        EXPECT_GT(ink.left + ink.right, 10) << "the arrow of " << switchId << " is drawn";
        if (undo)
            EXPECT_GT(ink.left, 2 * ink.right) << "the undo arrow's head points left";
        else
            EXPECT_GT(ink.right, 2 * ink.left) << "the redo arrow's head points right";
    }
    keepScreenshot(id, "edit_bar_undo_arrows.png");
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

} // namespace
