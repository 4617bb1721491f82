#pragma once
// BRWS::BrowserAttributesListControl: the list of the values of one
// attribute container of the database browser ("Timbre", a level of the
// type tree, the banks, a user set), one row with a tick mark per value.
//
// Search mode (edit flag off): the user ticks values; the ticked values
// make the list's query term (AttributeListQuery), combined by its
// operator, which the query result joins with the other terms. A ticked
// row is a row whose caption switch is on, which the toolkit sees as
// selected. Lists in the cascade show only the values the lists before
// them still allow (SetContainers::cascadeFrom hands them back through
// refillFromCascade).
//
// Edit mode: the ticks show whether none (0), all (1) or some (2) of the
// items selected in the results list carry each value; a click puts the
// value on all of them or takes it off (as pending edits of the selection
// manager). Lists of user sets and of property values end with a
// create-new row, "(Create new ...)", in which the user types a new value.
//
// In either mode result items dropped on a row are tagged with its value
// (or lose it) and the edits are written at once; values dragged from a
// list of a set onto a user set's list join that set; a right click on a
// user set's row offers "Delete User Attribute".
//
// Rows are row forms (resource 224) held in the list's own inner form,
// which is never shown: the list draws each row's control into the row's
// rectangle. Control ids: 123 the in-place edit, 125 the delete menu, the
// rows 126 and up.
//
// The toolkit updates a clicked row's selection before it tells the press
// (kCellPressedEvent); the list holds back the selection changes of a
// mouse event until it has applied its click rule to the press, so that
// the rule decides first and the toolkit's changes follow it.
//
// Threads: GUI thread.

#include "ui/browser/browser_ticked_items.h"

#include "ui/browser/model/broadcast.h"
#include "ui/browser/model/item_selection_manager.h"
#include "ui/browser/model/set_containers.h"

#include "database/query.h"

#include "ui/toolkit/list_control.h"
#include "ui/window/clipboard_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::UIA {
class DragDropData;
}

class EasyPopupMenuControl;

namespace BRWS {

class BrowserDBQueryResult;
class BrowserResultsActions;
class DefaultAttributeSetContainer;

// The drag payload of one attribute value ("dropFormatDBAttribute"): its
// text and whether a drop may add it to a user set.
class DBAttributesData : public QV::UIA::InternalPayload {
public:
    static constexpr const char* kFormatName = "dropFormatDBAttribute";

    explicit DBAttributesData(std::string value, uint8_t mayBeAdded = 1);
    // The id registered for the format name (the shell's drop format ids
    // hold the same).
    static int32_t typeId();
    // The payload of a drag of this process, null for any other drag.
    static const DBAttributesData* find(const QV::UIA::DragDropData& drag);

    std::string value;
    uint8_t mayBeAdded;
};

// Whether a drag carries result items of the database: a preset, a group,
// or files dragged out of the database browser.
bool carriesResultItems(const QV::UIA::DragDropData& drag);

class CascadeList;

// A list's query term: the combine operator (1 AND, 2 OR) over one
// sub-term per ticked value, and what the list tells the query result.
class AttributeListQuery {
public:
    static constexpr int32_t kAnd = 1;
    static constexpr int32_t kOr = 2;
    static constexpr int32_t kSingleSelect = 1;
    static constexpr int32_t kMultiSelect = 2;

    explicit AttributeListQuery(CascadeList& list) : list_(list) {}
    ~AttributeListQuery();
    AttributeListQuery(const AttributeListQuery&) = delete;
    AttributeListQuery& operator=(const AttributeListQuery&) = delete;

    // Puts the term into the result's terms and lets it rebuild and run;
    // null leaves the result the record is in (taking the term out, with a
    // run).
    void attachToResult(BrowserDBQueryResult* result);
    // The composite of the operator over the sub-terms (an empty term,
    // which matches everything, without any).
    void setTerms(QV::DB::Query::CriterionList parts);
    // Cascade from the list when it is in the result's cascade, then the
    // result rebuilds and runs its query.
    void announceChange();
    // Nothing when unchanged; else the term is rebuilt and announced.
    void setCombineOperator(int32_t op);
    void setSelectMode(int32_t mode) { selectMode_ = mode; }
    void setCascade(bool on, int32_t order)
    {
        cascade_ = on;
        cascadeOrder_ = order;
    }

