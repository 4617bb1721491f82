#pragma once
// The browser, the main window's side panel (form resource 128): one row of
// tab buttons over one full-size host per tab. Each host embeds its tab's
// view by class name; a view is initialised the first time its tab is
// selected. The selected tab is kept as "lastBrowserView".
//
//   position  button  caption       host  view class             form
//   0          9      "Libraries"    7    BrowserViewLibraries   125
//   1          2      "Files"        1    BrowserViewFiles        51
//   2          6      "Database"     3    BrowserViewDatabase    122
//   3         11      "Expert"      12    BrowserViewMonitor      93
//   4          8      "Automation"  10    BrowserViewAutomation  130
//
// The form also holds the modules tab (button 4, host 5), which stays
// hidden and disabled.
//
// Threads: GUI thread.

#include "app/main_panels.h"

#include <array>
#include <cstdint>

class BrowserView;
class BrowserViewSubFormControl;
class MultiStateSwitch;

// The database tab's query results: run the current query again.
class BrowserQueryResults {
public:
    virtual ~BrowserQueryResults() = default;
    virtual void rerunQuery() = 0;
};

class BrowserContainerForm : public BrowserContainerPanel {
public:
    static constexpr int32_t kFormId = 128;
    static constexpr int32_t kLibraries = 0;
    static constexpr int32_t kFiles = 1;
    static constexpr int32_t kDatabase = 2;
    static constexpr int32_t kMonitor = 3;
    static constexpr int32_t kAutomation = 4;
    static constexpr std::array<int32_t, kTabCount> kButtonIds = {9, 2, 6, 11, 8};
    static constexpr std::array<int32_t, kTabCount> kHostIds = {7, 1, 3, 12, 10};
    static constexpr int32_t kModulesButton = 4;
    static constexpr int32_t kModulesHost = 5;

    BrowserContainerForm();

    // Binds the tabs, hides the modules tab, takes the layout values and
    // selects the stored tab. Nothing when open.
    void buildForm() override;
    // The hosts fill the form; the buttons share its width.
    void setSize(int32_t width, int32_t height) override;
    // A tab button's notice selects its tab (consumed), except 100004 and
    // 100005; other controls' notices are not consumed.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The form manager's operations: a refresh of a tab initialises it
    // again (a tab 0 .. 4; any other index: every tab not initialised yet);
    // before the first display every tab is initialised; a rescan refreshes
    // the files tab.
    void refreshTab(int32_t tab) override;
    void prepareDisplay() override;
    void rescanFiles() override;

    // Makes a tab (held to 0 .. 4) the current one, initialising it first
    // when it never was, and stores it as "lastBrowserView".
    void selectTab(int32_t position);
    // 0 .. 4: initialises that tab again; any other value: every tab not
    // yet initialised.
    void initTabs(int32_t position);
    void showDatabaseTab();
    // The database tab runs its query again, when its view exists.
    void refreshDatabaseResults() override;

    int32_t currentTab() const noexcept { return current_; }
    bool isInitialised(int32_t position) const noexcept;
    BrowserViewSubFormControl* host(int32_t position) const noexcept;
    MultiStateSwitch* tabButton(int32_t position) const noexcept;
    // The view of a tab, null while its class is not registered.
    BrowserView* view(int32_t position) const noexcept;

private:
    struct Tab {
        BrowserViewSubFormControl* host = nullptr;
        MultiStateSwitch* button = nullptr;
        int32_t buttonWidth = 0;
    };
    void initialise(int32_t position);

    std::array<Tab, kTabCount> tabs_{};
    std::array<bool, kTabCount> initialised_{};
    int32_t buildWidth_ = 0;
    int32_t firstLeft_ = 0;
    int32_t rightMargin_ = 0;
    int32_t current_ = -1;
    bool displayPrepared_ = false;
};
