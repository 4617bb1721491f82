#pragma once
// The main window's header (form resource 52): the product and maker logos,
// the compact-mode switch and one of two control strips. The full strip
// `HeaderControls` (form 54, hosted by the sub-form control
// "HeaderControlsSubFormCtrl") has the file menu, the view menu that shows
// and hides the window's panels, the restart and options buttons and four
// live meters (voices, sample memory, CPU and disk); its keys toggle the
// panels and run the load and save commands. The compact strip
// `HeaderControlsMini` (form 191, in "HeaderControlsMiniSubFormCtrl")
// replaces it in compact mode: a file menu for the selected slot, stepping
// to the next or previous instrument, a two-entry view menu and the same
// meters.
//
// Threads: GUI thread.

#include "app/main_panels.h"

#include "ui/mainwindow/main_window_engine_ops.h"

#include "ui/toolkit/menu_controls.h"

#include <cstdint>
#include <memory>
#include <string>

class ButtonMenuControl2;
class ButtonMenuControlWrapper;
class EasyPopupMenuControl;
namespace QV::QGL {
class LabelControl;
class SubFormControl;
class SwitchControl;
} // namespace QV::QGL

// The key word both strips read (the key in the low 17 bits, the modifier
// bits above) and their view menus' entry states.
namespace header_keys {
inline constexpr int32_t kShiftBit = 0x10000000;
inline constexpr int32_t kCtrlBit = 0x20000000;
inline constexpr int32_t kAltBit = 0x40000000;
inline constexpr int32_t kKeyMask = 0x1FFFF;
inline constexpr int32_t kF1 = 65537;
inline constexpr int32_t kShownState = 1;
inline constexpr int32_t kHiddenState = 2;
} // namespace header_keys

// The meters both strips show, with the state that spares rewriting them.
class HeaderMeters {
public:
    // The text colour an overloaded CPU or disk label takes (the skin's
    // colour 23).
    static constexpr uint32_t kOverloadColour = 0xFFFF4040u;
    // The panel's labels of those ids (a missing one stays blank).
    void bind(Module& panel, int32_t voices, int32_t memory, int32_t cpu, int32_t disk);
    // One update tick: the voices every tick, the rest every fourth.
    // `rewriteAlways` writes the CPU and disk texts on every fourth tick
    // even when unchanged.
    void tick(MainWindowEngineOps& ops, bool rewriteAlways);

private:
    QV::QGL::LabelControl* voices_ = nullptr;
    QV::QGL::LabelControl* memory_ = nullptr;
    QV::QGL::LabelControl* cpu_ = nullptr;
    QV::QGL::LabelControl* disk_ = nullptr;
    int32_t lastVoices_ = -1;
    double lastMemory_ = -1.0;
    int32_t lastCpu_ = 0;
    int32_t lastDisk_ = 0;
    // What the labels show: their initial colours until an overload, so an
    // overload on the first reading colours them at once.
    bool cpuOverloaded_ = false;
    bool diskOverloaded_ = false;
    int32_t countdown_ = 0;
    uint32_t cpuColour_ = 0;
    uint32_t diskColour_ = 0;
};

class HeaderControls : public Module {
public:
    static constexpr int32_t kFormId = 54;
    enum ControlId : int32_t {
        kFileMenu = 1,
        kOptions = 3,
        kRestart = 10,
        kVoices = 24,
        kViewMenu = 25,
        kCpu = 26,
        kDisk = 27,
        kMemory = 49,
    };
    // The file menu's entry ids.
    enum MenuId : int32_t {
        kNewInstrument = 0,
        kNewBank = 2,
        kLoad = 3,
        kSaveMulti = 5,
        kResetMulti = 7,
        kSaveDefaultMulti = 8,
        kBatchResave = 9,
        kBatchCollect = 10,
        kResetMarkers = 13,
        kUpdatePool = 14,
        kPurgeAll = 15,
        kReloadAll = 16,
        kSaveSlotFirst = 100,
        kSaveEditedFirst = 1000,
        kSaveDefaultFirst = 10000,
        kSaveDefaultLast = 19999,
    };
    // The view menu's entries.
    enum ViewEntry : int32_t { kViewBrowser, kViewMaster, kViewInfo, kViewOutputs, kViewKeyboard, kViewQuickload };
    static constexpr int32_t kRecentFileSlots = 20;

    static const char* className() noexcept { return "HeaderControls"; }
    static QV::QGL::Form* create();

    HeaderControls();
    ~HeaderControls() override;
    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The engine operations (null: the real ones over the bound engine).
    void setEngineOps(MainWindowEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }
    // Set while the compact strip is shown: the tick is skipped and events
    // go straight to the panel base.
    void setInactive(bool inactive) noexcept { inactive_ = inactive; }
    bool inactive() const noexcept { return inactive_; }

    // Rebuilds the file menu as it opens, and runs a picked entry (the
    // path from the menu's root).
    void buildMainMenu();
    void runMenuPick(const QV::QGL::MenuPath& path);
    ButtonMenuControl2* fileMenu() const noexcept { return fileMenu_; }
    ButtonMenuControlWrapper* viewMenu() const noexcept { return viewMenu_; }
    // The sub-menu handles (empty when not built).
    const QV::QGL::MenuPath& recentMenuPath() const noexcept { return recentPath_; }
    const QV::QGL::MenuPath& instrumentListMenuPath() const noexcept { return instrumentListPath_; }
    const QV::QGL::MenuPath& bankListMenuPath() const noexcept { return bankListPath_; }
    // A key event's word; true when handled.
    bool handleKey(int32_t key);
    // Picking entry n of the view menu with its new state.
    void runViewEntry(int32_t entry, bool shown);
    // The engine's slot selection stepped (the header's compact switch
    // makes it valid before compact mode).
    void selectSlotStep(int32_t direction) { ops_->selectSlotStep(direction); }

private:
    void runMenuId(int32_t id);
    // A pick in "New instrument from list" or "New instrument bank from
    // list": a new instrument or bank, and the picked entry loaded into it.
    void runListPick(const QV::QGL::MenuPath& path, bool bank);
    void runBatchResave();
    void refreshViewMenu();
    void saveSelected(bool saveAs);
    void refreshRack();

