#include "app/zantrel_app.h"
#include "host/host_processing_load.h"

#include "app/audio_setup_dialog.h"
#include "app/command_line_report.h"
#include "app/db_job_progress_dialog.h"
#include "app/engine_dialogs.h"
#include "app/file_dialog.h"
#include "app/file_dialog_panel.h"
#include "app/missing_samples_dialog.h"
#include "app/missing_samples_search.h"
#include "app/module.h"
#include "app/quit_signals.h"
#include "varave/gp/message_box.h"

#include "app/app_module.h"

#include "engine/settings/preferences.h"
#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/render/engine_block_services.h"

#include "host/driver_timer.h"
#include "host/host_clocks.h"
#include "host/host_configuration_store.h"
#include "host/host_midi_device.h"
#include "ui/window/app_module.h"
#include "ui/window/command_line.h"
#include "ui/window/key_codes.h"
#include "ui/window/menu.h"
#include "platform/registry/registry_store.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"
#include "ui/window/window_impl.h"
#include "ui/window/window_platform.h"
#include "varave/gp/file_name.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

int32_t gKeyboardCodePosition = -1;

constexpr const char* kNoDeviceQuestion =
    "You have to set at least a valid audio interface.\nTry again? (choosing no will quit %s)";
constexpr const char* kRateNotice =
    " was not able to change to the new\nsamplerate configuration. Please close and re-open\n"
    "the application for the new samplerate to become effective!";
constexpr const char* kDeviceLostNotice =
    "The audio device \"%s\" is no longer available: the sound has stopped.\n"
    "Please choose another device on the Audio page of the Options.";

constexpr const char* kSettingsResetNotice =
    "Your settings could not be read: the file that holds them is damaged.\n"
    "%s starts with its default settings. The damaged file was kept as:\n";

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

int ask(const std::string& text, int buttons, int icon)
{
    return QV::GP::showMessageBox(text, buttons, 0, icon, kProductName);
}

std::string replaceProductName(std::string text)
{
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, kProductName);
    return text;
}

// The drivers' rescan timers are the application's own: each runs as a node
// of the window layer's timer manager, ticked on the GUI thread.
class WindowLayerDriverTimers final : public QV::QSA::DriverTimers {
public:
    void* startTimer(QV::UIA::EventTarget& target, int32_t intervalMs) override
    {
        return QV::UIA::startTimer(&target, intervalMs);
    }
    void cancelTimer(QV::UIA::EventTarget& target, void* job) override
    {
        QV::UIA::cancelTimer(&target, static_cast<QV::UIA::TimerNode*>(job));
    }
};

WindowLayerDriverTimers gDriverTimers;

// How often the application looks for a quit signal.
constexpr int32_t kQuitSignalTickMs = 100;

BApp* registeredApp()
{
    return dynamic_cast<BApp*>(QV::UIA::getApplication());
}

// The command line's file: switches make none; the last plain argument wins.
// Switches the window layer does not know, and that are not the program's
// own "--version", are kept to be reported.
class ProgramCommandLine final : public QV::UIA::CommandLineInfo {
public:
    bool parseParam(const std::string& text, bool isSwitch, bool isLast) override
    {
        if (isSwitch) {
            anySwitch = true;
        } else {
            QV::UIA::toLongPath(text, path);
            files.push_back(path);
        }
        const bool parsed = CommandLineInfo::parseParam(text, isSwitch, isLast);
        if (isSwitch && currentSwitch == 0 && text != "-version")
            unknownOptions.push_back("-" + text);
        return parsed;
    }
    bool anySwitch = false;
    std::string path;
    std::vector<std::string> files; // every plain argument, the last is `path`
    std::vector<std::string> unknownOptions;
};

} // namespace

int32_t keyboardCodePosition() noexcept
{
    return gKeyboardCodePosition;
}

void resetKeyboardCodePosition() noexcept
{
    gKeyboardCodePosition = -1;
}

BWindow::BWindow(ZantrelFormManager* manager) : Window(nullptr, manager, kOwnsManager) {}


