#pragma once
// ZantrelFormManager: the one form manager of the standalone main window.
// It is the toolkit's form manager of that window (it owns and lays out the
// header, browser container, rack container, info bar and status bar) and
// the engine's view of the user interface (BFormManager: cursors, busy
// phases, asking for a sample or a folder, loading files, the quit question,
// rack changes). It owns the GUI's edit context, the hint label, the
// computer-keyboard note state and the window's layout preferences.
//
// Lifecycle: createFormManager -> the engine is set (setEngine) -> open
// (buildMainWindow) -> ticks (the toolkit's timer) -> teardown (destructor).
//
// Threads: GUI thread, except setBusy, the cursor operations and
// locateSample/locateFolder, which the engine calls from any thread.
// form_manager.cpp: construction, open, busy phases, teardown;
// form_manager_layout.cpp: the window layout, view modes and preferences;
// form_manager_tick.cpp: the tick, events, keys, commands, loading, hints.

#include "app/edit_context.h"
#include "app/main_panels.h"

#include "engine/paths/path.h"
#include "engine/services/engine_gui.h"

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/window_events.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>
#include <utility>

namespace QV::QGL {
class Font;
class PopupMenuControl;
}
namespace QV::UIA {
class HMenuBar;
}
namespace QV::AB {
class InterfaceQSA;
class HostConfigurationStore;
} // namespace QV::AB
class HelpMenu;
class ZantrelFormManager;

// What later parts of the program provide to the form manager. Each hook
// may be empty; the form manager then does without (noted per hook).
struct FormManagerHooks {
    // The program's file dialog: kind 27 (locate a sample) or 33 (choose a
    // folder), its start folder and proposed name; true with the chosen path
    // when the user confirmed. Empty: every dialog counts as cancelled.
    std::function<bool(int32_t kind, const BPath& startFolder, const std::string& name, BPath& chosen)> fileDialog;
    // The load commands of the header panel (instrument, bank and multi
    // loading with their questions): loads `path` into `address` (-1: the
    // multi), quietly when asked; 0 on success. Empty: the patch loader
    // loads it directly.
    std::function<int32_t(const BPath& path, int32_t address, bool quiet)> loadCommand;
    // The quick-load system: start (folders and the three popup menus, on
    // the first tick), the menus' teardown, and the release of the system,
    // each told the manager it serves (ui/quickload/quick_load_hooks.h).
    std::function<void(ZantrelFormManager&)> quickLoadStart;
    std::function<void(ZantrelFormManager&)> quickLoadMenusTeardown;
    std::function<void(ZantrelFormManager&)> quickLoadRelease;
    // Closes the main window's map and sample popups and switches their
    // buttons off, before the instrument they show is replaced. Empty: the
    // window has none open.
    std::function<void()> closeEditorPopups;
    // What the options dialog's change flags ask of the application: its
    // audio setup again, every view of the browser refreshed, the device's
    // sample rate checked against the engine's. Empty: nothing.
    std::function<void()> rerunAudioSetup;
    std::function<void()> refreshBrowser;
    std::function<void()> checkSampleRate;
    // Shows the group's surround panner in the instrument editor (the rack
    // rebuilds the editor). Empty: nothing.
    std::function<void(int32_t address, int32_t group)> showSurroundPanner;
    // The program's audio interface and its stored configuration, which
    // the options' audio and MIDI pages show. Empty or null: those pages
    // have no tab.
    std::function<QV::AB::InterfaceQSA*()> audioInterface;
    QV::AB::HostConfigurationStore* audioConfiguration = nullptr;
};

// The count of running progress dialogs and dialog popups (raised and
// lowered around each modal run); while above 0 drops are not taken. Any
// thread.
void raiseModalDialogCount() noexcept;
void lowerModalDialogCount() noexcept;
int32_t modalDialogCount() noexcept;

class ZantrelFormManager : public BFormManager, public QV::QGL::FormManager {
public:
    // Rack view modes.
    static constexpr int32_t kNormalView = 1;
    // Layout limits.
    static constexpr int32_t kMinimumBrowserWidth = 326;
    static constexpr int32_t kMaximumBrowserWidth = 549;
    static constexpr int32_t kDefaultGuiHeight = 640;
    static constexpr int32_t kPanelWidth = 633;
    // The font resources the manager configures while it opens.
    static constexpr std::array<int32_t, 4> kFontIds{49, 26, 15, 54};
    static constexpr int32_t kHintFontId = 146;
    static constexpr int32_t kHintPictureId = 664;
    // The computer keyboard's note table.
    static constexpr int32_t kKeyNotes = 32;

