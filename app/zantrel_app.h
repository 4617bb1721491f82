#pragma once
// BApp: the standalone program's application object. Its start creates the
// audio and MIDI interface with the engine bound to it, the form manager and
// the main window (BWindow), then insists on a working audio device before
// it shows the window and opens a file named on the command line. It also
// takes the computer-keyboard notes and answers the quit query.
//
// The host services below are what other parts of the program call to reach
// the standalone host.
//
// Threads: GUI thread only.

#include "app/engine_dialogs.h"
#include "app/form_manager.h"
#include "app/import_library_dialogs.h"

#include "host/host_script_transport.h"
#include "host/interface_qsa.h"
#include "ui/toolkit/app.h"
#include "ui/toolkit/frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QV::AB {
class HostProcessingLoad;
}

class BEngine;
class BInstrument;
class BEngineRenderServices;
class ZantrelEngineDialogs;

inline constexpr uint32_t kProgramVersionWord = 0x050606FF;
inline constexpr uint32_t kHostProductCode = 0x5A616E35; // "Zan5"
inline constexpr int32_t kWindowIconResource = 1000;
inline constexpr int32_t kQuitQueryCommand = 10002;
inline constexpr int32_t kOpenFileCommand = 10003;

class BApp;

// The main window: the toolkit's frame over the standalone window, holding
// the form manager (owned). Keys its forms leave go on to the application
// (the window layer passes them), which takes the computer-keyboard notes.
class BWindow : public QV::QGL::Window<QV::UIA::StandaloneWindow> {
public:
    explicit BWindow(ZantrelFormManager* manager);
};

// What the application is built with; the program's defaults in
// BAppOptions::program().
struct BAppOptions {
    // The audio and MIDI interface (0 inputs, 128 outputs in the program).
    std::function<std::unique_ptr<QV::AB::InterfaceQSA>()> makeInterface;
    // The stored configuration the interface loads and saves.
    QV::AB::HostConfigurationStore* configuration = nullptr;
    // Stands in for the audio and MIDI setup dialog (tests). Empty: the
    // dialog runs over the main window, with the Routing page ruled out.
    std::function<void(QV::AB::InterfaceQSA&)> audioSetup;
    // The form manager's hooks.
    FormManagerHooks formManagerHooks;
    // Makes the main window's five panels, once, for the form manager the
    // start creates (the program's are makeProgramPanels).
    MainPanelFactory panels = makeStandInPanels;
    // The content-missing dialog the engine dialogs show (empty: loads go
    // on without asking).
    ZantrelEngineDialogs::ContentMissingDialog contentMissingDialog;
    // Whether the main window is opened (tests of the start's other steps
    // may leave it out).
    bool openWindow = true;

    static BAppOptions program();
};

class BApp : public QV::QGL::App {
public:
    explicit BApp(BAppOptions options);
    ~BApp() override;

    // The window layer's application slots.
    bool onStart() override;
    void onExit(bool startResult) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    const char* hostTypeName() const override { return "Standalone"; }

    bool start();
    void stop(bool flag);
    // Application commands (event 1200 data, 10002 and 10003 events).
    bool handleAppCommand(int32_t code, intptr_t data);
    // The computer keyboard's notes, then the window layer's handler.
    bool handleHostEvent(int32_t code, intptr_t data);

    void runAudioSetup();
    // A quit asked for (by the user or by a display that went away) and not
    // yet carried out.
    bool quitAskedDuringStart() const;
    void applySampleRate();
    void restoreWindowPosition();
    void storeWindowPosition();

