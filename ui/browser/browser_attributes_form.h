#pragma once
// The database browser's search panel: a horizontally scrolling row of
// attribute columns (BRWS::BrowserMultilistForm), one container each.
//
// BRWS::BrowserAttributesFormBase makes the columns from its template
// column (control 1 of its form resource, captured at the first open and
// removed), lays them out side by side from the template's left edge with
// the filler label (6) after the last one, glides to a column or to the
// start, scrolls while something is dragged near its edges, and routes
// right clicks and the options switch (2, optional) to its column menu. A
// column's control id is its slot id + 101.
//
// BRWS::BrowserAttributesForm is the search form proper (form resource
// 230): its menu offers the containers ("Components" last, after a
// separator), "New User Set" and, for a column, the "Options" sub-menu;
// its columns are
// numbered by the query result's slot ids; it keeps one stored column
// layout per search kind (0 to 3).
//
// Threads: GUI thread.

#include "ui/browser/browser_multilist_form.h"
#include "ui/browser/model/search_layouts.h"

#include "app/browser_list_style.h"

#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/scrollable_pane.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class EasyPopupMenuControl;
class TimerTickRelay;

namespace QV::QGL {
class LabelControl;
class SubFormControl;
class SwitchControl;
}

namespace BRWS {

class BrowserDBQueryResult;
class BrowserResultsActions;

// A scrollable form whose header label (a "Label") is kept as wide as its
// content, as a grid's header row would be.
class ScrollableFormWithFakeGrid : public QV::QGL::ScrollableForm {
public:
    virtual int32_t headerLabelId() const { return 3; }
    QV::QGL::LabelControl* headerLabel() const { return headerLabel_; }

