// The application object on the headless window layer: the audio-device
// loop with a scripted message presenter, the sample-rate notice, the
// command-line file, the computer-keyboard notes, the output remapping, the
// host services, and the UI classes and panels the program installs.
#include "app/zantrel_app.h"
#include "app/db_job_progress_dialog.h"
#include "app/engine_dialogs.h"
#include "app/file_dialog.h"
#include "app/tests/app_test_support.h"
#include "app/tests/dialog_script.h"
#include "app/tests/file_dialog_script.h"

#include "app/program/program_panels.h"
#include "app/program/program_ui_classes.h"
#include "app/panels/rack_container.h"
#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_module.h"
#include "ui/toolkit/switch_control.h"
#include "database/bg_jobs.h"
#include "database/content_tables.h"
#include "database/database_service.h"
#include "database/file_scan.h"
#include "ui/browser/model/tests/browser_fixtures.h"
#include "offline_instrument.h"
#include "app/program_layers.h"
#include "app/ui_class_registry.h"

#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_services.h"
#include "engine/services/engine_service_startup.h"
#include "host/host_clocks.h"
#include "host/wasapi_driver.h"
#include "host/driver_timer.h"
#include "host/host_midi_device.h"
#include "host/win_midi_driver.h"
#include "platform/audio/alsa_backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/midi/virtual_midi.h"
#include "platform/registry/registry_store.h"
#include "platform/x11/xkb_keymap.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/tests/toolkit_test_support.h"
#include "ui/window/command_line.h"
#include "ui/window/key_codes.h"
#include "ui/window/key_tables.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"
#include "ui/window/window_layer.h"
#include "ui/window/window_platform.h"
#include "ui/window/tests/window_test_support.h"
#include "varave/gp/async_events.h"
#include "varave/gp/message_box.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/patchio/output_configuration_files.h"
#include "engine/base/gui_calls.h"
#include "engine/base/sync_job_executor.h"
#include "engine/patchio/script_array_transfer.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/script_builtin_values.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <typeinfo>

namespace {

namespace pw = platform::window;

struct Box {
    std::string text;
    int buttons;
    int defaultButton;
    int icon;
    std::string title;
};

// A stored configuration whose load answers what the test says.
struct ScriptedStore : QV::AB::HostConfigurationStore {
    bool loadConfiguration(QV::AB::InterfaceQSA& host) override
    {
        ++loads;
        if (!openDevice)
            return false;
        std::map<QV::QSA::AudioDevice*, std::string> devices;
        host.listDevices(devices, "");
        return !devices.empty() && host.useDevice(devices.begin()->first);
    }
    void saveConfiguration(QV::AB::InterfaceQSA&) override { ++saves; }
    void saveRoutingToRegistry(QV::AB::InterfaceQSA&) override {}
    bool probeStartupDevice(QV::AB::InterfaceQSA&, const std::string&) override { return false; }
    bool openDevice = true;
    int loads = 0;
    int saves = 0;
};

class BAppTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        savedBuiltInValues = &scriptBuiltInValues();
        ToolkitTest::SetUp();
        ASSERT_TRUE(enginetest::createTestPools());
        savedPreferences = gPreferences;
        savedLayout = apptest::storedLayout();
        gPreferences.numCPUsInUse = 1;
        installSampleServices();
        installEngineServices();
        QV::GP::Assertion::setThrowing(true);
        QV::UIA::setWindowPlatform(&backend);
        ASSERT_TRUE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int buttons, int def, int icon,
                                                const char* title) {
            boxes.push_back({std::string(text), buttons, def, icon, title ? title : ""});
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        resetKeyboardCodePosition();
        QV::UIA::setProcessArguments({"zantrel"});
    }
    void TearDown() override
    {
        if (module.hasApplication())
            module.deleteApplication();
        QV::GP::setMessageBoxReplacement(nullptr);
        QV::UIA::shutdown();
        QV::UIA::setWindowPlatform(nullptr);
        QV::GP::Assertion::setThrowing(false);
        installEngineServices(false);
        installSampleServices(false);
        gPreferences = savedPreferences;
        // The program stores its window's layout when it ends: the next
        // test's main window starts from the one this test found.
        apptest::restoreLayout(savedLayout);
        // A test that fills the script tables itself installs the built-in
        // library; the next test finds the one this test found, as the
        // once-per-process test services installed it or not.
        setScriptBuiltInValues(savedBuiltInValues);
        destroyGlobalPools();
        ToolkitTest::TearDown();
    }

    // The drivers: ALSA's null device (or no audio driver at all) and the
    // virtual MIDI ports.
    QV::QSA::DriverFactories driverFactories(bool withDevice)
    {
        QV::QSA::DriverFactories factories;
        if (withDevice)
            factories.wasapi = QV::QSA::WASAPIDriver::overAlsaPcms({{"null", false}});
        factories.winMidi = [this](QV::QSA::AudioEngine* engine) -> std::unique_ptr<QV::QSA::BaseDriver> {
            return std::make_unique<QV::QSA::WinMidiDriver>(engine, &midiPorts);
        };
        return factories;
    }
    // The options with those drivers.
    BAppOptions options(bool withDevice)
    {
        BAppOptions made;
        made.configuration = &store;
        made.makeInterface = [this, withDevice] {
            auto host = std::make_unique<QV::AB::InterfaceQSA>(0, 128, QV::AB::makeStandardClocks);
            host->setDriverFactories(driverFactories(withDevice));
            return host;
        };
        made.audioSetup = [this](QV::AB::InterfaceQSA&) {
            ++setups;
            if (duringSetup)
                duringSetup();
        };
        return made;
    }
    BApp* startApp(BAppOptions made)
    {
        app = new BApp(std::move(made));
        started = module.setApplication(app);
        return app;
    }
    bool key(int32_t code, int32_t value, bool first = true)
    {
        QV::UIA::KeyEventData data;
        data.key = value;
        data.firstPress = first;
        return app->handleEvent(code, reinterpret_cast<intptr_t>(&data));
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            key(QV::UIA::kKeyDownEvent, c);
            key(QV::UIA::kKeyUpEvent, c);
        }
    }

    Preferences savedPreferences;
    apptest::StoredLayout savedLayout;
    ScriptBuiltInValues* savedBuiltInValues = nullptr;
    platform::headless::HeadlessBackend backend;
    platform::midi::VirtualMidi midiPorts;
    uia_test::TestModule module;
    ScriptedStore store;
    std::vector<Box> boxes;
    std::vector<int> answers;
    int setups = 0;
    std::function<void()> duringSetup;
    BApp* app = nullptr;
    bool started = false;
};