    // Allocates and constructs the manager (null when that fails).
    static ZantrelFormManager* createFormManager(FormManagerHooks hooks = {},
                                                 MainPanelFactory panels = makeStandInPanels);
    ZantrelFormManager(FormManagerHooks hooks, MainPanelFactory panels);
    // Teardown (see form_manager.cpp).
    ~ZantrelFormManager() override;

    // --- BFormManager ------------------------------------------------------------------
    void setEngine(BEngine* engine) override;
    // The rack changed: the rack container refreshes and every occupied
    // slot's instrument gets a notice (with the whole rack's first).
    void refreshViews() override;
    void refreshAfterExternalChange(int64_t a, int64_t b, int64_t c) override;
    void setDialogParent(bool detached) override;
    bool setRackViewMode(int32_t mode) override;
    QV::QGL::FormManager* toolkitFormManager() override { return this; }
    void showWaitCursor(int32_t arg) override;
    void showArrowCursor(int32_t arg) override;
    void buildMainWindow() override { open(); }
    void releaseEngine() override;
    void* nativeWindow(int32_t arg) override;
    bool confirmQuit() override;
    BPath choosePathA(const BPath& start) override { return locateSample(start); }
    BPath choosePathB(const BPath& start) override { return locateFolder(start); }
    void setBusy(bool busy) override;
    bool loadFile(const BPath& path) override;
    // The extensions loadFile opens (upper case): multis, instruments, banks
    // and snapshots.
    static const std::vector<std::string>& loadFileExtensions();
    int32_t openFileInSlot(const BPath& path, int32_t address, int32_t quiet) override
    {
        return loadIntoSlot(path, address, quiet != 0);
    }
    // The main menus: builds the help menu when it is not built yet.
    int32_t mainMenu(int32_t arg) override;
    // "File" and "Help" into the application's menu bar.
    void buildMenuBar(QV::UIA::HMenuBar& bar);
    HelpMenu& helpMenu();

    // --- The engine's other operations -----------------------------------------------------
    void open();
    // Rack changed, with the three values passed on to the rack container.
    void engineChanged(int64_t a, int64_t b, int64_t c);
    void refreshBrowser();
    // The database tab's results searched again (after a save that added
    // its file to the content database).
    void refreshDatabaseResults();
    // The files tab scanned again, so that a file just saved into the
    // folder it shows is listed without pressing Refresh.
    void refreshBrowserFiles();
    void outputConfigurationChanged();
    void refreshAfterResize(int32_t a, int32_t b);
    // The status bar's grip asks for a content size: the height becomes
    // the stored window height, the width beyond the rack the browser's
    // (while it is shown); then the panels are laid out again.
    void resizeFromGrip(int32_t width, int32_t height);
    void requestOptionsDialog() { optionsRequested_ = true; }
    BPath locateSample(const BPath& start);
    BPath locateFolder(const BPath& start);
    // 0 done, -1 failed.
    int32_t loadIntoSlot(const BPath& path, int32_t address, bool quiet);
    // The instrument header's arrows: replaces the instrument at `address`
    // by the previous (direction 0) or next (1) file of its folder.
    void stepInstrument(int32_t address, int32_t direction)
    {
        neighbourAddress_ = address;
        neighbourDirection_ = direction;
        loadNeighbourInstrument();
    }
    void loadNeighbourInstrument();
    virtual void showAbout();
    virtual void showOptions();

    // --- Toolkit form manager ------------------------------------------------------------------
    void relayoutAfterResize(QV::QGL::Form* form, int32_t a, int32_t b) override;
    void setModalForm(QV::QGL::Form* form, bool on) override;
    bool dropFocusedForm() override;
    void layoutForms(QV::QGL::Form* form) override;
    void tick(int32_t elapsedMs) override;
    bool handleEvent(int32_t code, intptr_t data, intptr_t extra = 0) override;
    void showHelpTag(const std::string& key) override;
    // A help text of the program's own (a script control's) in the info
    // bar, as a hint key's text shows there.
    void showHelpText(const std::string& text);
    void hintsSwitchedOff() override;

