#pragma once
// What the shell tests share: test panels that record what the edit context
// and the form manager tell them, and a form manager on the headless window
// layer with stand-in hooks.

#include "app/form_manager.h"
#include "app/module.h"
#include "app/shell_helpers.h"
#include "app/program/program_ui_classes.h"
#include "app/ui_class_registry.h"

#include "engine/settings/content_library.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "varave/gp/registry_key.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <string>
#include <utility>
#include <vector>

namespace apptest {

// A panel that records its notices, refreshes, frame toggles and removals.
class RecordingPanel : public Module {
public:
    explicit RecordingPanel(std::string name = {}, int32_t address = -1) : name(std::move(name)), address(address) {}
    void onChange(const ChangeRecord& record, int32_t channel) override
    {
        notices.push_back({record, channel});
        if (onNotice)
            onNotice(record, channel);
    }
    void refresh() override { ++refreshes; }
    void onFrameToggled() override { ++toggles; }
    void removeModule() override { ++removals; }
    int32_t instrumentAddress() const override { return address; }
    int32_t presetKind() const override { return kind; }

    std::string name;
    int32_t address;
    int32_t kind = -1;
    std::vector<std::pair<ChangeRecord, int32_t>> notices;
    std::function<void(const ChangeRecord&, int32_t)> onNotice;
    int32_t refreshes = 0;
    int32_t toggles = 0;
    int32_t removals = 0;
};

// Builds a panel's form under the context's lock, so that it is bound.
inline void buildBound(EditContext& context, Module& panel, int32_t width = 200, int32_t height = 100)
{
    EditLock lock(context);
    panel.setSize(width, height);
    panel.buildForm();
}

} // namespace apptest

namespace apptest {

// The program's UI classes in the toolkit's tables, as its start installs
// them: the dialogs' form resources name the program's controls.
inline void installProgramUiClasses()
{
    registerProgramUiClasses();
    RegisterUiClasses();
}

// The layout values a manager stores at its end (the panels shown, the
// browser's width and the window's height), the browser's search columns,
// which its attribute stack stores when it goes, and the results list's
// columns and sort, which the list stores when it goes. A fixture takes
// them at its start and puts them back at its end, so that the next test's
// manager starts from what this one found: absent ones stay absent.
inline constexpr const char* kLayoutValues[] = {"outputsVisible",
                                                "insertsVisible",
                                                "masterVisible",
                                                "keyboardVisible",
                                                "quickloadVisible",
                                                "showBrowser",
                                                "showInfoBar",
                                                "browserWidth",
                                                "totalGUIHeight",
                                                "BrowserSearchSettingsSize",
                                                "BrowserResultsListModifiedFlags",
                                                "BrowserResultsListSortCol",
                                                "BrowserResultsListSortDirection"};
inline constexpr const char* kLayoutTexts[] = {"BrowserSearchSettingsData",  "BrowserResultsListOrder",
                                               "BrowserResultsListOrder 2", "BrowserResultsListOrder 3",
                                               "BrowserResultsListOrder 4"};
struct StoredLayout {
    std::map<std::string, int32_t> numbers;
    std::map<std::string, std::string> texts;
};
inline StoredLayout storedLayout()
{
    StoredLayout stored;
    QV::GP::RegistryKey key;
    if (!openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0x9))
        return stored;
    for (const char* name : kLayoutValues)
        if (int32_t value = 0; key.getInt(name, value))
            stored.numbers[name] = value;
    for (const char* name : kLayoutTexts)
        if (std::string text; key.getString(name, text))
            stored.texts[name] = text;
    return stored;
}
inline void restoreLayout(const StoredLayout& stored)
{
    QV::GP::RegistryKey key;
    if (!openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0xF))
        return;
    for (const char* name : kLayoutValues) {
        if (const auto found = stored.numbers.find(name); found != stored.numbers.end())
            key.setInt(name, found->second);
        else
            key.deleteValue(name);
    }
    for (const char* name : kLayoutTexts) {
        if (const auto found = stored.texts.find(name); found != stored.texts.end())
            key.setString(name, found->second);
        else
            key.deleteValue(name);
    }
}

// The folder stored for the product's own library ("ContentDir" of its
// settings key), which a test that registers or locates that library
// writes: put back at the end of the holder's scope, an absent one left
// absent, so that a later test's factory library keeps the folder it is
// registered with.
struct StoredFactoryFolderKept {
    const std::string path = std::string(kVendorRegistryPrefix) + kFactoryLibraryName;
    const uint32_t mode = QV::GP::RegistryKey::rootMachine | QV::GP::RegistryKey::modeCreate
                          | QV::GP::RegistryKey::modeReadWrite | QV::GP::RegistryKey::modeRead;
    std::optional<std::string> stored;
    StoredFactoryFolderKept()
    {
        QV::GP::RegistryKey key;
        if (std::string text; key.open(path, mode) && key.getString("ContentDir", text))
            stored = text;
    }
    ~StoredFactoryFolderKept()
    {
        QV::GP::RegistryKey key;
        if (!key.open(path, mode))
            return;
        if (stored)
            key.setString("ContentDir", *stored);
        else
            key.deleteValue("ContentDir");
    }
    StoredFactoryFolderKept(const StoredFactoryFolderKept&) = delete;
    StoredFactoryFolderKept& operator=(const StoredFactoryFolderKept&) = delete;
};