// An instrument in rack slot 0, with one group and one zone when `withZone`,
// built under the slot's lock as the program's loaders build one: the device
// thread renders meanwhile. Null when it could not be built.
BProgram* buildInstrumentWhileRunning(BEngine& engine, bool withZone)
{
    EngineLock lock(engine, 0);
    BProgram* program = engine.rack().createInstrument(0);
    if (program && withZone && (program->addGroup(-1, nullptr, false) != 0 || program->addZone(0, nullptr) != 0))
        return nullptr;
    return program;
}

// Takes the instrument of slot 0 out again, under the engine lock.
void removeInstrumentWhileRunning(BEngine& engine)
{
    EngineLock lock(engine, -1);
    engine.rack().removeBank(0);
}

constexpr const char* kAskText =
    "You have to set at least a valid audio interface.\nTry again? (choosing no will quit Zantrel 5)";

TEST_F(BAppTest, WithoutADeviceTheSetupRunsAtOnceThenTheUserIsAsked)
{
    QV::UIA::setProcessArguments({"zantrel", "a.zqi"});
    store.openDevice = false;
    answers = {QV::GP::MessageBoxResult::yes, QV::GP::MessageBoxResult::no};
    startApp(options(false));
    EXPECT_TRUE(started);
    EXPECT_EQ(setups, 2) << "the first pass asks nothing";
    EXPECT_EQ(store.loads, 3);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, kAskText);
    EXPECT_EQ(boxes[0].buttons, 2);
    EXPECT_EQ(boxes[0].icon, 3);
    EXPECT_EQ(boxes[0].defaultButton, 0) << "Yes is the default";
    EXPECT_TRUE(app->quitFromAudioLoop());
    EXPECT_TRUE(app->isQuitting()) << "No posts the quit request";
    EXPECT_EQ(app->commandLineFile(), "") << "no file is loaded";
}

// A settings file that is cut short is set aside at start-up: the user is
// told before the audio setup that the settings start again from their
// defaults, and where the damaged file is kept; new settings are kept.
TEST_F(BAppTest, ADamagedSettingsFileIsNamedAtStartAndSettingsAreKeptAgain)
{
    namespace reg = platform::registry;
    zt::TempDir sandbox;
    zt::ScopedEnv user("XDG_CONFIG_HOME", (sandbox / "user").c_str());
    zt::ScopedEnv machine("QV_MACHINE_DIR", (sandbox / "machine").c_str());
    reg::closeStore();
    for (const auto hive : {reg::Hive::currentUser, reg::Hive::localMachine}) {
        const std::string file = reg::hiveFilePath(hive);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        zt::writeFile(file, std::string("SQLite format 3") + std::string(5000, '\x7f'));
    }

    startApp(options(true));
    EXPECT_TRUE(started);
    ASSERT_EQ(boxes.size(), 2u);
    const std::string text = "Your settings could not be read: the file that holds them is damaged.\n"
                             "Zantrel 5 starts with its default settings. The damaged file was kept as:\n";
    EXPECT_EQ(boxes[0].text, text + reg::hiveFilePath(reg::Hive::currentUser) + ".damaged");
    EXPECT_EQ(boxes[1].text, text + reg::hiveFilePath(reg::Hive::localMachine) + ".damaged");
    EXPECT_EQ(boxes[0].icon, QV::GP::MessageBoxIcon::warning);
    EXPECT_TRUE(std::filesystem::exists(reg::hiveFilePath(reg::Hive::currentUser) + ".damaged"));
    reg::Key key;
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Software", key), reg::Status::ok);
    EXPECT_EQ(key.setValue("kept", reg::ValueType::dword, reg::valueDataFromDword(1)), reg::Status::ok);
    reg::closeStore();
}

TEST_F(BAppTest, AQuitDuringTheSetupIsRefusedAndPostedAfterIt)
{
    store.openDevice = false;
    answers = {QV::GP::MessageBoxResult::no};
    uint8_t allowed = 1;
    duringSetup = [&] {
        app->handleEvent(kQuitQueryCommand, reinterpret_cast<intptr_t>(&allowed));
        EXPECT_FALSE(app->isQuitting());
    };
    startApp(options(false));
    EXPECT_EQ(allowed, 0) << "refused while the setup runs";
    EXPECT_TRUE(app->isQuitting());
}

// Closing the program while a database scan runs under its progress dialog
// presses the dialog's Cancel: the scan stops at its next step, so the
// dialog does not stay on screen, alone, until the whole scan is done.
TEST_F(BAppTest, AQuitDuringADatabaseScanCancelsTheScan)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    class Scan : public QV::UIA::TimerJob {
    public:
        explicit Scan(QV::UIA::ProgressIndicator* indicator) : TimerJob(indicator) {}
        void reportProgress() override {}
        bool step() override { return !stop && ++done < 50; }
        bool stop = false;
        int done = 0;
    };
    for (const bool cancelable : {true, false}) {
        SCOPED_TRACE(cancelable);
        DBJobProgressDialog dialog(&app->resourceManager(), cancelable);
        auto job = std::make_unique<Scan>(&dialog);
        Scan* running = job.get();
        int cancels = 0;
        dialog.setCancelHandler([&](int32_t, int32_t) {
            ++cancels;
            running->stop = true;
        });
        uint8_t allowed = 0;
        int doneAtQuit = -1;
        apptest::DialogScript<DBJobProgressDialog> script;
        script.then([&](DBJobProgressDialog&) {
            app->handleEvent(kQuitQueryCommand, reinterpret_cast<intptr_t>(&allowed));
            doneAtQuit = running->done;
        });
        ASSERT_TRUE(dialog.run(nullptr, "Database", std::move(job)));
        EXPECT_EQ(allowed, 1);
        EXPECT_EQ(cancels, cancelable ? 1 : 0) << "a job without Cancel runs to its end";
        if (cancelable)
            EXPECT_LE(running->done, doneAtQuit + 1) << "the scan stopped at its next step";
        else
            EXPECT_EQ(running->done, 50);
    }
}

TEST_F(BAppTest, ADeviceRateChangeShowsTheNoticeOnce)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    QV::AB::InterfaceQSA& host = *app->audioInterface();
    ASSERT_FALSE(host.hasNoDevice());
    const unsigned deviceRate = host.getSampleRate();
    ASSERT_NE(deviceRate, 0u);
    // The engine ran at another rate until now.
    app->instrument()->setSampleRate(deviceRate == 44100 ? 48000.0 : 44100.0);
    boxes.clear();
    app->applySampleRate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Zantrel 5 was not able to change to the new\nsamplerate configuration. Please close and "
                             "re-open\nthe application for the new samplerate to become effective!");
    EXPECT_EQ(boxes[0].icon, 4);
    EXPECT_EQ(app->instrument()->sampleRate, float(deviceRate));
    boxes.clear();
    app->applySampleRate();
    EXPECT_TRUE(boxes.empty()) << "the same rate shows nothing";
}

