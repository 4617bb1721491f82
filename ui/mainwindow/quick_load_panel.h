#pragma once
// The main window's quick-load panel (form resource 41, registered as the
// form class "QuickLoadForm", which the rack container hosts): one of the
// three quick-load trees (0 multis, 1 banks, 2 instruments) in the column
// browser of the folders form (control 5), three tab switches that choose
// the tree, a lock switch that keeps all three trees from being edited, a
// hide switch, and a busy indicator turning while the shown tree is still
// being read.
//
// The panel hands the folders form its three callbacks: what the form loads
// goes into the rack (a multi replaces it, instruments and banks go into the
// slot asked for, or each into the next free slot of the current page), the
// form's slot menu asks it for the name of a slot's instrument, and every
// new column gets the panel's layout (icon column, folder arrow, text
// colour).
//
// The shown tab is the user's setting "quickloadtype" (read when the panel
// is made, the instruments when there is none, written when it goes); the
// lock is the preference "quickloadLocked", which the lock switch follows on
// every tick. The trees exist once the quick-load system has started (the
// form manager's first tick): the form manager's quick-load views then ask
// the rack container to have the panel take them (reloadTrees).
//
// Threads: GUI thread. The panel listens to the shown tree only; trees tell
// it on the GUI thread that they finished loading.

#include "ui/mainwindow/main_window_engine_ops.h"

#include "ui/controls/busy_indicator.h"
#include "ui/quickload/quick_load_tree.h"

#include "app/module.h"

#include <array>
#include <cstdint>
#include <string>

namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL
namespace QL {
class QLFolderListControl;
class QLFoldersForm;
} // namespace QL
class QLFoldersSubFormControl;
class TimerTickRelay;

class QuickLoadModule : public Module, public QL::TreeListener {
public:
    static constexpr const char* kClassName = "QuickLoadForm";
    static constexpr int32_t kFormId = 41;
    enum ControlId : int32_t {
        kBackground = 1,
        kFolders = 5,
        kMultisTab = 13,
        kBanksTab = 14,
        kInstrumentsTab = 16,
        kLock = 17,
        kBusy = 20,
        kTitle = 21,
        kHide = 36,
    };
    enum Tab : int32_t { kMultis, kBanks, kInstruments, kTabCount };
    static constexpr std::array<int32_t, kTabCount> kTabIds{kMultisTab, kBanksTab, kInstrumentsTab};
    // The folder columns' look.
    static constexpr int32_t kFolderArrowPicture = 216;
    static constexpr int32_t kFolderArrowWidth = 11;
    static constexpr uint32_t kColumnTextColour = 0x99FFFFFFu;
    static constexpr int32_t kTickMilliseconds = 40;

    static QV::QGL::Form* create();

    // Reads the stored tab.
    QuickLoadModule();
    // Stops listening, detaches the folders form and stores the tab.
    ~QuickLoadModule() override;

    void buildForm() override;
    // The folders form takes its host control's size, which follows the
    // panel's.
    void setSize(int32_t width, int32_t height) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Shows tree `tab` (0 .. 2; others change nothing): the panel listens to
    // it, the busy indicator shows while it is not loaded, the folders form
    // shows it and exactly its tab switch is on.
    void selectTab(int32_t tab);
    // Takes the three trees from the quick-load system again (after it
    // started or rebuilt them), with their locked flags, and shows the
    // current tab's.
    void reloadTrees();

    int32_t currentTab() const noexcept { return tab_; }
    // Null before the quick-load system started.
    QL::Tree* tree(int32_t tab) const noexcept;
    QL::QLFoldersForm* foldersForm() const noexcept;
    QV::QGL::LabelControl* busyLabel() const noexcept { return busy_; }
    QV::QGL::SwitchControl* tabSwitch(int32_t tab) const noexcept;
    QV::QGL::SwitchControl* lockSwitch() const noexcept { return lock_; }
    QV::QGL::SwitchControl* hideSwitch() const noexcept { return hide_; }
    // The engine operations (null: the real ones over the bound engine).
    void setEngineOps(MainWindowEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }

    // --- Tree listener -----------------------------------------------------------------------
    void treeLoaded(QL::Tree& tree) override;
    void treeDestroyed(QL::Tree& tree) override;

private:
    void installFolderCallbacks(QL::QLFoldersForm& folders);
    void fitFoldersForm();
    void loadFiles(const QV::GP::FileNameColl& files, int32_t slot);
    bool slotName(int32_t slot, std::string& name);
    static void layoutColumn(QL::QLFolderListControl& column);
    void fetchTrees();
    void applyLock();
    void showLoadingState();
    void hidePanel();
    void tick();

    EngineMainWindowOps engineOps_;
    MainWindowEngineOps* ops_ = &engineOps_;
    std::array<QL::Tree*, kTabCount> trees_ {};
    std::array<QV::QGL::SwitchControl*, kTabCount> tabs_ {};
    QV::QGL::SwitchControl* lock_ = nullptr;
    QV::QGL::SwitchControl* hide_ = nullptr;
    QV::QGL::LabelControl* busy_ = nullptr;
    QLFoldersSubFormControl* folders_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
    BusyIndicator busyIndicator_;
    // The tree the panel listens to (the current tab's when it has one).
    QL::Tree* listened_ = nullptr;
    int32_t tab_ = kInstruments;
    bool built_ = false;
};