    BrowserDBQueryResult* owner() const { return owner_; }
    const QV::DB::Query::Criterion& term() const { return term_; }
    int32_t combineOperator() const { return combineOperator_; }
    int32_t selectMode() const { return selectMode_; }
    bool cascade() const { return cascade_; }
    int32_t cascadeOrder() const { return cascadeOrder_; }

private:
    CascadeList& list_;
    BrowserDBQueryResult* owner_ = nullptr;
    QV::DB::Query::Criterion term_;
    QV::DB::Query::CriterionList parts_;
    int32_t combineOperator_ = kOr;
    int32_t selectMode_ = -1;
    bool cascade_ = false;
    int32_t cascadeOrder_ = 0;
};

class BrowserAttributesListControl : public QV::QGL::DETAIL::ListControlDefImpl,
                                     public QV::QGL::ControlListener,
                                     public ItemSelectionManager::Listener,
                                     public Broadcast::Listener,
                                     public CascadeList {
public:
    static constexpr int32_t kRowForm = 224;
    static constexpr int32_t kCaptionId = 1;
    static constexpr int32_t kTickId = 2;
    static constexpr int32_t kMenuId = 125;
    static constexpr int32_t kFirstRowId = 126;
    static constexpr uint32_t kDropMarkerColour = 0x99FFFFFFu;
    // The drag picture's font.
    static constexpr int32_t kDragFont = 21;
    static constexpr int32_t kDragWidthWithoutFont = 32;

    static const char* className() noexcept { return "BrowserAttributesListControl"; }
    static QV::QGL::Control* create();
    // "(Create new ...)", not translated.
    static const std::string& createNewRowText();

    // The row items; each attaches itself with row form 224.
    class Item : public BrowserTickedListItem {
    public:
        using BrowserTickedListItem::BrowserTickedListItem;
        virtual void attachRow(QV::QGL::Form& container, const std::string& caption);
    };
    class AttributeItem : public Item {
    public:
        AttributeItem(int32_t rowId, std::string value) : Item(rowId), value(std::move(value)) {}
        std::string value;
    };
    class PropertyItem : public Item {
    public:
        PropertyItem(int32_t rowId, int32_t valueId) : Item(rowId), valueId(valueId) {}
        // The caption: the value of the property value id as text.
        static std::string captionOf(int32_t valueId);
        void attachRow(QV::QGL::Form& container, const std::string& caption) override;
        int32_t valueId;
    };
    class CreateNewItem : public Item {
    public:
        using Item::Item;
        int32_t kind() const override { return kCreateRow; }
        void attachRow(QV::QGL::Form& container, const std::string& caption) override;
    };

    BrowserAttributesListControl();
    ~BrowserAttributesListControl() override;

    // --- what the column form sets ----------------------------------------
    // Disconnects, takes the container, connects.
    void setContainer(DefaultAttributeSetContainer* container);
    DefaultAttributeSetContainer* container() const { return container_; }
    // The query result, the edit flag and the owner; in search mode the
    // query record joins the result.
    void setUp(BrowserDBQueryResult* result, bool editMode, BrowserResultsActions* owner);
    AttributeListQuery& query() { return query_; }
    const AttributeListQuery& query() const { return query_; }
    // The select mode also chooses how the toolkit selects (several rows
    // for multi select).
    void setSelectMode(int32_t mode);
    bool editMode() const { return editMode_; }

    // Subscribes to the container (which rebuilds at once) and to the
    // selection; each only once.
    void connect();
    // Leaves the selection, the cascade and the container; the rows go.
    void disconnect();
    // The rows from the container: by its kind, with a create-new row in
    // edit mode where one is wanted.
    void rebuild();
    // The term from the ticked rows; announced unless quiet.
    void updateQuery(bool quiet);
    // Search mode: switches the row's tick (nothing in edit mode, for an
    // unchanged tick or a row the list lacks).
    void setTick(int32_t row, bool on);
    // Clears the row selection as a reselect does, so that the selection
    // rule unticks every row, and redraws.
    void clearTicks();
    // The search-mode click rule for a left press on a row; true when it
    // toggled the tick.
    bool clickTick(int32_t row, int32_t modifiers);
    // The list's tick block: the word 1, the count of ticked rows and their
    // captions.
    void writeTicks(QV::GP::Stream& stream) const;
    // Reads the list's block (always the whole block) and ticks the rows it
    // names; nothing is ticked when it names more values than there are
    // rows. True when it named at most the rows and read cleanly.
    bool readTicks(QV::GP::Stream& stream);

    // --- editing ------------------------------------------------------------
    // First tree level: every second-level value under the value goes off
    // the selected items.
    void dropParentless(const std::string& value);
    // Second tree level: the first first-level value whose second-level
    // values hold the value goes on the selected items too.
    bool addParents(const std::string& value);
    // The row's caption out of the user set.
    void deleteUserValue(int32_t row);

    // --- rows ---------------------------------------------------------------
    int32_t rowKind() const override { return rowKind_; }
    const std::vector<std::unique_ptr<Item>>& rows() const { return rows_; }
    Item* rowItem(int32_t row) const;
    bool isTicked(int32_t row) const;
    // The captions of the ticked rows, in row order.
    std::vector<std::string> tickedCaptions() const;
    // The delete menu (control 125) and the row its entry is for (-1: none).
    EasyPopupMenuControl& menu() { return *menu_; }
    int32_t menuRow() const { return menuRow_; }

    // --- toolkit list ---------------------------------------------------------
    int32_t rowCount() const override { return int32_t(rows_.size()); }
    std::string cellText(int32_t row, int32_t column) const override;
    bool isRowSelected(int32_t row) const override;
    void setRowSelected(int32_t row, bool selected) override;
    bool isCellEditable(int32_t row, int32_t column) const override;
    bool notifyListEvent(int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void layout() override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool readResource(QV::GP::Stream& stream) override;

    // --- listeners ------------------------------------------------------------
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void selectionChanged(ItemSelectionManager& selection) override;
    void changed(Broadcast* broadcaster) override;

    // --- cascade ----------------------------------------------------------------
    int32_t cascadeOrder() const override { return query_.cascadeOrder(); }
    QV::DB::Query::Criterion queryTerm() const override { return query_.term(); }
    SharedList<std::string> shownValues() const override { return shownValues_; }
    SharedList<int32_t> shownValueIds() const override { return shownIds_; }
    std::vector<TickedRow> tickedRows() const override;
    std::string propertyKey() const override;
    void refillFromCascade(const CascadeTerm& term) override;

protected:
    bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y) override;
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;

private:
    int32_t containerKind() const;
    // The definition's source: 0 attribute values, 1 one property's values,
    // 2 members of a text-list property.
    int32_t valueKind() const;
    bool isUserSet() const;
    int32_t keyId() const;
    // The row's value as the store knows it: its text (kind 0) or the text
    // of its value id (kind 1).
    std::string rowValue(int32_t row) const;
    // Deletes the rows, then makes one per value from id 126 on.
    void makeRows(const std::vector<std::string>* texts, const std::vector<int32_t>* ids);
    void appendCreateNewRow();
    void clearRows();
    void placeRows();
    void tickByCaptions(std::vector<std::string> captions);
    void setRowTickState(int32_t row, int32_t state);
    void redraw();
    ItemSelectionManager* selection() const;
    void chooseFirstLevel(bool emptyWithoutChoice);

    // Edit-mode click, drags and drops, the create-new row, the menu.
    void editClick(int32_t row);
    bool dragOver(QV::QGL::ListDragEvent& event);
    bool drop(QV::QGL::ListDragEvent& event);
    void startValueDrag(int32_t row);
    void createValue(const std::string& text);
    void restoreCreateNewCaption();
    // A right press chooses the row of the delete menu; the release ticks
    // it alone and opens the menu.
    bool rightPress(int32_t row);
    bool tickMenuRow();
    // The held-back selection changes of the mouse event, by the rule.
    void applyHeldSelection();
    void selectionRule(int32_t row, bool selected);

    BrowserDBQueryResult* result_ = nullptr;
    BrowserResultsActions* owner_ = nullptr;
    AttributeListQuery query_;
    DefaultAttributeSetContainer* container_ = nullptr;
    SharedList<std::string> shownValues_;
    SharedList<int32_t> shownIds_;
    // The rows' host; declared before the rows, which leave it first.
    std::unique_ptr<QV::QGL::Form> rowsForm_;
    std::vector<std::unique_ptr<Item>> rows_;
    int32_t rowKind_ = 0;
    int32_t layoutDepth_ = 0;
    std::unique_ptr<EasyPopupMenuControl> menu_;
    int32_t menuRow_ = -1;
    // The row of the menu now open: the menu closes before it reports the
    // entry picked, so the choice cannot read menuRow_.
    int32_t openMenuRow_ = -1;
    int32_t lastModifiers_ = 0;
    bool editMode_ = false;
    bool clickToggled_ = false;
    bool reselecting_ = false;
    // The broadcaster of the container the list is subscribed to.
    Broadcast* subscribedTo_ = nullptr;
    bool selectionSubscribed_ = false;
    // The mouse event being handled: its selection changes wait here.
    bool inMouseEvent_ = false;
    std::vector<std::pair<int32_t, bool>> heldSelection_;
    // The row whose caption the in-place edit replaces; a commit seen.
    int32_t editedRow_ = -1;
    bool editCommitted_ = false;
};

} // namespace BRWS