    // --- Panels and state ---------------------------------------------------------------------
    EditContext& editContext() noexcept { return context_; }
    const FormManagerHooks& hooks() const noexcept { return hooks_; }
    BEngine* engine() const noexcept { return context_.engine(); }
    StatusBarPanel* statusBar() const noexcept { return statusBar_.get(); }
    InfoBarPanel* infoBar() const noexcept { return infoBar_.get(); }
    HeaderPanel* header() const noexcept { return header_.get(); }
    BrowserContainerPanel* browser() const noexcept { return browser_.get(); }
    RackContainerPanel* rack() const noexcept { return rack_.get(); }
    QV::QGL::LabelControl& hintLabel() noexcept { return hintLabel_; }
    bool isOpened() const noexcept { return opened_; }
    bool isClosing() const noexcept { return closing_; }
    bool fontsSetUp() const noexcept { return fontsSetUp_; }
    bool quickLoadStarted() const noexcept { return quickLoadStarted_; }
    bool firstTickDone() const noexcept { return firstTickDone_; }
    bool isTicking() const noexcept { return ticking_.load(); }
    bool modalFormActive() const noexcept { return modalActive_; }
    bool dialogParentDetached() const noexcept { return dialogDetached_; }
    bool outputFlag(int32_t index) const noexcept { return outputFlags_[std::size_t(index & 1)]; }
    // Read and cleared by the group source panel.
    bool takeSecondOutputFlag() noexcept { return std::exchange(outputFlags_[1], false); }
    // The activity count editor and browser panels raise around their work.
    int32_t activityCount = 0;
    // Guards the commit of open text edits while a modal form starts.
    bool endingEdits = false;
    int32_t noteAtKey(int32_t index) const noexcept { return keyNotes_[std::size_t(index & 31)]; }
    QV::UIA::Point lastPointerPosition() const noexcept { return lastPointer_; }

    // --- Layout (form_manager_layout.cpp) -----------------------------------------------------
    void loadLayoutPreferences();
    void saveLayoutPreferences();
    void computeWindowSize();
    // The client size the main window's screen holds inside the window's
    // frame and menu bar; 0 x 0 without a window.
    QV::UIA::Size screenRoomForClient() const;
    void setWindowSize(int32_t width, int32_t height);
    QV::UIA::Size windowClientSize() const;
    int32_t rackWidth() const;
    // The width of the slot's instrument performance view while it shows,
    // never below kPanelWidth (kPanelWidth for a slot without one).
    static int32_t instrumentViewWidth(const BEngine& engine, int32_t slot);
    // The same for one instrument.
    static int32_t performanceViewWidth(const BProgram& program);
    // `width` of instrument views held to what the screen shows beside
    // `margin` pixels, never below kPanelWidth.
    int32_t viewWidthOnScreen(int32_t width, int32_t margin) const;
    void setInfoBarShown(bool on);
    void relayout(bool force);
    void requestRelayout(bool now);
    void refreshLayout(bool a, bool b);
    void revealBrowser();
    void setFixedRackWidth(bool on);
    void setMiniView(bool on);
    void adoptWindowSize(int32_t width, int32_t height);
    void selectFirstOccupiedPage();
    int32_t rackViewMode() const noexcept { return rackViewMode_; }
    bool isMultiView() const noexcept { return rackViewMode_ != kNormalView; }
    bool showsSeveralInstruments() const noexcept { return rackViewMode_ != kNormalView && severalInstruments_; }
    bool miniView() const noexcept { return miniView_; }
    int32_t computedWidth() const noexcept { return windowWidth_; }
    int32_t computedHeight() const noexcept { return windowHeight_; }

    // The seven layout flags and the two stored numbers.
    bool outputsVisible = false;
    bool insertsVisible = false;
    bool masterVisible = false;
    bool keyboardVisible = false;
    bool quickloadVisible = true;
    bool showBrowser = false;
    bool showInfoBar = false;
    int32_t browserWidth = kMinimumBrowserWidth;
    int32_t totalGUIHeight = kDefaultGuiHeight;
    // The options' appearance page puts the stored window sizes back.
    void resetLayoutSizes() noexcept
    {
        browserWidth = kMinimumBrowserWidth;
        totalGUIHeight = kDefaultGuiHeight;
    }

