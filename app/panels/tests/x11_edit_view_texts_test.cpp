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

#include "ui/controls/combo_knob.h"
#include "ui/controls/value_edit.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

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

} // namespace