BAppOptions BAppOptions::program()
{
    static QV::AB::RegistryConfigurationStore store;
    BAppOptions options;
    options.configuration = &store;
    options.makeInterface = [] {
        return std::make_unique<QV::AB::InterfaceQSA>(0, 128, QV::AB::makeStandardClocks);
    };
    // The engine's requests for a sample or a folder go to the file dialog.
    options.formManagerHooks.fileDialog = [](int32_t kind, const BPath& startFolder, const std::string& name,
                                             BPath& chosen) {
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kind);
        dialog.setStartFolder(startFolder);
        BPath proposed;
        if (!name.empty())
            proposed.setText(name, BPath::kNativeStyle);
        if (!dialog.run(proposed) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
            return false;
        chosen = dialog.selectedPath(0);
        return true;
    };
    // The missing-samples dialog's desktop search asks the system's
    // file-name index.
    setDesktopFileSearch(&systemDesktopFileSearch());
    // The panels' module presets and snapshots read and write the engine's
    // preset and snapshot files.
    installModulePresetFiles();
    // Loads that miss files, and libraries whose folder moved, ask the user
    // in the missing-samples dialog.
    options.contentMissingDialog = [](QV::UIA::WindowBase* parent, const BPath& folder,
                                      SER::UnresolvedFileSet& missing, const char* libraryName) {
        BApp* app = registeredApp();
        return runMissingSamplesDialog(app ? &app->resourceManager() : nullptr, parent, folder, missing,
                                       libraryName);
    };
    return options;
}

BApp::BApp(BAppOptions options) : options_(std::move(options))
{
    setHostKind(1);
}

BApp::~BApp()
{
    stop(false);
}

bool BApp::onStart()
{
    return start();
}

void BApp::onExit(bool)
{
    stop(false);
}