TEST_F(BAppTest, TheStartSetsUpTheDefaultsBeforeAnythingLoads)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    ASSERT_NE(app->instrument(), nullptr);
    const BInstrument& instrument = *app->instrument();
    EXPECT_TRUE(instrument.defaultsInitialised);
    EXPECT_TRUE(instrument.outputConfigurationLoaded);
    EXPECT_EQ(instrument.outputConfigFile.toText(false, BPath::kNativeStyle), "outputs_sta.cfg");
    EXPECT_EQ(instrument.rack().name, kDefaultOutputSectionName);
}

TEST_F(BAppTest, TheCommandLineFile)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
    };
    for (const Case& c : {Case{{"zantrel", "-register", "a.zqi"}, ""}, Case{{"zantrel", "a.zqi", "b.zqi"}, "b.zqi"},
                          Case{{"zantrel"}, ""}}) {
        QV::UIA::setProcessArguments(c.arguments);
        startApp(options(true));
        ASSERT_TRUE(started);
        EXPECT_EQ(app->commandLineFile(), c.file);
        module.deleteApplication();
        boxes.clear();
    }
}

TEST_F(BAppTest, TheEngineAsksThroughTheProgramsDialogsOverTheMainWindow)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    ZantrelEngineDialogs* dialogs = app->engineDialogs();
    ASSERT_NE(dialogs, nullptr);
    EXPECT_EQ(static_cast<BEngineDialogs*>(dialogs), app->instrument()->engineDialogs());
    EXPECT_EQ(dialogs->parentWindow(), app->mainWindow());
    EXPECT_FALSE(dialogs->isProgressRunning());
    module.deleteApplication();
}

// The wave editor's sample choice through the program's engine dialogs:
// the locate-sample dialog opens in the folder of the zone's sample with its
// name proposed; a cancel changes nothing, a new file then plays in the zone.
TEST_F(BAppTest, TheWaveEditorsSampleChoiceAsksTheLocateSampleDialog)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    zt::TempDir dir;
    for (const auto& [name, frames] : {std::pair{"first.wav", 100}, {"second.wav", 60}})
        ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + (dir / name).string() + "' synth " +
                                 std::to_string(frames) + "s sine 440 2>&1")
                      .exitCode,
                  0);
    startApp(options(true));
    ASSERT_TRUE(started);
    // In place of the toolkit's file panel that the start installed.
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&script] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    BEngine& engine = *app->instrument();
    BProgram* program = buildInstrumentWhileRunning(engine, true);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(engine.exchangeZoneSample(0, 0, diskPath(dir / "first.wav"), 0, false), 0);
    program->editor.masterZoneIdx = 0;
    BSamplePoolItem* first = program->zone(0)->sample;

    EXPECT_FALSE(engine.chooseZoneSample(0)) << "cancelled";
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kLocateSampleDialog);
    EXPECT_TRUE(script.runs[0].startFolder.equals(diskFolderPath(dir.path()), false))
        << describe(script.runs[0].startFolder);
    EXPECT_EQ(script.runs[0].startPath.toText(false, BPath::kNativeStyle), "first.wav");
    EXPECT_EQ(program->zone(0)->sample, first);

    script.answer = {diskPath(dir / "second.wav")};
    EXPECT_TRUE(engine.chooseZoneSample(0));
    ASSERT_NE(program->zone(0)->sample, nullptr);
    EXPECT_TRUE(program->zone(0)->sample->path.equals(diskPath(dir / "second.wav"), false));
    setFileDialogBackEndFactory(nullptr);
    // Removed while the device runs: the program's stop would wait 8 s for
    // the audio thread to take the instrument's removal.
    removeInstrumentWhileRunning(engine);
}

// save_array in the dialog mode through the program's start-up: the
// script's worker asks, the array file dialog shows on the GUI thread over
// the main window, and the waiting async_complete callback gets the
// outcome. A cancel writes nothing and resumes the callback with failure.
TEST_F(BAppTest, ScriptArrayDialogsAskOnTheGuiThreadAndResumeTheWaitingCallback)
{
    zt::TempDir dir;
    startApp(options(true));
    ASSERT_TRUE(started);
    EXPECT_EQ(scriptArrayDialogs(), static_cast<ScriptArrayDialogs*>(app->engineDialogs()));
    apptest::ScriptedFileDialogs script;
    std::vector<uint32_t> dialogThreads;
    script.onRun = [&](CustomFileDialog&) { dialogThreads.push_back(currentSystemThreadId()); };
    setFileDialogBackEndFactory([&script] { return std::make_unique<apptest::ScriptedBackEnd>(script); });

    BEngine& engine = *app->instrument();
    BProgram* program = buildInstrumentWhileRunning(engine, false);
    ASSERT_NE(program, nullptr);
    program->scriptSlots[0].sourceText = "on init\n"
                                         "declare %levels[3] := (4, 5, 6)\n"
                                         "declare %outcome[2] := (-1, -1)\n"
                                         "end on\n"
                                         "on async_complete\n"
                                         "%outcome[$QV_ASYNC_ID - 41] := $QV_ASYNC_EXIT_STATUS\n"
                                         "end on\n";
    // The program's start-up layers fill the scripts' built-in tables; this
    // fixture's module does not run them.
    initBuiltInConstantTables();
    engine.refreshScriptSlots(0, false);
    ScriptProcessor* processor = program->scriptProcessors[0];
    ASSERT_NE(processor, nullptr);
    const auto outcome = [processor](int32_t cell) {
        using namespace BScriptParser;
        const int32_t index = processor->findSymbol("%outcome") - VariableBase::kFirstUserIndex;
        return static_cast<VariableArray*>(processor->resolveVariable(index))->cells[size_t(cell)];
    };

    // This thread is the GUI thread; its closure queue is the way there.
    QV::UIA::pumpAsyncEvents();
    const uint32_t gui = currentSystemThreadId();
    ASSERT_EQ(QV::UIA::asyncEventThreadId(), gui);
    const bool ownQueue = guiThreadQueue() == nullptr;
    ASSERT_TRUE(startGuiThreadQueue());
    const auto saveFromWorker = [&](int32_t operation) {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread worker([&] {
            result = transferScriptArray(engine, 0, 0, "%levels", true, operation, 0, "");
            done = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done.load() && std::chrono::steady_clock::now() < giveUp) {
            QV::UIA::pumpAsyncEvents();
            std::this_thread::yield();
        }
        EXPECT_TRUE(done.load()) << "the dialog was never asked";
        if (!done.load())
            stopGuiThreadQueue(); // the worker gives up on a loop that is gone
        worker.join();
        return result;
    };
    // The audio thread runs the callback; its values are read while the
    // engine is held, between blocks.
    const auto waitForOutcome = [&](int32_t cell) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            int32_t value = 0;
            {
                EngineLock hold(engine, -1);
                value = outcome(cell);
            }
            if (value != -1 || std::chrono::steady_clock::now() >= giveUp)
                return value;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // The audio thread reads the operation records between blocks: they are
    // queued while the engine is held, as a script statement queues them.
    const auto queueOperation = [&](int32_t id) {
        EngineLock hold(engine, -1);
        return engine.queueAsyncEvent(0, 0, 0, id);
    };

    ASSERT_TRUE(queueOperation(41));
    script.answer = {diskPath(dir / "picked")};
    EXPECT_TRUE(saveFromWorker(41));
    EXPECT_EQ(zt::readTextFile(dir / "picked.zqa"), "%levels\n4\n5\n6\n") << "the extension is added";
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kSaveScriptArrayDialog);
    EXPECT_EQ(script.runs[0].startPath.toText(false, BPath::kNativeStyle), "levels.zqa");
    EXPECT_EQ(waitForOutcome(0), 1);

    ASSERT_TRUE(queueOperation(42));
    script.answer.clear();
    EXPECT_FALSE(saveFromWorker(42)) << "cancelled";
    EXPECT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(waitForOutcome(1), 0);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "the cancel wrote nothing";
    EXPECT_EQ(dialogThreads, (std::vector<uint32_t>{gui, gui}));

    if (ownQueue)
        stopGuiThreadQueue();
    setFileDialogBackEndFactory(nullptr);
    removeInstrumentWhileRunning(engine);
    module.deleteApplication();
    EXPECT_EQ(scriptArrayDialogs(), nullptr) << "the stop takes the dialogs back";
}

