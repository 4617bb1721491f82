#pragma once
// What the editor panels' tests share: the program's classes registered as
// its start does, the main window's form manager on the headless window
// layer with a real engine, an instrument built from a sox tone in slot 0,
// message boxes answered by a script, and a host form on which the tests
// place sub-form controls under the edit lock.

#include "app/panels/inst_edit_module.h"

#include "app/control_parameter_table.h"
#include "app/module.h"
#include "app/option_dialogs.h"
#include "app/program/program_ui_classes.h"
#include "app/tests/app_test_support.h"
#include "app/ui_class_registry.h"

#include "engine/files/undo_store.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/settings/preferences.h"

#include "platform/presenter/message_box_presenter.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include "instrument_builder.h"
#include "testsupport/path_test_support.h"
#include "offline_instrument.h"
#include "path_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace panelstest {

// A form the tests' sub-form controls live on, shown by the manager.
class HostForm : public QV::QGL::Form {};

// An undo store of the test's own in `folder`, installed on the engine with
// undo on: what earlier tests left in the process's shared undo folder does
// not count. It leaves the engine with it.
class TestUndoStore {
public:
    TestUndoStore(BEngine& engine, const std::filesystem::path& folder)
        : engine_(engine), store_(posixPath((folder / "undo").string() + "/"))
    {
        gPreferences.disableUndo = false;
        engine_.setUndoStore(&store_);
    }
    ~TestUndoStore() { engine_.setUndoStore(nullptr); }
    TestUndoStore(const TestUndoStore&) = delete;
    TestUndoStore& operator=(const TestUndoStore&) = delete;
    BUndoStore& store() noexcept { return store_; }

private:
    BEngine& engine_;
    BUndoStore store_;
};

class PanelsTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        qv::platform::setMessageBoxPresenter(presenter);
        buildControlParameterIndex();
        registerProgramUiClasses();
        RegisterUiClasses();
        make();
        host = std::make_unique<HostForm>();
        host->setResourceManager(manager->resourceManager());
        host->setSize(900, 400);
        host->setBackgroundMode(QV::QGL::Form::kBackgroundColour);
        host->setBackgroundColour(0xFF101010u);
        ASSERT_TRUE(manager->addForm(*host, -1, true));
        // No window shows the manager: the host opens by hand.
        host->open();
    }
    void TearDown() override
    {
        if (host && manager)
            manager->removeForm(*host, true);
        host.reset();
        qv::platform::setMessageBoxPresenter(nullptr);
        clearPresetFolderTable();
        FormManagerTest::TearDown();
    }

    // An instrument at `address` whose one zone plays a sox tone; null
    // (and the test skipped by the caller) without sox.
    BProgram* buildToneInstrument(int32_t address, const std::string& name = "Tone")
    {
        if (!zt::haveProgram("sox"))
            return nullptr;
        const std::filesystem::path wav = temp.path() / ("tone" + std::to_string(address) + ".wav");
        if (zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode != 0)
            return nullptr;
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        std::string error;
        BProgram* program = zt::buildInstrument(*engine, recipe, address, error);
        EXPECT_NE(program, nullptr) << error;
        return program;
    }

    // Adds a control made by its class name to the host form under the edit
    // lock (so that the panel it creates is bound), with its embedded form's
    // class and id.
    template <class T>
    T* addToHost(const char* className, const char* formClass, int32_t formId, int32_t id, const QV::GP::Rect& rect)
    {
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(className);
        auto* typed = dynamic_cast<T*>(made.get());
        EXPECT_NE(typed, nullptr) << className;
        if (!typed)
            return nullptr;
        typed->setId(id);
        typed->setRect(rect);
        typed->setFormClassName(formClass);
        typed->setFormId(formId);
        EditLock lock(manager->editContext());
        host->addControl(std::move(made));
        return typed;
    }

    // The multi view the rack's form hosts answers notices for the whole
    // rack (it opens the edit view and tells the edited instrument's
    // panels); a test of a panel alone takes it off the notices.
    void silenceMultiView()
    {
        QV::QGL::Form* rack = manager ? manager->rack() : nullptr;
        auto* host = rack ? dynamic_cast<QV::QGL::SubFormControl*>(rack->findControl(1)) : nullptr;
        if (auto* view = host ? dynamic_cast<Module*>(host->embeddedForm()) : nullptr)
            view->unsubscribe();
    }

    // The use count of every picture in use, by id: a panel made and
    // removed again must leave it as it found it.
    std::map<uint32_t, uint32_t> pictureUses()
    {
        std::map<uint32_t, uint32_t> uses;
        for (uint32_t id = 1; id <= 0xFFFF; ++id)
            if (const QV::QGL::PictureEntry* entry = resources.pictures().entry(id); entry && entry->useCount())
                uses[id] = entry->useCount();
        return uses;
    }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }

    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    std::unique_ptr<HostForm> host;
    zt::TempDir temp;
};

// An options page that ends its dialog on the first tick, recording that
// it ran.
class EndingPage : public OptionDialogForm, public QV::UIA::EventTarget {
public:
    explicit EndingPage(bool& ran) : ran_(ran) { node_ = QV::UIA::startTimer(this, 40); }
    ~EndingPage() override { QV::UIA::cancelTimer(this, node_); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent || !OptionDialog::running() || done_)
            return code == QV::UIA::kTimerTickEvent;
        done_ = true;
        ran_ = true;
        finish(0);
        return true;
    }
    using OptionDialogForm::handleEvent;

private:
    bool& ran_;
    QV::UIA::TimerNode* node_ = nullptr;
    bool done_ = false;
};

} // namespace panelstest