bool BApp::start()
{
    if (started_)
        return false;
    started_ = true;
    setName(kProductName);
    if (!QV::QGL::App::onStart())
        return false;
    quitSignalWatch_ = std::make_unique<QuitSignalWatch>(*this);

    // The audio interface and the engine bound to it.
    if (!options_.makeInterface)
        return false;
    interface_ = options_.makeInterface();
    if (!interface_)
        return false;
    interface_->setConfigurationStore(options_.configuration);
    render_ = std::make_unique<BEngineRenderServices>();
    instrument_ = new BInstrument(interface_.get());
    instrument_->setBlockServices(render_.get());
    // The default multi and the standalone's output set, before anything
    // else loads into the rack.
    instrument_->initialiseDefaults("outputs_sta.cfg");
    interface_->instrument = instrument_;
    scriptTransport_ = std::make_unique<QV::AB::HostScriptTransport>(*interface_);
    instrument_->scriptTransportSource = scriptTransport_.get();
    // The drivers start their rescan timers as the interface opens them.
    QV::QSA::setDriverTimers(&gDriverTimers);
    if (!interface_->start()) {
        if (interface_->instrument == instrument_) {
            interface_->instrument = nullptr;
            delete instrument_;
        }
        instrument_ = nullptr;
        return false;
    }
    deviceLossReport_ = std::make_unique<DeviceLossReport>(*interface_);
    interface_->addListener(deviceLossReport_.get());
    // MIDI ports that appear from now on are routed to the first port.
    interface_->defaultMidiPort = 0;
    // The panels count the open device's outputs (the output strips' routing
    // captions and meters), whichever device the setup opens later.
    setHostOutputChannelCountProvider([this] { return instrument_ ? hostOutputChannelCount(*instrument_) : 0; });
    // The header's load display reads what the host measures per block.
    processingLoad_ = std::make_unique<QV::AB::HostProcessingLoad>(*interface_);
    instrument_->setProcessingLoadSource(processingLoad_.get());

    // The options dialog's change flags reach the application.
    FormManagerHooks hooks = options_.formManagerHooks;
    if (!hooks.rerunAudioSetup)
        hooks.rerunAudioSetup = [this] { runAudioSetup(); };
    if (!hooks.checkSampleRate)
        hooks.checkSampleRate = [this] { applySampleRate(); };
    // The browser's views show again what the options changed (the order
    // of files and folders), every tab alike.
    if (!hooks.refreshBrowser)
        hooks.refreshBrowser = [this] {
            if (BrowserContainerPanel* browser = formManager_ ? formManager_->browser() : nullptr)
                for (int32_t tab = 0; tab < BrowserContainerPanel::kTabCount; ++tab)
                    browser->refreshTab(tab);
        };
    // Stepping to a neighbouring instrument file replaces the instrument
    // the editor's popups show: they close first.
    if (!hooks.closeEditorPopups)
        hooks.closeEditorPopups = [this] {
            if (RackContainerPanel* rack = formManager_ ? formManager_->rack() : nullptr)
                rack->closeEditorPopups();
        };
    if (!hooks.audioInterface) {
        hooks.audioInterface = [this] { return interface_.get(); };
        hooks.audioConfiguration = options_.configuration;
    }
    formManager_ = ZantrelFormManager::createFormManager(std::move(hooks), options_.panels);
    if (!formManager_)
        return false;
    formManager_->setResourceManager(&resourceManager());
    window_ = std::make_unique<BWindow>(formManager_);
    instrument_->setFormManager(formManager_);
    formManager_->setEngine(instrument_);

    formManager_->setBusy(true);
    if (options_.openWindow) {
        QV::UIA::HMenuBar bar;
        if (bar.create()) {
            formManager_->mainMenu(0);
            formManager_->buildMenuBar(bar);
            setMenuBar(bar);
        }
        // A fixed-size frame of the form manager's content size.
        formManager_->computeWindowSize();
        QV::UIA::WindowDescription description;
        description.setTitle(getName());
        // It takes drops: the browser's rows onto the rack, files from the desktop.
        description.style = QV::UIA::WindowDescription::kFixedFrame | QV::UIA::WindowDescription::kAcceptsDrops;
        description.flags |= QV::UIA::WindowDescription::kSizeGiven | QV::UIA::WindowDescription::kClientSize;
        description.right = formManager_->computedWidth();
        description.bottom = formManager_->computedHeight();
        if (window_->open(description)) {
            formManager_->buildMainWindow();
            setMainWindow(window_.get());
            window_->setIcon(kWindowIconResource);
        }
    }
    // Every file dialog of the program is the toolkit's file panel.
    setFileDialogBackEndFactory(
        [resources = &resourceManager()] { return std::make_unique<ToolkitFileDialogBackEnd>(resources); });
    // The engine's dialogs; the engine owns them from here on.
    {
        auto dialogs = std::make_unique<ZantrelEngineDialogs>();
        dialogs->setResourceManager(&resourceManager());
        if (window_->getHandle() != platform::window::kNoWindow)
            dialogs->setParentWindow(window_.get());
        dialogs->setContentMissingDialog(options_.contentMissingDialog);
        engineDialogs_ = dialogs.get();
        // Scripts' array files in the dialog modes ask them too.
        setScriptArrayDialogs(engineDialogs_);
        // So does the import library: its cancel question, its folder and
        // file choices.
        importDialogs_ = std::make_unique<ImportLibraryDialogs>(*engineDialogs_);
        importDialogs_->install();
        instrument_->setEngineDialogs(std::move(dialogs));
    }

    // Settings that could not be read start again from their defaults (the
    // audio setup that follows among them): the user is told why, and where
    // the damaged file is.
    for (const auto hive : {platform::registry::Hive::currentUser, platform::registry::Hive::localMachine})
        if (const std::string keptAs = platform::registry::takeSetAsideFile(hive); !keptAs.empty())
            ask(replaceProductName(kSettingsResetNotice) + keptAs, Buttons::ok, Icon::warning);

    // A working audio device first; the first pass goes to the setup at once.
    for (int pass = 0;; ++pass) {
        if (interface_->loadConfiguration())
            break;
        if (pass > 0 && ask(replaceProductName(kNoDeviceQuestion), Buttons::yesNo, Icon::question) == Answer::no) {
            quitFromAudioLoop_ = true;
            formManager_->setBusy(false);
            requestQuit();
            return true;
        }
        runAudioSetup();
        // A quit during the setup (its window gone with the display, a quit
        // from the desktop) ends the start here: no question follows on a
        // screen that may be gone.
        if (quitAskedDuringStart()) {
            formManager_->setBusy(false);
            return true;
        }
    }

    remapOutputs(*instrument_, *interface_);
    formManager_->outputConfigurationChanged();
    if (window_->getHandle() != platform::window::kNoWindow) {
        window_->impl()->show(true);
        restoreWindowPosition();
    }
    formManager_->setBusy(false);

    ProgramCommandLine line;
    parseCommandLine(line);
    for (const std::string& option : line.unknownOptions)
        reportCommandLineProblem(unknownOptionText(option));
    if (!line.anySwitch && !line.path.empty()) {
        commandLineFile_ = line.path;
        QV::GP::FileName name;
        if (name.setPathChecked(line.path)) {
            // The load entry shows nothing for what it does not open: a file
            // the user named is never passed over in silence.
            const BPath path = BPath::fromFileName(name);
            if (!formManager_->loadFile(path))
                reportCommandLineProblem(path.exists() ? unopenedKindText(line.path) : missingFileText(line.path));
        }
        // Several files named: only the last is opened, and the user is
        // told which were not, rather than finding them missing later.
        std::vector<std::string> others;
        for (const std::string& file : line.files)
            if (file != line.path && std::find(others.begin(), others.end(), file) == others.end())
                others.push_back(file);
        if (!others.empty())
            reportCommandLineProblem(onlyLastFileText(line.path, others));
    }
    return true;
}