TEST_F(BAppTest, TheKeyboardCodeSwitchesNotesOn)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    const int32_t q = 'Q';
    EXPECT_FALSE(key(QV::UIA::kKeyDownEvent, q)) << "no notes before the code";
    resetKeyboardCodePosition();

    // A typo starts over, and the mistyped key begins nothing.
    type("HDTKKGXH");
    type("H");
    EXPECT_EQ(keyboardCodePosition(), -1);
    EXPECT_FALSE(app->keyboardNotes());
    // A text field that holds the keyboard keeps the keys.
    QV::UIA::setKeyboardCaptured(true);
    type("HDTKKGXHJV");
    QV::UIA::setKeyboardCaptured(false);
    EXPECT_FALSE(app->keyboardNotes());
    type("HDTKKGXHJV");
    EXPECT_TRUE(app->keyboardNotes());

    EXPECT_TRUE(key(QV::UIA::kKeyDownEvent, q)) << "Q plays";
    EXPECT_TRUE(key(QV::UIA::kKeyDownEvent, q, false)) << "its auto-repeat is swallowed";
    EXPECT_TRUE(key(QV::UIA::kKeyUpEvent, q));
    EXPECT_FALSE(key(QV::UIA::kKeyDownEvent, QV::UIA::KeyCode::ModCtrl | q)) << "a control chord is not a note";

    // A menu opened while Q is held takes the keyboard: a key pressed then
    // plays nothing, but Q's release, over the menu, still ends its note.
    EXPECT_TRUE(key(QV::UIA::kKeyDownEvent, q));
    QV::UIA::setKeyboardCaptured(true);
    EXPECT_FALSE(key(QV::UIA::kKeyDownEvent, 'W'));
    EXPECT_TRUE(key(QV::UIA::kKeyUpEvent, q)) << "the held note was left sounding";
    QV::UIA::setKeyboardCaptured(false);
}

// Keys typed into the main window reach the computer-keyboard notes once
// each: those the window's forms leave go on to the application.
TEST_F(BAppTest, TheCodeTypedIntoTheMainWindowSwitchesNotesOn)
{
    // Letters have key values only through a layout.
    std::unique_ptr<platform::x11::XkbKeymap> keymap = platform::x11::XkbKeymap::fromNames("evdev", "pc105", "us");
    ASSERT_TRUE(keymap);
    backend.setKeyboardLayout(keymap.get());
    QV::UIA::adaptKeyTablesToLayout();
    struct LayoutGoes {
        platform::headless::HeadlessBackend& backend;
        ~LayoutGoes()
        {
            backend.setKeyboardLayout(nullptr);
            QV::UIA::adaptKeyTablesToLayout();
        }
    } layoutGoes{backend};
    startApp(options(true));
    ASSERT_TRUE(started);
    const pw::WindowHandle window = app->mainWindow()->getHandle();
    ASSERT_NE(window, pw::kNoWindow);
    backend.windows().setFocus(window);
    for (char c : std::string(kKeyboardNotesCode)) {
        backend.queue().pushInput({window, pw::WM_KEYDOWN, uint32_t(c), pw::makeKeyLParam(0, false, false)});
        backend.queue().pushInput({window, pw::WM_KEYUP, uint32_t(c), pw::makeKeyLParam(0, false, true)});
    }
    uia_test::pumpUntil(*app, backend, [this] { return app->keyboardNotes(); }, 25);
    EXPECT_TRUE(app->keyboardNotes());
}

// The audio device's channels (a JACK server's ports) take the host's names
// for them: each output is named after the strip whose channel the output
// section maps onto it, also once a strip before it is deleted or renamed.
TEST_F(BAppTest, EachHostOutputIsNamedAfterTheStripMappedOntoIt)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    BEngine& engine = *app->instrument();
    QV::AB::InterfaceQSA& host = *app->audioInterface();
    {
        EngineLock lock(engine, -1);
        engine.rack().outputs.applyDefaultLayout();
    }
    engine.deleteOutputChannel(1); // "st. 2", on outputs 3 and 4
    engine.setOutputName(3, "Drums"); // "aux 2", now the fourth strip
    struct Case {
        unsigned output;
        const char* name; // null: no name
    };
    for (const Case c : { Case { 0, "st. 1 L" }, Case { 1, "st. 1 R" }, Case { 2, nullptr }, Case { 3, nullptr },
             Case { 4, "surr. 5.1 L" }, Case { 7, "surr. 5.1 LFE" }, Case { 9, "surr. 5.1 Rs" },
             Case { 10, "aux 1 L" }, Case { 12, "Drums L" }, Case { 17, "aux 4 R" }, Case { 18, nullptr } }) {
        std::string name = "old";
        EXPECT_EQ(host.getOutputChannelName(c.output, name), c.name != nullptr) << c.output;
        if (c.name != nullptr)
            EXPECT_EQ(name, c.name) << c.output;
    }
}

