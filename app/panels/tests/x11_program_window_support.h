#pragma once
// The set-up the panels' Xvfb tests share: a private Xvfb server with the
// program's panels and classes (as the program installs them), the engine's
// pools and services, samples loaded in the foreground and no file database.
// RackWindow is the real main window over an engine; openRack opens it with
// the rack alone shown and brings the rack up as a load's end does;
// settle delivers the queued notices and paints.
#include "app/panels/inst_edit.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/module.h"
#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "app/tests/x11_main_window_support.h"

#include "ui/controls/combo_knob.h"
#include "ui/mainwindow/editor_popups.h"
#include "ui/toolkit/switch_control.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "instrument_builder.h"
#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace panelstest {

class X11ProgramWindowTest : public apptest::X11MainWindowTest {
protected:
    using X11MainWindowTest::X11MainWindowTest;
    void SetUp() override
    {
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        X11MainWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        installClasses();
        pools = true;
    }
    // The program's classes as its start installs them; a test of stand-in
    // panels registers its own instead.
    virtual void installClasses()
    {
        gPreferences.z2PMiniView = false;
        apptest::installProgramUiClasses();
    }
    void TearDown() override
    {
        if (pools)
            destroyGlobalPools();
        clearPresetFolderTable();
        X11MainWindowTest::TearDown();
    }
    static std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFFu) + "\n"; }
    void settle(ZantrelFormManager& manager, QV::QGL::Window<QV::UIA::StandaloneWindow>& frame)
    {
        for (int i = 0; i < 20 && manager.editContext().pendingCount() > 0; ++i)
            manager.editContext().deliverPending(true);
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    }
    // An editor popup over its panel, as the user sees it: the popup's own
    // background picture (the panels' colour, 0x2B3035) at a point of the
    // first row the panel leaves free, and the window's caption clear of
    // the panel's controls, its letters drawn in the title colour. The
    // panel's content (its label `firstLabel`, in the first column) starts
    // at the window's left edge, its text whole and drawn there.
    void expectPopupLook(EditorPopup& popup, const QV::QGL::Form& panel, QV::UIA::Point free, int32_t firstLabel)
    {
        const std::string id = std::to_string(backend.nativeWindow(popup.getHandle()));
        EXPECT_EQ(screenPixel(id, free), rgb(0x2B3035u)) << "the panel's popup background";
        QV::QGL::Control* label = panel.findControl(firstLabel);
        ASSERT_NE(label, nullptr);
        const QV::GP::Rect shown = panel.toWindow(label->rect());
        EXPECT_EQ(shown.left, 0) << "the content's left edge";
        EXPECT_GT(shown.height() * 6 - pixelsOf(id, 0x2B3035u, shown.left, shown.top, 6, shown.height()), 3)
            << "the label's first letter at the edge";
        QV::QGL::Control* caption = popup.form().findControl(popup.layout().captionId);
        ASSERT_NE(caption, nullptr);
        for (const std::unique_ptr<QV::QGL::Control>& c : panel.controls())
            if (c && c->isVisible() && c->rect().width() > 0) {
                QV::GP::Rect overlap = c->rect();
                overlap.intersect(caption->rect());
                EXPECT_TRUE(overlap.isEmpty()) << "control " << c->id() << " lies under the caption";
            }
        const QV::GP::Rect r = caption->rect();
        EXPECT_GT(pixelsOf(id, 0xE6C005u, r.left, r.top, r.width(), r.height()), 10) << "the caption's letters";
    }
    // A knob of the panel and the unit its unit button spells out.
    struct KnobUnit {
        int32_t knob;
        const char* unit;
    };
    // Each knob shows its unit beside its value, its letters drawn on the
    // unit button's plate in window `id`.
    void expectKnobUnits(const std::string& id, const QV::QGL::Form& panel, std::initializer_list<KnobUnit> units)
    {
        for (const KnobUnit& u : units) {
            auto* knob = dynamic_cast<ComboKnob*>(panel.findControl(u.knob));
            ASSERT_NE(knob, nullptr) << u.knob;
            ASSERT_NE(knob->subForm(), nullptr);
            QV::QGL::SwitchControl* unit = knob->subForm()->unitButton();
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(unit->text(), u.unit) << "knob " << u.knob;
            const QV::GP::Rect r = knob->subForm()->toWindow(unit->rect());
            const int32_t plate = pixelsOf(id, unit->backgroundColour() & 0xFFFFFFu, r.left, r.top, r.width(), r.height());
            EXPECT_GT(r.width() * r.height() - plate, 6) << "the unit of knob " << u.knob << " is drawn on its plate";
        }
    }
    // A recipe of one zone playing a short sox tone, named `name`.
    zt::InstrumentRecipe toneRecipe(const std::string& name)
    {
        const std::filesystem::path wav = temp.path() / "tone.wav";
        if (!std::filesystem::exists(wav))
            EXPECT_EQ(
                zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        return recipe;
    }

    // An instrument of toneRecipe(`name`) in slot 0 of `engine`; null, and
    // a failure, when it cannot be built.
    BProgram* buildTone(BEngine& engine, const std::string& name)
    {
        std::string error;
        BProgram* program = zt::buildInstrument(engine, toneRecipe(name), 0, error);
        EXPECT_NE(program, nullptr) << error;
        return program;
    }

    // The main window of the program's panels over the engine.
    struct RackWindow {
        explicit RackWindow(BEngine& e) : engine(e) {}
        ~RackWindow() { engine.setFormManager(nullptr); }
        BEngine& engine;
        ZantrelFormManager manager{{}, makeProgramPanels};
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame{nullptr, &manager};
    };
    // Opens the window and shows the rack as a load's end refreshes it.
    void openRack(RackWindow& window, Multi*& multi)
    {
        ZantrelFormManager& manager = window.manager;
        manager.keyboardVisible = false;
        manager.masterVisible = false;
        manager.quickloadVisible = false;
        manager.outputsVisible = false;
        window.engine.setFormManager(&manager);
        manager.setEngine(&window.engine);
        ASSERT_NO_FATAL_FAILURE(openMainWindow(manager, window.frame));
        auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
        ASSERT_NE(rack, nullptr);
        multi = dynamic_cast<Multi*>(rack->multi());
        ASSERT_NE(multi, nullptr);
        manager.refreshViews();
        settle(manager, window.frame);
    }

    // The large header of the rack's first row.
    void firstBigHeader(Multi* multi, InstHeaderBig*& big)
    {
        InstList* list = multi->list(0);
        ASSERT_NE(list, nullptr);
        auto* form = dynamic_cast<InstHeaderForm*>(list->header(0)->embeddedForm());
        ASSERT_NE(form, nullptr);
        big = form->header();
        ASSERT_NE(big, nullptr);
    }

    // Opens the rack shown and the edit view of instrument 0, as its row's
    // Edit button does.
    void openEditView(RackWindow& window, Multi*& multi, InstEdit*& view)
    {
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        ASSERT_NO_FATAL_FAILURE(enterEditView(window, multi, view));
    }

    // In a rack opened already: the edit view of instrument 0, as its row's
    // Edit button opens it.
    void enterEditView(RackWindow& window, Multi* multi, InstEdit*& view)
    {
        window.frame.impl()->show(true);
        window.engine.setCurrentInstrument(0);
        const ChangeRecord whole{-1, 0};
        window.manager.editContext().queueChange(whole, nullptr);
        settle(window.manager, window.frame);
        ASSERT_TRUE(multi->editMode());
        view = dynamic_cast<InstEdit*>(multi->editView());
        ASSERT_NE(view, nullptr);
    }

    // Back to the rack from the edit view, as the header's Edit button
    // ends the editing.
    void leaveEditView(RackWindow& window, Multi* multi)
    {
        window.engine.setCurrentInstrument(-1);
        const ChangeRecord whole{-1, 0};
        window.manager.editContext().queueChange(whole, nullptr);
        settle(window.manager, window.frame);
        ASSERT_FALSE(multi->editMode());
    }

    // An instrument of a sox tone named `name` in slot 0 whose first group
    // holds effect `type` in insert slot 0, open for editing (the block as a
    // load leaves it, its parts at their defaults); null on failure.
    BProgram* addGroupEffectInstrument(BEngine& engine, const std::string& name, int32_t type)
    {
        BProgram* program = buildTone(engine, name);
        BParFX* fx = program ? program->group(0)->insertEffects.resetSlot(0) : nullptr;
        if (!fx)
            return nullptr;
        fx->type = type;
        program->group(0)->fxBeingEdited = true;
        program->group(0)->idxFXBeingEdited = 0;
        return program;
    }
    // Rectangle `r` of a panel of the edit view as the window shows it: the
    // panel's position follows the view's scrolling.
    static QV::GP::Rect shownInView(const QV::QGL::Form& panel, const InstEdit&, QV::GP::Rect r)
    {
        return panel.toWindow(r);
    }

    zt::TempDir temp;
    bool pools = false;
};

} // namespace panelstest