void BApp::stop(bool)
{
    if (!started_)
        return;
    quitSignalWatch_.reset();
    if (interface_)
        interface_->setSuspended(true);
    if (engineDialogs_) {
        engineDialogs_->setParentWindow(nullptr);
        if (scriptArrayDialogs() == engineDialogs_)
            setScriptArrayDialogs(nullptr);
    }
    // Taken back from the library before the engine deletes the dialogs.
    importDialogs_.reset();
    engineDialogs_ = nullptr;
    // No block renders from here on: the engine finishes what was asked of
    // it, lets go of the form manager and deletes its dialogs.
    if (instrument_)
        instrument_->stop(true);
    setFileDialogBackEndFactory(nullptr);
    setHostOutputChannelCountProvider(nullptr);
    // The window and its form manager go before the engine they show.
    if (formManager_)
        formManager_->releaseEngine();
    setMainWindow(nullptr);
    window_.reset();
    formManager_ = nullptr;
    QV::QGL::App::onExit(false);
    if (instrument_)
        instrument_->setProcessingLoadSource(nullptr);
    if (interface_) {
        if (deviceLossReport_)
            interface_->removeListener(deviceLossReport_.get());
        deviceLossReport_.reset();
        // Stopping deletes the instrument it holds.
        interface_->stop();
        if (interface_->instrument == instrument_)
            delete instrument_;
        interface_->instrument = nullptr;
        interface_.reset();
        QV::QSA::setDriverTimers(nullptr);
    } else {
        delete instrument_;
    }
    instrument_ = nullptr;
    scriptTransport_.reset();
    processingLoad_.reset();
    render_.reset();
    started_ = false;
}

void BApp::runAudioSetup()
{
    inAudioSetup_ = true;
    if (interface_) {
        if (options_.audioSetup)
            options_.audioSetup(*interface_);
        else
            QV::AB::runSetupDialog(*interface_, options_.configuration, &resourceManager(),
                                   window_ && window_->getHandle() != platform::window::kNoWindow ? window_.get()
                                                                                                   : nullptr,
                                   std::string(), QV::AB::kSetupNoRouting);
    }
    applySampleRate();
    inAudioSetup_ = false;
    if (std::exchange(quitRequestedInSetup_, false))
        requestQuit();
}

bool BApp::quitAskedDuringStart() const
{
    if (isQuitting())
        return true;
    platform::window::Backend* backend = QV::UIA::windowPlatform();
    return backend && backend->messages().quitPending();
}

void BApp::applySampleRate()
{
    unsigned rate = 44100;
    if (interface_) {
        interface_->saveConfiguration();
        rate = interface_->getSampleRate();
    }
    if (!instrument_)
        return;
    if (rate != 0 && int64_t(rate) != int64_t(instrument_->sampleRate))
        ask(std::string(kProductName) + kRateNotice, Buttons::ok, Icon::information);
    if (rate != 0)
        instrument_->setSampleRate(double(rate));
    if (interface_)
        remapOutputs(*instrument_, *interface_);
    if (formManager_)
        formManager_->outputConfigurationChanged();
}