TEST_F(BAppTest, RemappingOutputsLeavesChannelsPastTheDeviceUnconnected)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    BEngine& engine = *app->instrument();
    QV::AB::InterfaceQSA& host = *app->audioInterface();
    int deviceChannels = 0;
    ASSERT_TRUE(host.currentDevice().getNumOutputChannels(deviceChannels));
    ASSERT_EQ(deviceChannels, 2) << "ALSA's null device is stereo";
    // Strips of one channel each on channels 0, 1 and 5, set under the
    // engine lock: the device thread renders through them.
    BOutputConfiguration& outputs = engine.rack().outputs;
    {
        EngineLock lock(engine, -1);
        outputs.resetPartitions();
        for (int32_t strip = 0; strip < 6; ++strip)
            outputs.strips[strip].numChannels = 1;
        for (int32_t channel = 0; channel < 128; ++channel)
            outputs.physOutMapping[channel] = channel == 2 ? 5 : channel < 2 ? channel : 127;
    }
    remapOutputs(engine, host);
    EXPECT_EQ(host.getRoute(0, true), 0);
    EXPECT_EQ(host.getRoute(1, true), 1);
    EXPECT_EQ(host.getRoute(5, true), -1) << "past the device's channels";
    EXPECT_EQ(engine.outputChannelFlags[5], 0);
    EXPECT_EQ(engine.outputChannelFlags[1], 1);
    EXPECT_EQ(host.suspendCount.load(), 0u) << "the hold is released";
}

