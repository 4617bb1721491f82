#pragma once
// The browser's "Expert" tab (`BrowserViewMonitor`, form 93, position 3 of
// the browser): four pages chosen by the tab buttons "Groups" (25), "Zones"
// (26), "Parameter" (24) and "Engine" (27). The three list pages are
// `MonitorListForm`s (form 102: the list, its frame and the search bar)
// hosted by `MonitorListSubFormCtrl`s (8, 9, 10); the engine page is the
// `BrowserEngine` hosted by control 3.
//
// The lists follow the instrument open for editing:
//   MonitorListGroups      its groups: edit check box, name, number and a
//                          sounding indicator; clicks steer the editor's
//                          group selection and active group, renames
//   MonitorListZones       its zones: sample name and unique id; clicks
//                          select zones and the current zone (shown in the
//                          info bar), a double click opens the sample editor
//   MonitorListParameters  the parameter touched last, in every group of the
//                          edited instrument or every instrument of the
//                          rack; vertical drags on a row change its value
// The visible list is rebuilt from the engine every fifth timer tick while
// the tab is shown. A rebuild reads the edited instrument only while no
// other thread holds the engine's or its rack slot's lock (the loader and
// the editing operations replace groups and zones under them), and a row
// whose group or zone index is no longer valid is dropped.
//
// Threads: GUI thread.

#include "ui/browser/browser_view.h"

#include "ui/controls/list2_control_ex.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class BEngine;
class BProgram;
class BGroup;
class BZone;
class BrowserEngine;
class ButtonMenuControlWrapper;
class BrowserViewMonitor;
class MonitorListForm;
class MultiStateSwitch;
class TimerTickRelay;
struct LastTouchedParameter;
namespace QV::QGL {
class LabelControl;
class PopupMenu;
class PopupMenuControlBase;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

// The edited instrument of the engine when a rebuild may read it: the rack's
// edited address (-1 when none), and the program only while neither the
// engine nor that address's slot is locked.
const BProgram* monitorProgram(const BEngine& engine, int32_t& address) noexcept;

// --- Lists ---------------------------------------------------------------------------------

class MonitorListBase : public List2ControlEx {
public:
    static constexpr int32_t kRowHeight = 18;
    static constexpr int32_t kNeverShown = -123456789;
    static constexpr const char* kNoInstrument = "No Instrument selected for editing";

    struct IconColumn {
        QV::QGL::SwitchControl* shape = nullptr;
        int32_t dx = 0;
        int32_t dy = 0;
        int32_t column = -1;
    };

    // Row `row` is drawn and treated as unavailable when it is a disabled row.
    bool isRowEnabled(int32_t row) const;
    const std::vector<int32_t>& disabledRows() const noexcept { return disabled_; }
    virtual void rebuild() = 0;
    virtual void setColumnWidths() = 0;

    void setIconColumn(int32_t which, QV::QGL::SwitchControl* shape, int32_t dx, int32_t dy, int32_t column);
    const IconColumn& iconColumn(int32_t which) const noexcept { return icons_[std::size_t(which & 1)]; }
    void setEngine(BEngine* engine) noexcept { engine_ = engine; }
    BEngine* engine() const noexcept { return engine_; }
    void setPage(MonitorListForm* page) noexcept { page_ = page; }
    MonitorListForm* page() const noexcept { return page_; }
    BrowserViewMonitor* view() const noexcept;
    // The list's current row as its rebuild keeps it (-1 none).
    int32_t monitorRow() const noexcept { return monitorRow_; }

    // Queues the change notice {address, 0} from the owning view.
    void notifyInstrument(int32_t address);
    // Rows from `count` on go; the list is redrawn when `changed`.
    void finishRows(bool changed, int32_t count);
    // The width of the content area (inside the frame, without the bar).
    int32_t contentWidth() const;
    // The cell under a point of the list's form, {-1, -1} off the cells.
    QV::QGL::ListCell cellAtFormPoint(int32_t x, int32_t y) const;

    void attach(QV::QGL::Form& form) override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::QGL::Rect& rect) override;
    // Cell writes that tell whether anything changed.
    bool putText(int32_t row, int32_t column, const std::string& text);
    bool putState(int32_t row, int32_t column, int32_t state);
    bool putValue(int32_t row, uint64_t value);
    bool putSelected(int32_t row, bool selected);
    bool putHeader(int32_t column, const std::string& text);
    // Appends rows until `row` exists.
    bool ensureRow(int32_t row);

    std::vector<int32_t> disabled_;
    int32_t monitorRow_ = -1;

private:
    std::array<IconColumn, 2> icons_{};
    MonitorListForm* page_ = nullptr;
    BEngine* engine_ = nullptr;
};

