#pragma once
// What the edit view's tests share: test panels registered under the
// panel classes' names (each a module panel of a fixed height that counts
// its refreshes and its deletion and carries the labels the view writes),
// the view made from form 141 in its host control on the panels' host
// form, and an owner that rebuilds and lays the view out for every notice
// of the edited instrument, as the multi view does.

#include "panels_test_support.h"

#include "app/panels/inst_edit.h"

#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"

#include <string>
#include <vector>

namespace editviewtest {

// The test panels' height and colour.
constexpr int32_t kPanelHeight = 40;
constexpr uint32_t kPanelColour = 0xFF2D6A4Fu;

class StubPanel : public InstEditModule {
public:
    ~StubPanel() override { ++destroyed; }
    void buildForm() override
    {
        if (isOpen())
            return;
        InstEditModule::buildForm();
        setSize(633, kPanelHeight);
        setBackgroundMode(kBackgroundColour);
        setBackgroundColour(kPanelColour);
        // The filter label and the strips' top line.
        for (int32_t id : {3, 6}) {
            auto label = std::make_unique<QV::QGL::LabelControl>();
            label->setId(id);
            label->setRect({0, id == 3 ? 0 : 5, 200, id == 3 ? 1 : 20});
            addControl(std::move(label));
        }
    }
    void refresh() override
    {
        if (!canRefreshNow())
            return;
        ++refreshes;
    }
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }
    void removeModule() override { ++removals; }
    int32_t removals = 0;
    std::string label(int32_t id) const
    {
        auto* l = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(id));
        return l ? l->text() : "?";
    }

    int32_t refreshes = 0;
    static inline int32_t destroyed = 0;
};

inline QV::QGL::Form* makeStubPanel() { return new StubPanel; }

// The names the test panels stand in for.
inline const std::vector<const char*>& stubClasses()
{
    static const std::vector<const char*> names = {
        "GroupLFOModule",          "GroupLFOMultiModule",        "GroupAHDSRModule",
        "GroupRouterModule",       "GroupRouterAddModuleAmp",    "GroupRouterAddModuleSource",
        "GroupRouterAddModuleFX",  "GroupRouterAddModuleIntMod", "FilterModuleGroup",
        "FilterLadderModuleGroup", "SendLevelsModuleInst",       "SendLevelsModuleGroup",
        "CompModuleInst",          "CompModuleGroup",            "ReverbModule",
        "UpDownMixModule",         "SampleEditorModule"};
    return names;
}

// The multi view's part for the tests: rebuilds and lays out the view for
// every notice of the edited instrument.
class OwnerPanel : public Module {
public:
    void refresh() override {}
    void onChange(const ChangeRecord& record, int32_t) override
    {
        ++notices;
        if (view && record.id == view->editedAddress()) {
            view->rebuildPanels();
            view->layoutPanels();
        }
    }
    InstEdit* view = nullptr;
    int32_t notices = 0;
};

class EditViewTest : public panelstest::PanelsTest {
protected:
    static constexpr int32_t kAddress = 0;
    static constexpr int32_t kViewHeight = 400;

    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The stubs stand in for the program's classes of these names while
        // the test runs.
        for (const char* name : stubClasses())
            replaced.push_back({name, QV::QGL::replaceFormFactory(name, &makeStubPanel)});
        StubPanel::destroyed = 0;
        program = addInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        if (program->groupCount() == 0)
            ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        engine->rack().setCurrentInstrument(kAddress);
        owner = std::make_unique<OwnerPanel>();
        apptest::buildBound(manager->editContext(), *owner);
        owner->subscribeUpdates(0);
        host->setSize(700, kViewHeight + 20);
        control = addToHost<InstEditSubFormControl>(InstEditSubFormControl::className(), InstEdit::className(),
                                                    InstEdit::kFormId, 1, {0, 0, 660, kViewHeight});
        ASSERT_NE(control, nullptr);
        view = control->view();
        ASSERT_NE(view, nullptr);
        control->setOwner(owner.get());
        owner->view = view;
        ASSERT_EQ(view->owner(), owner.get());
    }
    void TearDown() override
    {
        // The view goes with the host form, then its owner, both before the
        // edit context.
        if (host && manager)
            manager->removeForm(*host, true);
        host.reset();
        owner.reset();
        for (const auto& [name, create] : replaced)
            if (create)
                QV::QGL::replaceFormFactory(name, create);
        PanelsTest::TearDown();
    }

    BGroup& group() { return *program->group(program->editor.activeGroupIdx); }
    // The classes the stubs replaced, with the functions they had.
    std::vector<std::pair<const char*, QV::QGL::FormCreateFunction>> replaced;
    // Modulator `index` of the edited group, of a kind and subtype, with
    // targets on the destinations (owner slot -1).
    BParInternalMod& modulator(int32_t index, int32_t kind, int32_t subtype, std::vector<int32_t> destinations)
    {
        BParInternalMod* block = group().internalModulators.slot(index);
        if (!block)
            block = group().internalModulators.resetSlot(index);
        EXPECT_NE(block, nullptr);
        block->type = kind;
        if (kind == BParInternalMod::kLFO)
            block->lfo.waveform = subtype;
        if (kind == BParInternalMod::kEnvelope)
            block->envelope.type = subtype;
        block->targetCount = int32_t(destinations.size());
        for (std::size_t t = 0; t < destinations.size(); ++t) {
            block->targets[t].destination = destinations[t];
            block->targets[t].objectIndex = 255;
        }
        return *block;
    }
    BParFX& effect(BEffectSlotArray& chain, int32_t slot, int32_t type)
    {
        BParFX* fx = chain.slot(slot) ? chain.slot(slot) : chain.resetSlot(slot);
        EXPECT_NE(fx, nullptr);
        fx->type = type;
        return *fx;
    }
    void rebuild()
    {
        view->rebuildPanels();
        view->layoutPanels();
    }
    static StubPanel* stub(InstEditSubFormCtrl* host)
    {
        return host ? dynamic_cast<StubPanel*>(host->embeddedForm()) : nullptr;
    }
    static std::vector<int32_t> ids(const std::vector<InstEditSubFormCtrl*>& hosts)
    {
        std::vector<int32_t> out;
        for (const InstEditSubFormCtrl* h : hosts)
            out.push_back(h ? h->id() : -1);
        return out;
    }
    QV::QGL::Form& form() { return *static_cast<QV::QGL::Form*>(view); }

    BProgram* program = nullptr;
    std::unique_ptr<OwnerPanel> owner;
    InstEditSubFormControl* control = nullptr;
    InstEdit* view = nullptr;
};

} // namespace editviewtest