// The MIDI driver rescans on the application's own timers: a keyboard
// plugged in while the program runs is found on the fourth 160 ms tick
// after the report and comes in on the first port; stopping cancels the
// timer.
TEST_F(BAppTest, AMidiPortPluggedInLaterIsFoundOnTheFirstPort)
{
    midiPorts.addInput("Early");
    startApp(options(true));
    ASSERT_TRUE(started);
    QV::UIA::TimerManager& timers = app->timerManager();
    auto rescanTimers = [&timers] {
        int count = 0;
        for (QV::UIA::TimerNode* node = timers.firstNode(); node != nullptr; node = node->next)
            count += node->interval == 160 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(rescanTimers(), 1);
    auto portOf = [this](const std::string& name) {
        std::vector<QV::AB::LockedMidiDevice*> list;
        app->audioInterface()->listMidiDevices(list);
        for (QV::AB::LockedMidiDevice* port : list)
            if (port->getName() == name)
                return port->getPort();
        return -2;
    };
    ASSERT_NE(portOf("Early"), -2) << "found as the drivers start";

    midiPorts.addInput("Keys");
    QV::UIA::pumpAsyncEvents(); // the port watcher's report asks for a rescan
    const int passesPerTick = 160 / timers.baseTick();
    for (int pass = 0; pass < 4 * passesPerTick - 1; ++pass)
        timers.runRound();
    EXPECT_EQ(portOf("Keys"), -2) << "no rescan before the fourth tick";
    timers.runRound();
    EXPECT_EQ(portOf("Keys"), 0);

    app->stop(false);
    EXPECT_EQ(rescanTimers(), 0) << "the rescan timer ends with the driver";
    EXPECT_EQ(QV::QSA::driverTimers(), nullptr);
}

// What the engine was like when the program stopped the interface that
// deletes it.
struct EngineAtInterfaceStop {
    bool seen = false;
    bool stopped = false;
    bool previewSampleHeld = true;
    int32_t samplesInPool = -1;
};

class StopWatchingInterface final : public QV::AB::InterfaceQSA {
public:
    explicit StopWatchingInterface(EngineAtInterfaceStop& seen)
        : InterfaceQSA(0, 128, QV::AB::makeStandardClocks), seen_(seen)
    {
    }
    void stop() override
    {
        if (auto* engine = dynamic_cast<BEngine*>(instrument); engine && !seen_.seen) {
            seen_.seen = true;
            seen_.stopped = engine->isStopped();
            seen_.previewSampleHeld = engine->previewZone.sample != nullptr;
            seen_.samplesInPool = samplePool().count();
        }
        InterfaceQSA::stop();
    }

private:
    EngineAtInterfaceStop& seen_;
};

// Quitting while the browser's preview plays: the program stops the engine
// before the interface deletes it, and the preview's sample is let go.
TEST_F(BAppTest, QuittingStopsTheEngineFirstAndLetsAPlayingPreviewsSampleGo)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    zt::TempDir dir;
    for (const char* name : {"zone.wav", "preview.wav"}) {
        const std::string command = "sox -n -r 44100 -b 16 -c 1 '" + (dir / name).string() + "' synth 1 sine 440";
        ASSERT_EQ(zt::runCommand(command + " 2>&1").exitCode, 0) << command;
    }
    EngineAtInterfaceStop seen;
    BAppOptions made = options(true);
    made.makeInterface = [this, &seen] {
        auto host = std::make_unique<StopWatchingInterface>(seen);
        host->setDriverFactories(driverFactories(true));
        return host;
    };
    startApp(std::move(made));
    ASSERT_TRUE(started);
    BEngine& engine = *app->instrument();
    // An instrument in the rack, as the user has one when browsing.
    ASSERT_NE(buildInstrumentWhileRunning(engine, true), nullptr);
    ASSERT_EQ(engine.exchangeZoneSample(0, 0, diskPath(dir / "zone.wav"), 0, false), 0);
    engine.finishLoad(0, false, -1, false);
    engine.previewFile(diskPath(dir / "preview.wav"));
    // The device thread's blocks start the preview's voice.
    for (int i = 0; i < 500 && engine.previewRunState.load() != BPreviewRequest::kPlaying; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(engine.previewRunState.load(), BPreviewRequest::kPlaying);

    app->stop(false);
    ASSERT_TRUE(seen.seen);
    EXPECT_TRUE(seen.stopped);
    EXPECT_FALSE(seen.previewSampleHeld);
    EXPECT_EQ(seen.samplesInPool, 1) << "the instrument's own sample alone";
}

TEST_F(BAppTest, HostServices)
{
    EXPECT_EQ(programVersionWord(), 0x050606FFu);
    EXPECT_EQ(hostProductCode(), 0x5A616E35u);
    startApp(options(true));
    ASSERT_TRUE(started);
    ASSERT_EQ(QV::UIA::getApplication(), app);
    BEngine& engine = *app->instrument();
    EXPECT_EQ(hostOutputChannelCount(engine), 2);
    std::string name;
    hostOutputChannelName(engine, name, 1);
    EXPECT_EQ(name.rfind("2 - ", 0), 0u) << name;

    // Ports as the stored configuration names them: 2 twice, 7 (no port).
    std::vector<QV::AB::MidiConfigEntry> entries{{"u1", "Keys", 0, 2, false}, {"u2", "Pads", 0, 2, false},
                                                 {"u3", "Far", 0, 7, false}, {"u4", "Out", 1, 0, false}};
    app->audioInterface()->applyMidiConfiguration(entries, false, false, true, true);
    std::array<std::string, 4> ports;
    hostMidiInputPortNames(engine, ports);
    EXPECT_EQ(ports, (std::array<std::string, 4>{"not available", "not available", "Keys + others", "not available"}));
}

// The program's start gives the panels the open device's outputs: the
// output section's strips count ALSA's stereo null device, so a strip of
// three channels on outputs 1 to 3 shows its third as not connected. Once
// the program has gone, the panels count none again.
TEST_F(BAppTest, TheOutputStripsCountTheOpenDevicesOutputs)
{
    registerProgramUiClasses();
    programLayers().registerUiClasses();
    BAppOptions made = options(true);
    made.panels = makeProgramPanels;
    startApp(std::move(made));
    ASSERT_TRUE(started);
    EXPECT_EQ(hostOutputChannelCount(), 2);
    BEngine& engine = *app->instrument();
    {
        EngineLock lock(engine, -1);
        BOutputConfiguration& outputs = engine.rack().outputs;
        outputs.resetPartitions();
        outputs.strips[0].numChannels = 3;
        for (int32_t channel = 0; channel < 3; ++channel)
            outputs.physOutMapping[channel] = channel;
    }
    ZantrelFormManager& manager = *app->formManager();
    manager.outputsVisible = true;
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    ASSERT_NE(rack, nullptr);
    rack->layout();
    ASSERT_NE(rack->outputSection(), nullptr);
    auto* panel = dynamic_cast<OutputModule*>(rack->outputSection()->embeddedForm());
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    ASSERT_NE(panel->row(), nullptr);
    OutputChannel* strip = panel->row()->strip(0);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(strip->routingButton(), nullptr);
    EXPECT_EQ(strip->routingButton()->text(), "1|2|-");
    module.deleteApplication();
    app = nullptr;
    EXPECT_EQ(hostOutputChannelCount(), 0);
}

// Another device chosen in the options (here one of six outputs, after the
// stereo null device) shows on the output strips once the options close: the
// strip of three channels reads "1|2|3" where it read "1|2|-".
TEST_F(BAppTest, TheOutputStripsShowTheDeviceChosenInTheOptions)
{
    zt::TempDir folder;
    const std::filesystem::path conf = folder / "asound.conf";
    // ALSA's multi plug-in has as many channels as it binds.
    std::string pcm = "pcm.zt_six { type multi slaves.a { pcm \"null\" channels 6 }";
    for (int channel = 0; channel < 6; ++channel)
        pcm += " bindings." + std::to_string(channel) + " { slave a channel " + std::to_string(channel) + " }";
    zt::writeFile(conf, pcm + " }\n");
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    const std::string kept = previous ? previous : "";
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore()
        {
            if (had)
                ::setenv("ALSA_CONFIG_PATH", value.c_str(), 1);
            else
                ::unsetenv("ALSA_CONFIG_PATH");
        }
    } restore{previous != nullptr, kept};

    registerProgramUiClasses();
    programLayers().registerUiClasses();
    BAppOptions made = options(true);
    made.makeInterface = [this] {
        auto host = std::make_unique<QV::AB::InterfaceQSA>(0, 128, QV::AB::makeStandardClocks);
        QV::QSA::DriverFactories factories = driverFactories(true);
        factories.wasapi = QV::QSA::WASAPIDriver::overAlsaPcms({{"null", false}, {"zt_six", false}});
        host->setDriverFactories(factories);
        return host;
    };
    made.panels = makeProgramPanels;
    startApp(std::move(made));
    ASSERT_TRUE(started);
    BEngine& engine = *app->instrument();
    {
        EngineLock lock(engine, -1);
        BOutputConfiguration& outputs = engine.rack().outputs;
        outputs.resetPartitions();
        outputs.strips[0].numChannels = 3;
    }
    ZantrelFormManager& manager = *app->formManager();
    manager.outputsVisible = true;
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    ASSERT_NE(rack, nullptr);
    rack->layout();
    ASSERT_NE(rack->outputSection(), nullptr);
    auto* panel = dynamic_cast<OutputModule*>(rack->outputSection()->embeddedForm());
    ASSERT_NE(panel, nullptr);
    manager.editContext().deliverPending(true);
    panel->refresh();
    OutputChannel* strip = panel->row() ? panel->row()->strip(0) : nullptr;
    ASSERT_TRUE(strip != nullptr && strip->routingButton() != nullptr);
    ASSERT_EQ(strip->routingButton()->text(), "1|2|-");

    QV::AB::InterfaceQSA& host = *app->audioInterface();
    std::vector<std::pair<QV::QSA::AudioDevice*, std::string>> devices;
    host.listDevicesInOrder(devices, "");
    QV::QSA::AudioDevice* six = nullptr;
    for (const auto& [device, name] : devices)
        if (name.find("zt_six") != std::string::npos)
            six = device;
    ASSERT_NE(six, nullptr);
    ASSERT_TRUE(host.useDevice(six));
    int channels = 0;
    ASSERT_TRUE(host.currentDevice().getNumOutputChannels(channels));
    ASSERT_EQ(channels, 6);
    // The options dialog closing with its audio page seen.
    app->applySampleRate();
    manager.editContext().deliverPending(true);
    EXPECT_EQ(strip->routingButton()->text(), "1|2|3");
}

// A class of the test's own on the "InstDisablerSFC" row (which no library sets
// yet), and the test form naming it (FRM 30000, tests/data).
class TestRowControl : public QV::QGL::Control {};
QV::QGL::Control* makeTestRowControl() { return new TestRowControl; }
constexpr int32_t kProgramClassesForm = 30000;

