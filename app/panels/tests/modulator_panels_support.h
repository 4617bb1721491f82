#pragma once
// What the modulator panel and assignment strip tests share: a sox-tone
// instrument in slot 0 open for editing, modulators added through the
// engine's own editing operations, and the real panel classes hosted by
// InstEditSubFormCtrl on the program's compiled forms.
#include "panels_test_support.h"

#include "app/panels/modulation_strips.h"
#include "app/panels/modulator_panels.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

namespace modpanelstest {

class ModulatorPanelsTest : public panelstest::PanelsTest {
protected:
    static constexpr int32_t kAddress = 0;

    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        tone = buildToneInstrument(kAddress, "Mod");
        if (!tone)
            GTEST_SKIP() << "sox is not installed";
        engine->rack().setCurrentInstrument(kAddress);
        silenceMultiView();
    }

    BGroup& group() { return *tone->group(0); }
    BParInternalMod* modulator(int32_t slot) { return group().internalModulators.slot(slot); }

    // A new internal modulator with one target: its slot, or -1.
    int32_t addModulator(int32_t kind, int32_t subKind, int32_t destination, int32_t subIndex = -1)
    {
        std::vector<bool> before(16);
        for (int32_t i = 0; i < 16; ++i)
            before[std::size_t(i)] = modulator(i) && modulator(i)->type != 0;
        if (engine->addInternalModulator(kAddress, 0, kind, subKind, destination, subIndex) != 0)
            return -1;
        for (int32_t i = 0; i < 16; ++i)
            if (!before[std::size_t(i)] && modulator(i) && modulator(i)->type != 0)
                return i;
        return -1;
    }

    // A panel of a registered class hosted like the edit view's, addressed
    // to module `index` and column `column`, refreshed once.
    template <class P>
    P* panel(const char* className, int32_t formId, int32_t index, int32_t column = -1, int32_t top = 0)
    {
        // The edit view places the host before the panel is made.
        std::unique_ptr<QV::QGL::Control> owned(InstEditSubFormCtrl::create());
        auto* control = static_cast<InstEditSubFormCtrl*>(owned.get());
        control->setModuleIndex(index);
        control->setColumn(column);
        control->setId(nextId++);
        control->setRect({0, top, 633, top + 110});
        control->setFormClassName(className);
        control->setFormId(formId);
        {
            EditLock lock(manager->editContext());
            host->addControl(std::move(owned));
        }
        auto* made = dynamic_cast<P*>(control->panel());
        EXPECT_NE(made, nullptr) << className;
        if (made)
            made->refresh();
        return made;
    }

    BProgram* tone = nullptr;
    int32_t nextId = 1;
};

} // namespace modpanelstest