    EngineMainWindowOps engineOps_;
    MainWindowEngineOps* ops_ = &engineOps_;
    ButtonMenuControl2* fileMenu_ = nullptr;
    ButtonMenuControlWrapper* viewMenu_ = nullptr;
    HeaderMeters meters_;
    bool inactive_ = false;
    QV::QGL::MenuPath recentPath_;
    QV::QGL::MenuPath instrumentListPath_;
    QV::QGL::MenuPath bankListPath_;
};

class HeaderControlsMini : public Module {
public:
    static constexpr int32_t kFormId = 191;
    enum ControlId : int32_t {
        kRestart = 1,
        kNext = 4,
        kPrevious = 5,
        kOptions = 6,
        kFileMenu = 7,
        kVoices = 24,
        kCpu = 25,
        kDisk = 26,
        kViewMenu = 27,
        kMemory = 49,
    };

    static const char* className() noexcept { return "HeaderControlsMini"; }
    static QV::QGL::Form* create();

    HeaderControlsMini();
    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setEngineOps(MainWindowEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }
    // Set while the full strip is shown.
    void setInactive(bool inactive) noexcept { inactive_ = inactive; }
    bool inactive() const noexcept { return inactive_; }
    // The file menu for the selected slot, rebuilt as it opens, and a pick.
    void buildFileMenu();
    void runFileMenuId(int32_t id);
    // Entry 0 "Keyboard" (replacing a shown quick-load panel), 1 "Quickload".
    void runViewEntry(int32_t entry);
    ButtonMenuControl2* fileMenu() const noexcept { return fileMenu_; }
    ButtonMenuControlWrapper* viewMenu() const noexcept { return viewMenu_; }

private:
    void refreshViewMenu();

    EngineMainWindowOps engineOps_;
    MainWindowEngineOps* ops_ = &engineOps_;
    ButtonMenuControl2* fileMenu_ = nullptr;
    ButtonMenuControlWrapper* viewMenu_ = nullptr;
    HeaderMeters meters_;
    bool inactive_ = true;
};

class Header : public HeaderPanel {
public:
    enum ControlId : int32_t {
        kProductLogo = 1,
        kStrip = 2,
        kMakerLogo = 3,
        kCompactStrip = 4,
        kSecondLogo = 5,
        kCompactSwitch = 10
    };
    static constexpr int32_t kStripTop = 3;
    // The skin pictures of the logos: both take the narrow one while the
    // browser is hidden or in compact mode.
    static constexpr int32_t kNarrowLogoPicture = 669;
    static constexpr int32_t kProductLogoPicture = 304;
    static constexpr int32_t kSecondLogoPicture = 33;
    // The quick-load popups' indices and the ids their picks report.
    static constexpr int32_t kBankListPopup = 1;
    static constexpr int32_t kInstrumentListPopup = 2;
    static constexpr int32_t kInstrumentListId = 110000;
    static constexpr int32_t kBankListId = 110001;

    Header() = default;
    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The form manager's layout: both strips at `left`, 3 px down, as wide
    // as their forms plus `rackExtra`.
    void setLayoutValues(int32_t left, int32_t rackExtra) override;
    void setMiniView(bool mini) override;
    // The form manager's layout tells whether the browser is hidden: the
    // logos follow it.
    void setBrowserHidden(bool hidden) override;
    void setLogoPictures(bool alternate);
    // The list popups for a rack slot's instrument panel: the pick loads
    // into `address`, which stays pending until then.
    bool popupBankList(QV::UIA::Point at, int32_t address) override;
    bool popupInstrumentList(QV::UIA::Point at, int32_t address) override;
    int32_t pendingListTarget() const noexcept { return pendingTarget_; }

    // The same operations under the names the form manager's layout uses.
    void setCompact(bool compact) { setMiniView(compact); }
    void layoutStrips(int32_t left, int32_t widthDelta) { setLayoutValues(left, widthDelta); }

    HeaderControls* controls() const noexcept;
    HeaderControlsMini* compactControls() const noexcept;
    QV::QGL::SubFormControl* stripControl() const noexcept { return strip_; }
    QV::QGL::SubFormControl* compactStripControl() const noexcept { return compactStrip_; }

private:
    bool popupList(int32_t popup, QV::UIA::Point at, int32_t address);
    void runListPick(int32_t popup, const QV::QGL::MenuPath& path);

    QV::QGL::SubFormControl* strip_ = nullptr;
    QV::QGL::SubFormControl* compactStrip_ = nullptr;
    QV::QGL::SwitchControl* compactSwitch_ = nullptr;
    // The strip forms' own widths, before the layout widens them.
    int32_t naturalWidth_ = 0;
    int32_t compactNaturalWidth_ = 0;
    bool built_ = false;
    bool alternateLogos_ = false;
    // The instrument address the next list pick loads into; -1 for none.
    int32_t pendingTarget_ = -1;
};