void BApp::DeviceLossReport::hostEvent(int32_t code)
{
    if (code == QV::AB::InterfaceQSA::kAudioDeviceRemoved && host_.takeCurrentDeviceLost())
        QV::UIA::postCommand(targetId(), code);
}

bool BApp::DeviceLossReport::handleEvent(int32_t code, intptr_t)
{
    // A device that came back at once, or another one chosen meanwhile,
    // plays again: nothing to say.
    if (code != QV::AB::InterfaceQSA::kAudioDeviceRemoved || !host_.hasNoDevice())
        return false;
    std::string text = kDeviceLostNotice;
    text.replace(text.find("%s"), 2, host_.getDeviceName());
    ask(text, Buttons::ok, Icon::warning);
    return true;
}

BApp::QuitSignalWatch::QuitSignalWatch(BApp& app) : app_(app), node_(QV::UIA::startTimer(this, kQuitSignalTickMs)) {}

BApp::QuitSignalWatch::~QuitSignalWatch()
{
    if (node_)
        QV::UIA::cancelTimer(this, node_);
}

bool BApp::QuitSignalWatch::handleEvent(int32_t code, intptr_t)
{
    if (code != QV::UIA::kTimerTickEvent)
        return false;
    if (takeQuitSignal() != 0)
        app_.quitForSignal();
    return true;
}

void BApp::quitForSignal()
{
    // What the quit question's Yes does, with the changes of unsaved
    // instruments let go as it warns; the audio setup's answer is not
    // waited for either.
    if (!inAudioSetup_) {
        storeWindowPosition();
        DBJobProgressDialog::cancelAllRunning();
    }
    // The quit ends every dialog's loop on its way out, the audio setup's
    // too, and then the program's own loop, which runs the whole shutdown.
    if (platform::window::Backend* backend = QV::UIA::windowPlatform())
        backend->messages().postQuitMessage(0);
}

void BApp::restoreWindowPosition()
{
    if (window_ && gPreferences.windowPos_X > -100000 && gPreferences.windowPos_Y > -100000)
        window_->setPosition({gPreferences.windowPos_X, gPreferences.windowPos_Y}, false);
}

void BApp::storeWindowPosition()
{
    if (!window_ || window_->getHandle() == platform::window::kNoWindow)
        return;
    const QV::UIA::Point at = window_->getPosition(false);
    gPreferences.windowPos_X = at.x;
    gPreferences.windowPos_Y = at.y;
}

bool BApp::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCommandEvent && data != 0) {
        const int32_t command = *reinterpret_cast<const int32_t*>(data);
        if (command != QV::UIA::kQuitCommand && formManager_ && formManager_->handleEvent(code, data))
            return true;
    }
    return handleAppCommand(code, data);
}

bool BApp::handleAppCommand(int32_t code, intptr_t data)
{
    if (code == kQuitQueryCommand && data != 0) {
        auto& allowed = *reinterpret_cast<uint8_t*>(data);
        if (inAudioSetup_) {
            allowed = 0;
            quitRequestedInSetup_ = true;
        } else if (instrument_ && instrument_->formManager()) {
            allowed = instrument_->formManager()->confirmQuit() ? 1 : 0;
            if (allowed) {
                storeWindowPosition();
                // A database scan under way stops at its next step, as its
                // Cancel would, so the program ends with its window.
                DBJobProgressDialog::cancelAllRunning();
            }
        }
    }
    if (code == kOpenFileCommand && data != 0) {
        if (instrument_ && instrument_->formManager())
            return instrument_->formManager()->loadFile(
                BPath::fromFileName(*reinterpret_cast<const QV::GP::FileName*>(data)));
        return false;
    }
    return handleHostEvent(code, data);
}