TEST_F(BAppTest, ARowSetBeforeTheStartStepBuildsItsClassInTheProgramsForms)
{
    registerProgramUiClasses();
    ASSERT_TRUE(setUiClassFactory("InstDisablerSFC", &makeTestRowControl));
    programLayers().registerUiClasses();
    startApp(options(true));
    ASSERT_TRUE(started);
    QV::QGL::Form form;
    form.setResourceManager(app->formManager()->resourceManager());
    ASSERT_TRUE(form.loadResource(kProgramClassesForm));
    const QV::QGL::Control* row = form.findControl(1);
    EXPECT_NE(dynamic_cast<const TestRowControl*>(row), nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->typeName(), "InstDisablerSFC");
    // "UpDownMixSubFormControl", a row nobody set: the toolkit makes nothing of it.
    EXPECT_EQ(form.findControl(2), nullptr);
    EXPECT_EQ(form.controls().size(), 1u);
}

// An info bar of the test's own, as a real one derives from the stand-in.
class TestInfoBar : public InfoBarPanel {
public:
    void showHelpText(const std::string& text) override
    {
        shown.push_back(text);
        InfoBarPanel::showHelpText(text);
    }
    std::vector<std::string> shown;
};

TEST_F(BAppTest, TheFormManagerTakesItsPanelsFromTheOptionsFactoryOnce)
{
    TestInfoBar* infoBar = nullptr;
    int factoryRuns = 0;
    BAppOptions made = options(true);
    made.panels = [&] {
        ++factoryRuns;
        MainPanels panels = makeStandInPanels();
        panels.infoBar.reset(infoBar = new TestInfoBar);
        return panels;
    };
    startApp(std::move(made));
    ASSERT_TRUE(started);
    EXPECT_EQ(factoryRuns, 1);
    ZantrelFormManager& manager = *app->formManager();
    ASSERT_EQ(manager.infoBar(), infoBar);
    manager.showHelpTag("HELP_VOLUME");
    EXPECT_EQ(infoBar->shown, std::vector<std::string>{"HELP_VOLUME"});
    const std::pair<const Module*, const std::type_info*> standIns[] = {{manager.statusBar(), &typeid(StatusBarPanel)},
                                                                        {manager.header(), &typeid(HeaderPanel)},
                                                                        {manager.browser(), &typeid(BrowserContainerPanel)},
                                                                        {manager.rack(), &typeid(RackContainerPanel)}};
    for (const auto& [panel, type] : standIns) {
        ASSERT_NE(panel, nullptr) << type->name();
        EXPECT_EQ(typeid(*panel), *type);
    }
}

// What the options dialog's browser flag and the step to a neighbouring
// instrument file ask of the main window reaches its panels: the program's
// start installs both, not only a test.
TEST_F(BAppTest, TheOptionsBrowserRefreshAndTheNeighbourStepsPopupCloseReachThePanels)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    ZantrelFormManager& manager = *app->formManager();
    ASSERT_NE(manager.browser(), nullptr);
    ASSERT_NE(manager.rack(), nullptr);
    const FormManagerHooks& hooks = manager.hooks();
    ASSERT_TRUE(hooks.refreshBrowser);
    hooks.refreshBrowser();
    EXPECT_EQ(manager.browser()->lastRefreshedTab(), BrowserContainerPanel::kTabCount - 1) << "every tab, in order";
    ASSERT_TRUE(hooks.closeEditorPopups);
    const int32_t closes = manager.rack()->popupCloses();
    hooks.closeEditorPopups();
    EXPECT_EQ(manager.rack()->popupCloses(), closes + 1);
}

// A panel the factory could not make stays missing (no stand-in takes its
// place), and the start, the layout, the view changes and the hints go on
// around it.
TEST_F(BAppTest, PanelsTheFactoryCouldNotMakeStayMissing)
{
    BAppOptions made = options(true);
    made.panels = [] {
        MainPanels panels = makeStandInPanels();
        panels.infoBar.reset();
        panels.rack.reset();
        return panels;
    };
    startApp(std::move(made));
    ASSERT_TRUE(started);
    ZantrelFormManager& manager = *app->formManager();
    EXPECT_EQ(manager.infoBar(), nullptr);
    EXPECT_EQ(manager.rack(), nullptr);
    EXPECT_NE(manager.statusBar(), nullptr);
    manager.showHelpTag("HELP_VOLUME");
    manager.hintsSwitchedOff();
    manager.setInfoBarShown(true);
    EXPECT_FALSE(manager.showInfoBar);
    manager.setMiniView(true);
    manager.setMiniView(false);
    manager.setRackViewMode(2);
    manager.setRackViewMode(1);
    manager.layoutForms(nullptr);
    app->mainWindow()->update();
    module.deleteApplication();
}