    // Looks the header label up again (every open).
    void open() override;
    // After the pane's own layout the header label spans the content.
    void layout() override;

protected:
    QV::QGL::LabelControl* headerLabel_ = nullptr;
};

class BrowserAttributesFormBase : public ScrollableFormWithFakeGrid,
                                  public QV::QGL::ControlListener,
                                  public BrowserColumnsOwner {
public:
    static constexpr int32_t kTemplateId = 1;
    static constexpr int32_t kOptionsSwitchId = 2;
    static constexpr int32_t kFillerId = 6;
    static constexpr int32_t kMenuId = 100;
    static constexpr int32_t kColumnIdBase = 101;
    // Pointer distance from a view edge that scrolls while dragging, and
    // the most one drag event scrolls.
    static constexpr int32_t kEdgeZone = 16;
    static constexpr int32_t kEdgeStep = 10;
    static constexpr uint32_t kPaneColour = 0xFF2F2F2Fu;

    // Menu values.
    static constexpr int32_t kShowInColumn = 1;
    static constexpr int32_t kOrMode = 2;
    static constexpr int32_t kAndMode = 3;
    static constexpr int32_t kSingleSelect = 5;
    static constexpr int32_t kMultiSelect = 6;
    static constexpr int32_t kAddColumn = 7;
    // The entry that adds a column for a new user set.
    static constexpr const char* kNewUserSetText = "New User Set";

    // A menu entry that also names a container and the column it was
    // built for (none for the form's own menu).
    template <class Entry> class ContainerMenuEntry : public Entry {
    public:
        using Entry::Entry;
        int32_t containerId = 0;
        BrowserMultilistForm* column = nullptr;
    };
    using MenuChoice = ContainerMenuEntry<QV::QGL::DETAIL::CheckboxMenuEntry>;

    BrowserAttributesFormBase();
    ~BrowserAttributesFormBase() override;

    // --- the columns ------------------------------------------------------------
    // A column from the template, with the query result, the edit flag and
    // this form as its owner; -1 (or past the end) appends, else it goes
    // before that column. Null when there is no template.
    BrowserMultilistForm* addColumn(int32_t slotId, bool editMode, int32_t position);
    // Takes the column of that slot out of the form and lays out again.
    virtual void removeColumn(int32_t slotId);
    virtual void reconnectColumns();
    virtual void disconnectColumns();
    virtual void setQueryResult(BrowserDBQueryResult* result, BrowserResultsActions* owner);
    BrowserDBQueryResult* queryResult() const { return result_; }

    // --- the menu -----------------------------------------------------------------
    virtual void fillPopupMenu(BrowserMultilistForm* column);
    // False for a choice the form does not take.
    virtual bool applyMenuChoice(const MenuChoice& entry);
    EasyPopupMenuControl& popupMenu() const { return *menu_; }
    bool popupPending() const { return pendingPopup_; }

    // --- scrolling ----------------------------------------------------------------
    void scrollToStart();
    const ScrollAnimation& scrollAnimation() const { return glide_; }
    // One step of the glide (the timer tick does it).
    void stepGlide();

    QV::QGL::LabelControl* filler() const { return filler_; }
    // A control of the form that, like the filler, always takes the form's
    // full height (after the first open).
    void addFixedControl(QV::QGL::Control* control);
    QV::QGL::SwitchControl* optionsSwitch() const { return options_; }

    // --- BrowserColumnsOwner --------------------------------------------------------
    bool requestPopup(BrowserMultilistForm* column, int32_t windowX, int32_t windowY) override;
    void layoutColumns() override;
    int32_t columnCount() const override { return int32_t(columns_.size()); }
    BrowserMultilistForm* columnForm(int32_t index) const override;
    QV::QGL::SubFormControl* columnControl(int32_t index) const override;
    void scrollToColumn(QV::QGL::SubFormControl& column) override;

    // --- form ---------------------------------------------------------------------
    void open() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void layout() override;
    QV::QGL::PanePoint contentExtent() const override;

protected:
    using Column = std::pair<QV::QGL::SubFormControl*, BrowserMultilistForm*>;
    // Unlinks every column and removes its control.
    void dropAllColumns();
    // Appends an entry of the column menu at the path.
    MenuChoice& addChoice(const QV::QGL::MenuPath& path, const std::string& text, int32_t value, bool checked,
                          int32_t containerId, BrowserMultilistForm* column);

    std::vector<Column> columns_;
    BrowserDBQueryResult* result_ = nullptr;
    BrowserResultsActions* owner_ = nullptr;

private:
    void setUpPane();
    void captureTemplate();
    bool rightButton(const QV::UIA::MouseButtonEventData& mouse);
    void openPendingPopup();
    void dragScroll(int32_t x);
    void glideTo(QV::QGL::PanePoint target);

    std::vector<QV::QGL::Control*> fixed_;
    QV::GP::MemoryStream template_;
    QV::QGL::LabelControl* filler_ = nullptr;
    QV::QGL::SwitchControl* options_ = nullptr;
    int32_t templateLeft_ = 0;
    int32_t templateTop_ = 0;
    int32_t templateRightMargin_ = 0;
    int32_t templateBottomMargin_ = 0;
    int32_t templateFormWidth_ = 0;
    bool hasTemplate_ = false;
    std::unique_ptr<EasyPopupMenuControl> menu_;
    BrowserMultilistForm* pendingColumn_ = nullptr;
    int32_t pendingX_ = 0;
    int32_t pendingY_ = 0;
    bool pendingPopup_ = false;
    ScrollAnimation glide_;
    TimerTickRelay* relay_ = nullptr;
    bool built_ = false;
};

class BrowserAttributesForm : public BrowserAttributesFormBase {
public:
    static constexpr int32_t kFormResource = 230;

    static const char* className() noexcept { return "BrowserAttributesForm"; }
    static QV::QGL::Form* create();

    BrowserAttributesForm();
    ~BrowserAttributesForm() override;

    // A search column at the end with the next slot id, entered in the
    // slot ids (which tell their listeners). Null without a query result.
    BrowserMultilistForm* addSearchColumn();
    // Stores the index; for 0 to 3 the columns become that layout's.
    void selectLayout(int32_t index);
    int32_t layoutIndex() const { return layoutIndex_; }
    // The layout's settings as columns; false for an index above 3.
    bool loadLayout(int32_t index);
    // The current columns into the layout; false (nothing changed) for an
    // index outside 0 to 3.
    bool storeLayout(int32_t index);
    // Every column gone, the slot ids emptied without telling anyone.
    void removeAllColumns();
    // Unticks every list of every column, last list first.
    void clearAllTicks();
    // Every list of every column in or out of the cascade, ordered by the
    // column's slot id.
    void setCascade(bool on);

    SearchLayouts& layouts() { return layouts_; }
    // Raised while the layouts are being saved: loads then keep the stored
    // ticks and stores do not write them.
    void beginSaving() { ++saveCounter_; }
    void endSaving() { --saveCounter_; }

    void removeColumn(int32_t slotId) override;
    void fillPopupMenu(BrowserMultilistForm* column) override;
    bool applyMenuChoice(const MenuChoice& entry) override;

private:
    std::vector<BrowserMultilistForm*> columnForms() const;

    int32_t layoutIndex_ = 0;
    SearchLayouts layouts_;
    int32_t saveCounter_ = 0;
};

} // namespace BRWS