bool BApp::handleHostEvent(int32_t code, intptr_t data)
{
    // A release ends its note even while an open menu or a text entry holds
    // the keyboard: the key went down before they took it, and its note
    // would sound on after the key was let go.
    const bool release = code == QV::UIA::kKeyUpEvent;
    if ((code == QV::UIA::kKeyDownEvent || release) && data != 0 && (release || !QV::UIA::isKeyboardCaptured())) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        const uint32_t high = uint32_t(key.key) >> 24;
        QV::AB::ComputerKeyEvent note;
        note.character = uint32_t(key.key & QV::UIA::KeyCode::KeyMask);
        note.modifiers = uint32_t(key.key) & 0xF0000000u;
        if (code == QV::UIA::kKeyDownEvent) {
            if (keyboardNotes_ && (high == 0 || high == 0x10)) {
                // The note entry takes any direction but 1 for a release: an
                // auto-repeat goes no further than this, so a held key keeps
                // sounding.
                if (!key.firstPress && interface_ && interface_->takesComputerKey(note))
                    return true;
                if (interface_ && interface_->playComputerKey(note, 1))
                    return true;
            } else if (!keyboardNotes_ && key.firstPress && high == 0) {
                // A mismatch starts over: the mismatching key begins nothing.
                ++gKeyboardCodePosition;
                if (uint32_t(uint8_t(kKeyboardNotesCode[gKeyboardCodePosition])) != note.character)
                    gKeyboardCodePosition = -1;
                else if (gKeyboardCodePosition >= 9) {
                    keyboardNotes_ = true;
                    gKeyboardCodePosition = -1;
                }
            }
        } else if (keyboardNotes_ && (high == 0 || (uint32_t(key.key) & 0x10000000u) != 0)) {
            if (interface_ && interface_->playComputerKey(note, 0))
                return true;
        }
    }
    return QV::QGL::App::handleEvent(code, data);
}

void remapOutputs(BEngine& engine, QV::AB::InterfaceQSA& host)
{
    const BOutputConfiguration& outputs = engine.rack().outputs;
    std::bitset<128> used;
    for (int32_t channel = 0; channel < BOutputConfiguration::kChannels; ++channel) {
        if (outputs.partitionOfChannel(channel) < 0)
            continue;
        const int32_t target = outputs.physOutMapping[channel];
        if (target >= 0 && target < 128)
            used.set(size_t(target));
    }
    host.setSuspended(true);
    int deviceChannels = 0;
    if (!host.currentDevice().getNumOutputChannels(deviceChannels))
        deviceChannels = 0;
    for (int32_t i = 0; i < 128; ++i) {
        const int32_t target = used.test(size_t(i)) && i < deviceChannels ? i : -1;
        engine.outputChannelFlags[i] = target >= 0 ? 1 : 0;
        host.setChannelRoute(i, target, true);
    }
    host.setSuspended(false);
}

uint32_t programVersionWord() noexcept
{
    return kProgramVersionWord;
}

uint32_t hostProductCode() noexcept
{
    return kHostProductCode;
}

void hostMidiInputPortNames(BEngine&, std::array<std::string, 4>& names)
{
    names.fill("not available");
    std::array<int, 4> counts{};
    BApp* app = registeredApp();
    if (!app || !app->audioInterface())
        return;
    std::vector<QV::AB::LockedMidiDevice*> ports;
    app->audioInterface()->listMidiDevices(ports);
    for (QV::AB::LockedMidiDevice* port : ports) {
        if (port->getType() != 0)
            continue;
        // The port number comes from the stored configuration: only 0..3
        // name a slot.
        const int32_t index = port->getPort();
        if (index < 0 || index > 3)
            continue;
        if (counts[size_t(index)]++ == 0)
            names[size_t(index)] = port->getName();
        else if (counts[size_t(index)] == 2)
            names[size_t(index)] += " + others";
    }
}

int32_t hostOutputChannelCount(BEngine&)
{
    BApp* app = registeredApp();
    int count = 0;
    if (!app || !app->audioInterface() || !app->audioInterface()->currentDevice().getNumOutputChannels(count))
        return 0;
    return std::min(count, 128);
}

void hostOutputChannelName(BEngine&, std::string& name, int32_t channel)
{
    std::string deviceName;
    if (BApp* app = registeredApp(); app && app->audioInterface() && channel >= 0)
        app->audioInterface()->currentDevice().getOutputChannelName(unsigned(channel), deviceName);
    name = std::to_string(channel + 1) + " - " + deviceName;
}

void hostRunAudioSetup()
{
    if (BApp* app = registeredApp())
        app->runAudioSetup();
}

void hostApplySampleRate()
{
    if (BApp* app = registeredApp())
        app->applySampleRate();
}