// The stored list of registered libraries (the "z2lib" values of the
// content key), which a test that registers a library with its settings
// writes: put back at the end of the holder's scope, values added since
// removed, so that a later test's scan does not find a library by an id
// the later test gives another name.
struct StoredLibraryListKept {
    const std::string path = std::string(kVendorRegistryPrefix) + "Content";
    std::optional<std::map<std::string, std::string>> stored;
    StoredLibraryListKept()
    {
        QV::GP::RegistryKey key;
        if (!key.open(path, QV::GP::RegistryKey::rootMachine | QV::GP::RegistryKey::modeRead))
            return;
        stored.emplace();
        std::vector<std::string> names;
        key.valueNames(names);
        for (const std::string& name : names)
            if (std::string text; key.getString(name, text))
                (*stored)[name] = text;
    }
    ~StoredLibraryListKept()
    {
        QV::GP::RegistryKey key;
        if (!key.open(path, QV::GP::RegistryKey::rootMachine | QV::GP::RegistryKey::modeReadWrite
                                | QV::GP::RegistryKey::modeRead))
            return;
        std::vector<std::string> names;
        key.valueNames(names);
        for (const std::string& name : names)
            if (!stored || !stored->count(name))
                key.deleteValue(name);
        if (stored)
            for (const auto& [name, text] : *stored)
                key.setString(name, text);
    }
    StoredLibraryListKept(const StoredLibraryListKept&) = delete;
    StoredLibraryListKept& operator=(const StoredLibraryListKept&) = delete;
};

// A form manager whose about and options dialogs are counted.
class TestFormManager : public ZantrelFormManager {
public:
    using ZantrelFormManager::ZantrelFormManager;
    void showAbout() override { ++abouts; }
    void showOptions() override { ++options; }
    int32_t abouts = 0;
    int32_t options = 0;
};

// The toolkit on the headless window layer, the global pools and one engine,
// and the hooks' calls recorded.
class FormManagerTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        installProgramUiClasses();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(enginetest::createTestPools());
        savedThreads_ = gPreferences.numCPUsInUse;
        gPreferences.numCPUsInUse = 1;
        savedPreferences_ = gPreferences;
        savedLayout_ = storedLayout();
        hooks.quickLoadStart = [this](ZantrelFormManager&) { calls.push_back("quick-load start"); };
        hooks.quickLoadMenusTeardown = [this](ZantrelFormManager&) { calls.push_back("quick-load menus"); };
        hooks.quickLoadRelease = [this](ZantrelFormManager&) { calls.push_back("quick-load release"); };
        hooks.fileDialog = [this](int32_t kind, const BPath& start, const std::string& name, BPath& chosen) {
            std::lock_guard guard(dialogLock);
            dialogs.push_back({kind, start, name});
            if (dialogAnswer.isEmpty())
                return false;
            chosen = dialogAnswer;
            return true;
        };
    }
    void TearDown() override
    {
        manager.reset();
        engine.reset();
        gPreferences = savedPreferences_;
        gPreferences.numCPUsInUse = savedThreads_;
        restoreLayout(savedLayout_);
        destroyGlobalPools();
        ToolkitWindowTest::TearDown();
    }
    // Makes the manager (with or without an engine), as the application
    // does, with the panels of `panels`.
    void make(bool withEngine = true, bool openIt = true, MainPanelFactory panels = makeStandInPanels)
    {
        if (withEngine)
            engine = std::make_unique<BEngine>();
        manager.reset(new TestFormManager(hooks, std::move(panels)));
        manager->setResourceManager(&resources);
        if (engine) {
            engine->setFormManager(manager.get());
            manager->setEngine(engine.get());
        }
        if (openIt)
            manager->open();
    }
    // Puts an empty instrument at an address.
    BProgram* addInstrument(int32_t address)
    {
        BProgram* program = engine->rack().createInstrument(address);
        EXPECT_NE(program, nullptr);
        return program;
    }

    struct Dialog {
        int32_t kind;
        BPath start;
        std::string name;
    };
    FormManagerHooks hooks;
    std::vector<std::string> calls;
    std::mutex dialogLock;
    std::vector<Dialog> dialogs;
    BPath dialogAnswer;
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<TestFormManager> manager;

private:
    Preferences savedPreferences_;
    StoredLayout savedLayout_;
    int32_t savedThreads_ = 1;
};

} // namespace apptest
