#pragma once
// What the header panels' tests share: headers built from the program's
// form resources into InstHeaderBaseSFC hosts on the host form, bound to
// the manager's edit context, for a real engine with a tone instrument in
// slot 0 and banks made of empty programs.

#include "panels_test_support.h"

#include "app/panels/inst_header.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/value_edit.h"

#include "engine/dsp/level_history.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

namespace panelstest {

class HeaderTest : public PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        tone = buildToneInstrument(0, "Tone");
        if (!tone)
            GTEST_SKIP() << "sox is not installed";
    }

    // A header of a form class and id hosted like the rack's, showing
    // `address`, refreshed once.
    template <class H>
    H* header(const char* formClass, int32_t formId, int32_t address, int32_t top = 0)
    {
        auto made = std::make_unique<InstHeaderBaseSFC>();
        InstHeaderBaseSFC* control = made.get();
        control->setId(nextId++);
        control->setRect({0, top, 633, top + 68});
        control->setFormClassName(formClass);
        control->setFormId(formId);
        {
            EditLock lock(manager->editContext());
            host->addControl(std::move(made));
        }
        auto* panel = dynamic_cast<H*>(control->panel());
        EXPECT_NE(panel, nullptr) << formClass;
        if (!panel)
            return nullptr;
        EXPECT_EQ(panel->engine(), engine.get()) << formClass;
        panel->setInstrumentAddress(address);
        panel->refresh();
        return panel;
    }
    InstHeaderBig* bigHeader(int32_t address = 0)
    {
        return header<InstHeaderBig>(InstHeaderBig::className(), InstHeaderBig::kFormId, address);
    }
    InstHeaderSmall* smallHeader(int32_t address, int32_t top = 100)
    {
        return header<InstHeaderSmall>(InstHeaderSmall::className(), InstHeaderSmall::kFormId, address, top);
    }
    InstContainer* bankHeader(int32_t slot, int32_t top = 200)
    {
        return header<InstContainer>(InstContainer::className(), InstContainer::kFormId, slot * 128, top);
    }
    InstContainerSmall* smallBankHeader(int32_t slot, int32_t top = 300)
    {
        return header<InstContainerSmall>(InstContainerSmall::className(), InstContainerSmall::kFormId, slot * 128,
                                          top);
    }
    // Form 160 hosted like the rack's, its large header made inside.
    InstHeaderForm* headerForm(InstHeaderBaseSFC*& control)
    {
        auto made = std::make_unique<InstHeaderBaseSFC>();
        control = made.get();
        control->setRect({0, 0, 633, 68});
        control->setFormClassName(InstHeaderForm::className());
        control->setFormId(InstHeaderForm::kFormId);
        {
            EditLock lock(manager->editContext());
            host->addControl(std::move(made));
        }
        return dynamic_cast<InstHeaderForm*>(control->embeddedForm());
    }
    // A bank of empty programs at those places of the slot.
    void makeBank(int32_t slot, std::initializer_list<int32_t> programs, int32_t current)
    {
        for (int32_t p : programs) {
            BProgram* program = addInstrument(slot * 128 + p);
            ASSERT_NE(program, nullptr);
            program->name = BString(("Program " + std::to_string(p)).c_str());
        }
        engine->rack().slot(slot)->setKind(BProgramContainer::kBank);
        engine->rack().slot(slot)->curProgramChangeNum = int16_t(current);
    }
    // The slot's output strip widened or narrowed.
    void setStripChannels(int32_t slot, int32_t channels)
    {
        engine->setOutputChannelCount(engine->rack().slot(slot)->outputStrip, channels);
    }
    // The peak of output channel `channel` of the slot in the last block
    // the engine rendered.
    void feedLevel(int32_t slot, int32_t channel, float peak)
    {
        BLevelHistory& record = engine->rack().slot(slot)->stripRecords[channel];
        // As the render writes it: stamped with the counter before it
        // counts the block, so the last finished block is one behind.
        record.entries[record.writeIndex % BLevelHistory::kEntries] = {peak, uint32_t(engine->renderBlockCount - 1)};
        record.cleared = 0;
    }
    bool tick(QV::QGL::Form& panel) { return panel.handleEvent(QV::QGL::kTimerTickEvent, 0); }

    static std::string textOf(QV::QGL::Form& panel, int32_t id)
    {
        QV::QGL::Control* c = panel.findControl(id);
        if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(c))
            return label->text();
        if (auto* edit = dynamic_cast<QV::QGL::TextEditControl*>(c))
            return edit->text();
        if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(c))
            return button->text();
        return "<none>";
    }
    static int32_t valueOf(QV::QGL::Form& panel, int32_t id)
    {
        auto* s = dynamic_cast<QV::QGL::SwitchControl*>(panel.findControl(id));
        return s ? s->value() : -100;
    }
    static bool shown(QV::QGL::Form& panel, int32_t id)
    {
        QV::QGL::Control* c = panel.findControl(id);
        return c && c->isVisible();
    }

    BProgram* tone = nullptr;
    int32_t nextId = 1;
};

} // namespace panelstest