class MonitorListGroups : public MonitorListBase {
public:
    static constexpr int32_t kCheckColumn = 0;
    static constexpr int32_t kNameColumn = 1;
    static constexpr int32_t kNumberColumn = 2;
    static constexpr int32_t kSoundingColumn = 3;
    // Modifier codes of the last mouse event.
    static constexpr int32_t kNoModifier = 0;
    static constexpr int32_t kControl = 1;
    static constexpr int32_t kAlt = 2;
    static constexpr int32_t kShift = 3;

    void rebuild() override;
    void setColumnWidths() override;
    void attach(QV::QGL::Form& form) override;
    bool isCellEditable(int32_t row, int32_t column) const override;

    int32_t modifierCode() const noexcept { return modifier_; }
    bool renameArmed() const noexcept { return renameArmed_; }
    // The row whose name is being edited (-1 none).
    int32_t renameRow() const noexcept { return renameRow_; }
    // Ends a rename: the name column becomes read-only again.
    void endRename() noexcept
    {
        renameRow_ = -1;
        nameEditable_ = false;
    }

protected:
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;

private:
    bool checkBoxClick(const QV::UIA::MouseButtonEventData& mouse, int32_t row);

    int32_t lastShown_ = kNeverShown;
    int32_t modifier_ = kNoModifier;
    bool renameArmed_ = false;
    bool nameEditable_ = false;
    int32_t renameRow_ = -1;
};

class MonitorListZones : public MonitorListBase {
public:
    void rebuild() override;
    void setColumnWidths() override;
    void attach(QV::QGL::Form& form) override;
    // Clears the edited instrument's mapping editor flag and sets its
    // sample editor flag; false without an edited instrument.
    bool openSampleEditor();
    void setClickedRow(int32_t row) noexcept { clickedRow_ = row; }

protected:
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;

private:
    int32_t lastShown_ = kNeverShown;
    int32_t lastGroup_ = kNeverShown;
    int32_t clickedRow_ = -1;
};

// A parameter as the list names it: the touched-parameter record's fields.
struct MonitorParameter {
    int32_t address = -1;
    int32_t group = -1;
    int32_t slot = -1;
    int32_t subIndex = -1;
    int32_t tag = 0;
};

class MonitorListParameters : public MonitorListBase {
public:
    static constexpr float kDragStep = 0.002f;
    static constexpr float kFineFactor = 0.1f;
    static constexpr const char* kNothingTouched = "No Parameter Touched";

    void rebuild() override;
    void setColumnWidths() override;
    void attach(QV::QGL::Form& form) override;
    void setRowSelected(int32_t row, bool selected) override;

    // The parameter the rows edit: the record when the engine has it, else
    // nothing (-1 everywhere, tag 0).
    void setTarget(const MonitorParameter& record);
    int32_t fillGroupRows(const MonitorParameter& record);
    int32_t fillInstrumentRows(const MonitorParameter& record);
    std::string valueText(const MonitorParameter& record);
    // Writes the normalised value at the drag row's group or instrument.
    void setValue(float value);

    const MonitorParameter& target() const noexcept { return target_; }
    bool nothingTouched() const noexcept { return nothingTouched_; }
    int32_t dragRow() const noexcept { return dragRow_; }
    float startValue() const noexcept { return startValue_; }

protected:
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;

private:
    void pointTargetAt(int32_t row);
    // Ends a drag: what it wrote becomes one step of the instrument's undo
    // history, as a released editor knob's value does.
    void endDrag();
    // The slot of the touched record's module in another group: a
    // modulator's target rows follow the same kind of modulator there (-1
    // when the group has none); any other slot stays as touched.
    int32_t slotInGroup(const MonitorParameter& record, int32_t group) const;

    bool nothingTouched_ = true;
    int32_t dragRow_ = -1;
    // The value the drag wrote last (address -1: none yet).
    MonitorParameter dragged_;
    int32_t pressY_ = 0;
    float startValue_ = 0.0f;
    MonitorParameter target_;
    // The record the rows were filled from (the target before a row points
    // it at its group or instrument).
    MonitorParameter touched_;
    // The group or instrument whose row the user picked last: its mark goes
    // with it when a search adds or takes rows before it.
    int32_t pickedAddress_ = -1;
    int32_t pickedGroup_ = -1;
    // The engine's touched record as the last rebuild read it.
    MonitorParameter followed_;
};

// --- List pages ----------------------------------------------------------------------------

class MonitorListForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 102;
    static constexpr int32_t kList = 1;
    static constexpr int32_t kSearchText = 2;
    static constexpr int32_t kShowSearch = 5;
    static constexpr int32_t kHideSearch = 6;
    static constexpr int32_t kFrame = 7;
    static constexpr int32_t kSearchBackground = 14;
    static constexpr const char* kEnterSearch = "ENTER SEARCH";

    void open() override;
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Whether a name passes the search (always while the bar is hidden,
    // the text empty, "ENTER SEARCH" or the field's own prompt, "Search");
    // a plain substring of the upper-cased name otherwise.
    bool matchesFilter(const std::string& name) const;
    bool isFilterActive() const;
    // The list's rebuild, then the search bar's layout.
    void refreshAndLayout();
    void layoutSearchBar();

    virtual bool onListEvent(int32_t code, intptr_t data);
    MonitorListBase* list() const noexcept { return list_; }

    void setOwningView(BrowserViewMonitor* view) noexcept { view_ = view; }
    BrowserViewMonitor* owningView() const noexcept { return view_; }
    bool searchShown() const noexcept { return searchShown_; }
    const std::string& filterText() const noexcept { return filter_; }
    void setFilterText(const std::string& text);
    QV::QGL::TextEditControl* searchEdit() const noexcept { return edit_; }
    QV::QGL::SwitchControl* showSwitch() const noexcept { return show_; }
    QV::QGL::SwitchControl* hideSwitch() const noexcept { return hide_; }
    QV::QGL::Control* frameLabel() const noexcept { return frame_; }
    int32_t clickedRow() const noexcept { return clickedRow_; }
    int32_t clickedColumn() const noexcept { return clickedColumn_; }
    // The list tells the cell it was clicked on before its selection
    // changes follow (its own notice comes after them).
    void noteClick(int32_t row, int32_t column) noexcept
    {
        clickedRow_ = row;
        clickedColumn_ = column;
    }

protected:
    virtual std::unique_ptr<MonitorListBase> createList() = 0;
    void replaceListControl();

    MonitorListBase* list_ = nullptr;
    int32_t clickedRow_ = -1;
    int32_t clickedColumn_ = -1;

private:
    struct Tops {
        int32_t frame = 0;
        int32_t list = 0;
        int32_t show = 0;
    };

    bool filtersNothing() const;

    BrowserViewMonitor* view_ = nullptr;
    bool searchShown_ = false;
    std::string filter_;
    // The search field's prompt (its resource text), upper-cased.
    std::string prompt_;
    bool layoutGuard_ = false;
    QV::QGL::TextEditControl* edit_ = nullptr;
    QV::QGL::SwitchControl* show_ = nullptr;
    QV::QGL::SwitchControl* hide_ = nullptr;
    QV::QGL::Control* frame_ = nullptr;
    QV::QGL::Control* background_ = nullptr;
    Tops shownTops_;
    Tops hiddenTops_;
};

class MonitorListFormGroups : public MonitorListForm {
public:
    static constexpr const char* kClassName = "MonitorListFormGroups";
    static QV::QGL::Form* create();
    bool onListEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    MonitorListGroups* groups() const noexcept;

protected:
    std::unique_ptr<MonitorListBase> createList() override;

private:
    bool clickedRowStep(BEngine& engine, BProgram& program, int32_t address);
    void activate(BEngine& engine, int32_t address, int32_t group);
};

class MonitorListFormZones : public MonitorListForm {
public:
    static constexpr const char* kClassName = "MonitorListFormZones";
    static QV::QGL::Form* create();
    bool onListEvent(int32_t code, intptr_t data) override;
    MonitorListZones* zones() const noexcept;

protected:
    std::unique_ptr<MonitorListBase> createList() override;
};

class MonitorListFormParameters : public MonitorListForm {
public:
    static constexpr const char* kClassName = "MonitorListFormParameters";
    static QV::QGL::Form* create();
    bool onListEvent(int32_t code, intptr_t data) override;
    MonitorListParameters* parameters() const noexcept;

protected:
    std::unique_ptr<MonitorListBase> createList() override;
};

// --- Page hosts ----------------------------------------------------------------------------

class MonitorListSubFormCtrl : public QV::QGL::SubFormControl {
public:
    MonitorListForm* page() const noexcept;
    MonitorListBase* list() const noexcept;
    // The list's column widths and rebuild, then the page's refresh and
    // layout.
    void refresh();
    void setRect(const QV::QGL::Rect& rect) override;
    void formGeometryChanged(QV::QGL::Form& form, const QV::GP::Rect& old) override;
    void attach(QV::QGL::Form& form) override;
};