    QV::AB::InterfaceQSA* audioInterface() const noexcept { return interface_.get(); }
    BInstrument* instrument() const noexcept { return instrument_; }
    ZantrelFormManager* formManager() const noexcept { return formManager_; }
    BWindow* mainWindow() const noexcept { return window_.get(); }
    ZantrelEngineDialogs* engineDialogs() const noexcept { return engineDialogs_; }
    bool keyboardNotes() const noexcept { return keyboardNotes_; }
    bool inAudioSetup() const noexcept { return inAudioSetup_; }
    bool isStarted() const noexcept { return started_; }
    // The file the command line named, or empty when none is handed on.
    const std::string& commandLineFile() const noexcept { return commandLineFile_; }
    // Whether the audio loop ended with the user declining to try again.
    bool quitFromAudioLoop() const noexcept { return quitFromAudioLoop_; }
    // Ends the program for a quit the system asked for (a signal): as after
    // File > Exit, without a question nobody may be there to answer.
    void quitForSignal();

private:
    // Tells the user, in a box, that the audio device in use went away
    // while the program ran (unplugged, or its server shut down): the
    // sound stopped, and the Options' Audio page chooses another device.
    // The box shows from a command of its own, after the interface has
    // told all its listeners.
    class DeviceLossReport final : public QV::AB::HostListener, public QV::UIA::AsyncEventTarget<> {
    public:
        explicit DeviceLossReport(QV::AB::InterfaceQSA& host) noexcept : host_(host) {}
        void hostEvent(int32_t code) override;
        bool handleEvent(int32_t code, intptr_t data) override;

    private:
        QV::AB::InterfaceQSA& host_;
    };

    // Looks for a quit signal on every tick of its GUI timer, from the
    // start (the audio setup among it) to the stop.
    class QuitSignalWatch final : public QV::UIA::EventTarget {
    public:
        explicit QuitSignalWatch(BApp& app);
        ~QuitSignalWatch() override;
        bool handleEvent(int32_t code, intptr_t data) override;

    private:
        BApp& app_;
        QV::UIA::TimerNode* node_ = nullptr;
    };

    BAppOptions options_;
    std::unique_ptr<QuitSignalWatch> quitSignalWatch_;
    std::unique_ptr<BEngineRenderServices> render_;
    // The host's transport for the scripts; outlives the interface's blocks.
    std::unique_ptr<QV::AB::HostScriptTransport> scriptTransport_;
    std::unique_ptr<QV::AB::InterfaceQSA> interface_;
    BInstrument* instrument_ = nullptr; // the interface deletes it on stop
    ZantrelFormManager* formManager_ = nullptr; // the window owns it
    ZantrelEngineDialogs* engineDialogs_ = nullptr; // the engine owns them
    // The import library's questions and choices, over those dialogs.
    std::unique_ptr<ImportLibraryDialogs> importDialogs_;
    std::unique_ptr<BWindow> window_;
    bool keyboardNotes_ = false;
    bool inAudioSetup_ = false;
    bool quitRequestedInSetup_ = false;
    bool started_ = false;
    bool quitFromAudioLoop_ = false;
    std::string commandLineFile_;
    // The host's processing load as the engine's status reads it; on the
    // engine from the host's start to its stop.
    std::unique_ptr<QV::AB::HostProcessingLoad> processingLoad_;
    // A listener of the interface from its start to its stop.
    std::unique_ptr<DeviceLossReport> deviceLossReport_;
};

// The text that switches the computer-keyboard notes on, typed in a row.
inline constexpr const char* kKeyboardNotesCode = "HDTKKGXHJV";
// Where the typing of kKeyboardNotesCode stands (-1: nothing matched).
int32_t keyboardCodePosition() noexcept;
void resetKeyboardCodePosition() noexcept;

// Routes each engine output channel that a used output strip maps to a
// device output below `deviceChannels` to that channel, and unroutes the
// others, with the interface's audio held meanwhile.
void remapOutputs(BEngine& engine, QV::AB::InterfaceQSA& host);

// --- Host services ------------------------------------------------------------------
uint32_t programVersionWord() noexcept;
uint32_t hostProductCode() noexcept;
// Port i gets the first MIDI input routed to it, " + others" appended once
// for a second; "not available" without one.
void hostMidiInputPortNames(BEngine& engine, std::array<std::string, 4>& names);
// The open device's output channels, at most 128; 0 when unknown.
int32_t hostOutputChannelCount(BEngine& engine);
// "<channel from 1> - <device's name for it>".
void hostOutputChannelName(BEngine& engine, std::string& name, int32_t channel);
void hostRunAudioSetup();
void hostApplySampleRate();