// The database browser's model on the program's database, brought up by
// the program's own start steps (its file kinds, the database service with
// its definitions, the file-kind table, the start-up job): the corpus
// scanned from a search folder, the set containers loaded on the database's
// job thread, and a query result's background run, checked against python3
// reading the storage.
TEST_F(BAppTest, TheBrowserModelSearchesTheDatabaseTheProgramOpened)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    using browsertest::T;
    namespace q = browsertest::q;
    zt::TempDir dir;
    const std::filesystem::path factory = dir / "factory";
    std::filesystem::create_directories(factory);
    zt::writeFile(factory / QV::DB::kDefaultDefinitionsFile, browsertest::factoryDefinitions());
    QV::DB::setFactoryDatabaseFolder(QV::GP::FileName(factory.string() + "/"));
    zt::startProgramServices();
    ProgramLayers& layers = programLayers();
    layers.registerEngineFileTypes();
    startApp(options(true));
    ASSERT_TRUE(started);
    // This thread is the GUI thread; the database's results come through
    // its closure queue.
    const bool ownQueue = guiThreadQueue() == nullptr;
    if (ownQueue)
        layers.startGuiQueue();
    layers.openDatabase();
    layers.buildFileKindTable();
    layers.queueDatabaseStartupJob();
    struct Stop {
        ~Stop()
        {
            layers.releaseDatabaseJobs();
            if (ownQueue)
                layers.stopGuiQueue();
            gPreferences.searchDBFoldersApplied.clear();
            QV::DB::setFactoryDatabaseFolder(QV::GP::FileName());
        }
        ProgramLayers& layers;
        bool ownQueue;
    } stop{layers, ownQueue};
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            QV::UIA::pumpAsyncEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([] { return QV::DB::isDatabaseEnabled(); })) << "the start's database jobs";

    // The corpus's files in the search folder, saved by an engine of the
    // test's own while the program's plays, then the folder scan.
    {
        auto maker = std::make_unique<BEngine>();
        browsertest::writeCorpus(*maker, dir / "scan");
    }
    ASSERT_FALSE(HasFatalFailure());
    BPath folder;
    folder.setText((dir / "scan").string() + "/", BPath::kPosix);
    gPreferences.searchDBFoldersApplied = {folder};
    QV::DB::SearchFilesJob scan(nullptr, false);
    ASSERT_TRUE(scan.start());
    for (int steps = 0; scan.step() && steps < 1000; ++steps) {
    }
    QV::DB::Database& db = QV::DB::Database::instance();
    db.commit();
    const std::string storage
        = (std::filesystem::path(QV::DB::userDatabaseFolder().fullPath()) / QV::DB::kDataStorageFileName).string();

    // The set containers of the "Sound" kind, loaded on the job thread; the
    // change notice comes to this thread.
    {
        struct Notice : BRWS::Broadcast::Listener {
            void changed(BRWS::Broadcast* from) override { heard += from ? 1 : 0; }
            int heard = 0;
        } notice;
        std::vector<std::vector<int32_t>> results;
        browsertest::RecordingQueryResult search(results);
        BRWS::SetContainers& containers = search.setContainers();
        containers.addListener(&notice, false);
        std::atomic<bool> loaded{false};
        ASSERT_TRUE(QV::DB::queueBackgroundJob([&] {
            containers.loadSetContainers(QV::DB::AttributeContext{"Sound", {}, {}});
            loaded = true;
        }));
        ASSERT_TRUE(waitFor([&] { return loaded && notice.heard == 1; }));
        containers.removeListener(&notice);
        const auto* timbre = dynamic_cast<BRWS::AttributeSetContainer*>(containers.findContainer(
            containers.findId(BRWS::AttributesContainerIdentifier("Timbre", BRWS::kSetContainerKind, 0, 0))));
        ASSERT_NE(timbre, nullptr);
        EXPECT_EQ(browsertest::texts(timbre->shownValues()), browsertest::timbreValues());
        const auto* banks = dynamic_cast<BRWS::PropertyVariantContainer*>(containers.findContainer(
            containers.findId(BRWS::AttributesContainerIdentifier("Bank", BRWS::kPropertyContainerKind, 0, 0))));
        ASSERT_NE(banks, nullptr);
        const std::vector<int32_t> bankIds = browsertest::ids(banks->shownValues());

        // A search for two timbres and a word, run in the background.
        search.open();
        QV::DB::Query::Criterion ticks = QV::DB::Query::Criterion::node(
            QV::DB::Query::kAny, QV::DB::Query::Criterion::attributeCriteria({T(".Warm"), T(".Airy")}));
        search.terms().insert(&ticks);
        search.searchText().subQuery = QV::DB::Query::Criterion::fullText("pad");
        results.clear();
        {
            BRWS::BrowserDBQueryResult::Hold hold(search);
            search.rebuildQuery(true);
        }
        search.runPending(true);
        search.rebuildQuery(true);
        ASSERT_TRUE(waitFor([&] { return !results.empty(); }));

        browsertest::Oracle oracle(storage);
        const std::size_t found
            = oracle.items(q::all({q::anyAttr({T(".Warm"), T(".Airy")}), q::text("pad")}));
        const std::size_t usedBanks = oracle.entries(q::all({}), bankIds);
        ASSERT_TRUE(oracle.ask());
        EXPECT_EQ(results.at(0), oracle.answer(found));
        EXPECT_EQ(results.at(0).size(), 3u) << "Choir, Glass and Drone";
        EXPECT_EQ(bankIds.size(), 3u);
        EXPECT_EQ(oracle.answer(usedBanks).size(), bankIds.size()) << "every bank is on some sound";
        search.terms().erase(&ticks);
        search.close();
    }
}

} // namespace

// The header's load display: the program's start gives the engine the
// load the host measures on every device block.
TEST_F(BAppTest, TheEngineReadsTheLoadTheHostMeasures)
{
    startApp(options(true));
    ASSERT_TRUE(started);
    BEngine& engine = *app->instrument();
    QV::AB::InterfaceQSA& host = *app->audioInterface();
    ASSERT_TRUE(host.isDeviceRunning());
    const uint64_t wanted = host.processedBlocks() + 8;
    for (int i = 0; i < 60000 && (host.processedBlocks() < wanted || engine.processingLoad() <= 0.0f); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(host.processedBlocks(), wanted) << "the null device stopped delivering blocks";
    const float load = engine.processingLoad();
    EXPECT_GT(load, 0.0f) << "every measured block raises the smoothed figure";
    EXPECT_LE(load, 100.0f);
}

// The import library's questions through the program's start-up: the
// engine's start loads the library and the program hands it its dialogs,
// so a cancel asked for during a conversion on the GUI thread shows the
// library's question in the program's message box at once, and the user's
// No lets the conversion write its instrument. The library had answered its
// own question Yes without showing it.
TEST_F(BAppTest, TheImportLibrarysCancelQuestionIsTheProgramsMessageBox)
{
    zt::TempDir dir;
    zt::writeFile(dir / "lead.sfz", std::string("<region> sample=tone.wav key=60\n"));
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    startApp(options(true));
    ASSERT_TRUE(started);
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    BPath source;
    source.setText((dir / "lead.sfz").string(), BPath::kNativeStyle);
    MorvexWrapperData item;
    ASSERT_TRUE(source.isForeignSamplerFile(item));
    item.translate = 1;
    item.destProgramPath = dir.path().string();
    item.destSamplePath = dir.path().string();
    SampleImportFlags flags;
    flags.batch = true;
    struct Run {
        std::vector<Box>* boxes = nullptr;
        int written = 0;
    } run;
    run.boxes = &boxes;
    answers = {QV::GP::MessageBoxResult::no};
    // The user's Cancel, until the question comes.
    const ImportProgressFunction cancel = [](ImportProgressEntry* entries, int count, int, void* user) {
        if (entries && count > 0 && static_cast<Run*>(user)->boxes->empty())
            entries[0].cancel = true;
        return 1;
    };
    const ImportResultFunction keep = [](const MorvexWrapperData* items, int count, void* user) {
        for (int i = 0; items && i < count; ++i)
            static_cast<Run*>(user)->written += items[i].typeCode == 271 ? 1 : 0;
        return 1;
    };
    EXPECT_TRUE(RunSampleImport(item, flags, nullptr, cancel, keep, &run));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to cancel this operation?");
    EXPECT_EQ(boxes[0].title, "Zantrel Conversion Cancel");
    EXPECT_EQ(boxes[0].buttons, QV::GP::MessageBoxButtons::yesNo);
    EXPECT_EQ(boxes[0].icon, QV::GP::MessageBoxIcon::question);
    EXPECT_EQ(run.written, 1) << "No lets the conversion finish";
    module.deleteApplication();
    setSampleImportLibraryPath("");
}