class MonitorListSFCGroups : public MonitorListSubFormCtrl {
public:
    static constexpr const char* kClassName = "MonitorListSFCGroups";
    static QV::QGL::Control* create();
};
class MonitorListSFCZones : public MonitorListSubFormCtrl {
public:
    static constexpr const char* kClassName = "MonitorListSFCZones";
    static QV::QGL::Control* create();
};
class MonitorListSFCParameters : public MonitorListSubFormCtrl {
public:
    static constexpr const char* kClassName = "MonitorListSFCParameters";
    static QV::QGL::Control* create();
};

// --- The tab -------------------------------------------------------------------------------

class BrowserViewMonitor : public BrowserView {
public:
    static constexpr const char* kClassName = "BrowserViewMonitor";
    static constexpr int32_t kFormId = 93;
    static constexpr int32_t kPageCount = 4;
    static constexpr int32_t kGroupsPage = 0;
    static constexpr int32_t kZonesPage = 1;
    static constexpr int32_t kParametersPage = 2;
    static constexpr int32_t kEnginePage = 3;
    // Control ids.
    static constexpr int32_t kGroupsButton = 25;
    static constexpr int32_t kZonesButton = 26;
    static constexpr int32_t kParameterButton = 24;
    static constexpr int32_t kEngineButton = 27;
    static constexpr int32_t kGroupsHost = 8;
    static constexpr int32_t kZonesHost = 9;
    static constexpr int32_t kParametersHost = 10;
    static constexpr int32_t kEngineHost = 3;
    static constexpr int32_t kGroupMenu = 4;
    static constexpr int32_t kZoneMenu = 2;
    static constexpr int32_t kCheckTemplate = 11;
    static constexpr int32_t kSoundingTemplate = 12;
    static constexpr int32_t kNoticeChannel = 4;
    static constexpr int32_t kTicksPerRebuild = 5;
    static constexpr int32_t kTickMs = 40;
    static constexpr int32_t kListStyle = 661;
    static constexpr std::array<int32_t, kPageCount> kButtonIds = {kGroupsButton, kZonesButton, kParameterButton,
                                                                   kEngineButton};

    static QV::QGL::Form* create();
    BrowserViewMonitor();
    ~BrowserViewMonitor() override;

    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    void arrangePanes() override;
    void refresh() override;
    void onChange(const ChangeRecord& record, int32_t channel) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setPage(int32_t page);
    void updateTabButtons();
    // One timer tick: every fifth rebuilds the current list while shown.
    void timerRefresh();
    // Right release at a point of the view: the menus of the groups and
    // zones pages; false without a menu to show.
    bool showContextMenu(int32_t x, int32_t y);
    // A pick in the group menu (kGroupMenu) or the zone menu (kZoneMenu):
    // the command on the edited instrument.
    void runMenuPick(int32_t menuId, const QV::QGL::PopupMenu& holder);
    void showZoneInfo(int32_t address, int32_t zone);
    void clearZoneInfo();
    void showGroupInfo(int32_t address, int32_t group);
    // The change notice {address, 0} to every subscriber, queued.
    void queueInstrumentNotice(int32_t address);

    int32_t page() const noexcept { return page_; }
    MonitorListSubFormCtrl* host(int32_t page) const noexcept;
    MonitorListBase* list(int32_t page) const noexcept;
    QV::QGL::SubFormControl* engineHost() const noexcept { return engineHost_; }
    BrowserEngine* enginePage() const noexcept;
    MultiStateSwitch* tabButton(int32_t page) const noexcept { return buttons_[std::size_t(page & 3)]; }
    int32_t tickCountdown() const noexcept { return countdown_; }
    int32_t menuOpenCount() const noexcept { return menusOpened_; }

private:
    int32_t page_ = 0;
    int32_t countdown_ = kTicksPerRebuild;
    int32_t menusOpened_ = 0;
    bool built_ = false;
    std::array<MultiStateSwitch*, kPageCount> buttons_{};
    std::array<MonitorListSubFormCtrl*, 3> hosts_{};
    QV::QGL::SubFormControl* engineHost_ = nullptr;
    ButtonMenuControlWrapper* groupMenu_ = nullptr;
    ButtonMenuControlWrapper* zoneMenu_ = nullptr;
    QV::QGL::SwitchControl* checkTemplate_ = nullptr;
    QV::QGL::SwitchControl* soundingTemplate_ = nullptr;
    // Whether the last press of the "Engine" button had Alt held.
    bool engineAltPress_ = false;
    // The zone or group the info bar describes (compared, never read): once
    // it or its instrument is gone, the bar is cleared instead of
    // describing it.
    int32_t infoAddress_ = -1;
    const BZone* infoZone_ = nullptr;
    const BGroup* infoGroup_ = nullptr;
    void clearGoneInfo();
    // A described zone gives way to the instrument's current zone when
    // another editor (the wave editor's zone steps) makes another current.
    void followCurrentZone();
};
