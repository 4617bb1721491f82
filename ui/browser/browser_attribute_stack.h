#pragma once
// The attribute side of the database tab: one of three pages in one place.
//
// BRWS::BrowserAttributesStackForm owns the search form (page 230), the
// save page (233, BrowserSaveAttributesBGForm) and the busy page (10,
// BrowserAttributesBusyForm) and switches between them. The search form's
// columns stay connected only while the search page is shown (the busy
// page leaves them as they are). At construction it loads the stored
// search layouts into the search form; when destroyed it saves them, the
// current layout first stored into its slot unless the save page is shown.
//
// States: 0 never opened, 1 search page (columns connected), 2 save page
// for one item, 3 save page for several items, 4 busy page.
//
// BRWS::BrowserAttributesBusyForm steps its busy label (control 1, a
// "Label") one frame back on every second timer tick while it shows.
//
// Threads: GUI thread.

#include "ui/controls/busy_indicator.h"
#include "ui/toolkit/stacked_form.h"

#include <cstdint>
#include <memory>

class TimerTickRelay;

namespace QV::QGL {
class LabelControl;
}

namespace BRWS {

class BrowserAttributesForm;
class BrowserDBQueryResult;
class BrowserResultsActions;
class BrowserSaveAttributesBGForm;

class BrowserAttributesBusyForm : public QV::QGL::Form {
public:
    static constexpr int32_t kFormResource = 10;
    static constexpr int32_t kBusyLabelId = 1;
    static constexpr int32_t kTickMilliseconds = 40;

    QV::QGL::LabelControl* busyLabel() const { return label_; }

    void open() override;
    // A timer tick steps the animation (and repaints when the frame
    // changed), then goes on to the form.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    QV::QGL::LabelControl* label_ = nullptr;
    BusyIndicator busy_;
    TimerTickRelay* relay_ = nullptr;
};

class BrowserAttributesStackForm : public QV::QGL::StackedForm {
public:
    static constexpr int32_t kNeverOpened = 0;
    static constexpr int32_t kSearchShown = 1;
    static constexpr int32_t kSaveOneShown = 2;
    static constexpr int32_t kSaveSeveralShown = 3;
    static constexpr int32_t kBusyShown = 4;

    static constexpr int32_t kSearchPage = 230;
    static constexpr int32_t kSavePage = 233;
    static constexpr int32_t kBusyPage = 10;

    static const char* className() noexcept { return "BrowserAttributesStackForm"; }
    static QV::QGL::Form* create();

    // Makes the three pages from their form resources and loads the stored
    // search layouts into the search form.
    BrowserAttributesStackForm();
    // Saves the search layouts, then the pages go.
    ~BrowserAttributesStackForm() override;

    // The database tab hands itself as both: to the search form, the save
    // page's attribute form and its attribute class form.
    void setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* actions);

    // Each does nothing when its page is shown already (the save page for
    // either count).
    void showSearch();
    void showSave(bool severalItems);
    void showBusy();

    // For the tab's layout: the search page's horizontal bar (always one on
    // the save page, none on the busy page), and its vertical bar.
    bool hasBottomScrollbar() const;
    bool hasSideScrollbar() const;

    // The search form's four layouts from the preferences, and back (the
    // current layout stored first unless the save page shows).
    bool loadSearchSettings();
    bool saveSearchSettings();

    int32_t state() const { return state_; }
    BrowserAttributesForm* searchForm() const { return search_; }
    BrowserSaveAttributesBGForm* saveForm() const { return save_; }
    BrowserAttributesBusyForm* busyForm() const { return busy_; }

    void open() override;
    void close() override;

private:
    void stopClassForm();

    int32_t state_ = kNeverOpened;
    BrowserAttributesForm* search_ = nullptr;
    BrowserSaveAttributesBGForm* save_ = nullptr;
    BrowserAttributesBusyForm* busy_ = nullptr;
    // The pages until the first open hands them to the stacked form.
    std::unique_ptr<BrowserAttributesForm> ownedSearch_;
    std::unique_ptr<BrowserSaveAttributesBGForm> ownedSave_;
    std::unique_ptr<BrowserAttributesBusyForm> ownedBusy_;
};

} // namespace BRWS