    // The editor panels' shared context-menu control (the program's drawn
    // popup menu): null until a panel makes one; a new one replaces, and
    // deletes, the one held. Deleted at teardown.
    QV::QGL::PopupMenuControl* contextMenu() const noexcept { return contextMenu_.get(); }
    QV::QGL::PopupMenuControl* setContextMenu(std::unique_ptr<QV::QGL::PopupMenuControl> menu);

    // --- Hints and keys (form_manager_tick.cpp) -----------------------------------------------------
    void hideHint() override;
    // Shows the hint label with the text at a window point, at least the
    // given size; nothing while a popup menu is open or without a text.
    void showHintAt(QV::UIA::Point position, QV::UIA::Size minimum, const std::string& text);
    bool playComputerKey(const QV::UIA::KeyEventData& key, bool down);
    // Ends the notes of keys still held: their releases go to whichever
    // window or form took the keys, so they would never reach us.
    void endComputerKeyNotes();

    // The registry key name the preferences live under (the application's).
    static std::string preferencesKey();

private:
    std::unique_ptr<HelpMenu> helpMenu_;
    void setupFonts();
    void releaseFonts();
    void refreshPanels();
    void runLocateSampleDialog();
    void runLocateFolderDialog();
    BPath locate(bool folder, const BPath& start);
    void wakeLocateWaiters();
    int32_t keyTarget() const;
    void placePanel(Module* panel, QV::QGL::Form* asked, int32_t x, int32_t y);
    void resizePanel(Module* panel, int32_t width, int32_t height);

    EditContext context_;
    FormManagerHooks hooks_;
    // The instrument and direction the header's arrows asked for.
    int32_t neighbourAddress_ = -1;
    int32_t neighbourDirection_ = 0;
    std::thread::id guiThread_;
    std::atomic<bool> guiThreadKnown_{false};
    BPath sampleStart_;
    BPath sampleResult_;
    BPath folderStart_;
    BPath folderResult_;
    bool outputReset_ = false;
    bool quickLoadStarted_ = false;
    bool firstTickDone_ = false;
    bool optionsRequested_ = false;
    bool opened_ = false;
    bool closing_ = false;
    int32_t windowWidth_ = 0;
    int32_t windowHeight_ = 0;
    int32_t lastLayoutBrowserWidth_ = 0;
    // The stored height the last relayout saw: the window may be taller
    // than it (the shown sections' minimum), which is no reason to lay out
    // again.
    int32_t lastLayoutGuiHeight_ = 0;

    // Locate requests from other threads: one at a time (requestLock_), the
    // waiter woken by the tick or, with an empty path, by teardown.
    std::mutex requestLock_;
    std::mutex locateLock_;
    std::condition_variable locateDone_;
    bool sampleRequested_ = false;
    bool folderRequested_ = false;
    bool requestDone_ = false;
    bool locateCancelled_ = false;

    std::atomic<bool> ticking_{false};
    bool modalActive_ = false;
    std::array<bool, 2> outputFlags_{};
    bool dialogDetached_ = false;
    QV::QGL::LabelControl hintLabel_;
    bool shiftAtKeyDown_ = false;
    bool controlAtKeyDown_ = false;
    std::array<int32_t, kKeyNotes> keyNotes_{};
    std::array<bool, kKeyNotes> keySounding_{};
    // The instrument each key's note went to, so that its release ends it
    // there even when another instrument was selected meanwhile.
    std::array<int32_t, kKeyNotes> keyTargets_{};
    QV::UIA::Point lastPointer_{};

    bool miniView_ = false;
    bool relayoutRunning_ = false;
    bool relayoutRequested_ = false;
    bool layingOut_ = false;

    std::unique_ptr<QV::QGL::PopupMenuControl> contextMenu_;
    std::unique_ptr<StatusBarPanel> statusBar_;
    std::unique_ptr<InfoBarPanel> infoBar_;
    std::unique_ptr<HeaderPanel> header_;
    std::unique_ptr<BrowserContainerPanel> browser_;
    std::unique_ptr<RackContainerPanel> rack_;

    bool fixedRackWidth_ = false;
    int32_t rackViewMode_ = kNormalView;
    bool severalInstruments_ = false;
    std::array<QV::QGL::Font*, 4> fonts_{};
    bool fontsSetUp_ = false;
    bool bgJobsHeld_ = false;
};
