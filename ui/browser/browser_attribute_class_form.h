#pragma once
// The attribute class form of the database tab's save page: which set of
// attributes the user edits for the items selected in the results list.
//
// BRWS::BrowserAttributeClassForm (form resource 232) holds two
// BRWS::BrowserAttributeClassList controls: the class list (control 3),
// "Standard" alone for one item or "Info" and "Standard" for several, and
// the set list (control 2) with the sets of the chosen class: the editable
// trees and sets for "Standard", the property containers of the "Info" set
// (id 50) for "Info". The set chosen in the set list is shown for editing by
// the form beside it (AttributeSetEditor, the save-attributes form).
//
// Every row of the set list carries a tick for the selection: 1 when some
// value of the set is carried by every selected item (the first such value
// decides), 2 when values are carried by some of them only, 0 when none is.
// Trees take the first 1 among their levels, else 2 when a level has 2.
// Property rows look their key's value counts up; a key the selection has
// no value for gives 0.
//
// While the page is shown the form listens to the selection manager (the
// ticks follow every change) and to the container it shows (a change
// chooses the class and set again; the container's end clears the set
// list's selection and forgets it).
//
// Rows are row forms (resource 225: caption switch 1, tick mark 2) held in
// the list's own inner form, which is never shown: the list draws each
// row's control into the row's rectangle. A row is selected while its
// caption switch is on.
//
// Threads: GUI thread. Registry look-ups take the registry's lock.

#include "ui/browser/attribute_set_editor.h"
#include "ui/browser/browser_ticked_items.h"

#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/broadcast.h"
#include "ui/browser/model/item_selection_manager.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/list_control.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BRWS {

class BrowserDBQueryResult;

class BrowserAttributeClassList : public QV::QGL::DETAIL::ListControlDefImpl {
public:
    static constexpr int32_t kRowForm = 225;
    static constexpr int32_t kCaptionId = 1;
    static constexpr int32_t kTickId = 2;
    static constexpr int32_t kFirstRowId = 126;

    // Fill kinds.
    static constexpr int32_t kStandardOnly = 0;
    static constexpr int32_t kInfoAndStandard = 1;
    static constexpr int32_t kEditableSets = 2;
    static constexpr int32_t kInfoProperties = 4;

    // Ticks.
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kAll = 1;
    static constexpr int32_t kSome = 2;

    static const char* className() noexcept { return "BrowserAttributeClassList"; }
    static QV::QGL::Control* create();

    // A plain caption row.
    class Item : public BrowserTickedListItem {
    public:
        using BrowserTickedListItem::BrowserTickedListItem;
        virtual bool isContainerRow() const { return false; }
        // Builds the row with form 225 in the list's inner form.
        void attachRow(QV::QGL::Form& container, const std::string& caption);
    };
    // A row for one attribute container, found again by its identity.
    class ContainerItem : public Item {
    public:
        ContainerItem(int32_t rowId, BrowserDBQueryResult* context, AttributesContainerIdentifier identity)
            : Item(rowId), context(context), identity(std::move(identity))
        {
        }
        bool isContainerRow() const override { return true; }
        // The registry's container of that identity now, or none.
        AttributesContainerBase* findContainer() const;

        BrowserDBQueryResult* context;
        AttributesContainerIdentifier identity;
    };

    BrowserAttributeClassList();
    ~BrowserAttributeClassList() override;

    // The query result whose registry the rows come from (not owned); the
    // rows of another one go.
    void setBrowserContext(BrowserDBQueryResult* context);
    BrowserDBQueryResult* browserContext() const { return context_; }

    // Empties the list, adds the rows of the kind, stores it and repaints.
    void fill(int32_t kind);
    int32_t fillKind() const { return kind_; }
    void clearItems();
    Item* itemAt(int32_t row) const;
    // The row switched on last (-1: none).
    int32_t selectedItemRow() const { return selected_; }
    // Every container row's tick from the selection's counts, then a
    // repaint.
    void updateTicks(const ItemSelectionManager& selection);

    // --- toolkit list ---------------------------------------------------------
    int32_t rowCount() const override { return int32_t(items_.size()); }
    std::string cellText(int32_t row, int32_t column) const override;
    // The row's caption switch is on.
    bool isRowSelected(int32_t row) const override;
    // Nothing when the switch already shows it; else the selected row
    // follows (-1 when the selected row is deselected) and the switch is set.
    void setRowSelected(int32_t row, bool selected) override;
    void layout() override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool readResource(QV::GP::Stream& stream) override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;

private:
    void addCaptionRow(const std::string& caption);
    void addContainerRow(const AttributesContainerBase& container);
    void placeRows();
    void repaint();

    BrowserDBQueryResult* context_ = nullptr;
    // The rows' host; declared before the rows, which leave it first.
    std::unique_ptr<QV::QGL::Form> rowsForm_;
    std::vector<std::unique_ptr<Item>> items_;
    int32_t kind_ = kStandardOnly;
    int32_t selected_ = -1;
    int32_t layoutDepth_ = 0;
};

class BrowserAttributeClassForm : public QV::QGL::Form,
                                  public QV::QGL::ControlListener,
                                  public ItemSelectionManager::Listener,
                                  public Broadcast::Listener {
public:
    static constexpr int32_t kFormResource = 232;
    static constexpr int32_t kSetListId = 2;
    static constexpr int32_t kClassListId = 3;

    static const char* className() noexcept { return "BrowserAttributeClassForm"; }
    static QV::QGL::Form* create();

    BrowserAttributeClassForm() = default;
    ~BrowserAttributeClassForm() override;

    // The query result (registry and selection); an open form's lists get
    // it too.
    void setBrowserContext(BrowserDBQueryResult* context);
    BrowserDBQueryResult* browserContext() const { return context_; }
    void setSaveAttributesForm(AttributeSetEditor* editor) { editor_ = editor; }
    AttributeSetEditor* saveAttributesForm() const { return editor_; }

    // Both lists emptied, the class list filled for several items ("Info",
    // "Standard") or one ("Standard"), then the first class and its first set.
    void resetForSeveralItems();
    void resetForOneItem();
    // The class list's row (-1 counts as 0) selected and the set list
    // filled for it.
    void selectClass(int32_t row);
    // The set list's row selected and its set shown; then the form listens
    // to the selection.
    void selectSetRow(int32_t row);
    // Shows the item's container beside the form (none: the column is
    // cleared) and listens to it.
    void showContainer(BrowserAttributeClassList::Item* item);
    // Leaves the selection's listeners and the shown container's broadcast.
    void stopListening();
    // Class and set chosen again after a change of the shown container: the
    // same row of the "Info" properties, the same set of the trees and sets
    // while the list still has it (else the first).
    void refreshSets();

    BrowserAttributeClassList* classList() const { return classList_; }
    BrowserAttributeClassList* setList() const { return setList_; }
    AttributesContainerBase* shownContainer() const { return shown_; }
    bool listensToSelection() const { return selectionJoined_; }
    bool listensToContainer() const { return shownBroadcast_ != nullptr; }

    // --- form and listeners ------------------------------------------------------
    void open() override;
    void close() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void selectionChanged(ItemSelectionManager& selection) override;
    void changed(Broadcast* broadcaster) override;

private:
    void reset(int32_t classKind);
    void leaveShownBroadcast();
    ItemSelectionManager* selection() const;

    BrowserDBQueryResult* context_ = nullptr;
    AttributeSetEditor* editor_ = nullptr;
    BrowserAttributeClassList* classList_ = nullptr;
    BrowserAttributeClassList* setList_ = nullptr;
    AttributesContainerBase* shown_ = nullptr;
    // The broadcaster joined for the shown container.
    Broadcast* shownBroadcast_ = nullptr;
    // Joined again from inside that broadcaster's walk, which reaches the
    // new entry once more: that call is no change.
    Broadcast* echoFrom_ = nullptr;
    Broadcast* notifyingFrom_ = nullptr;
    bool selectionJoined_ = false;
    bool built_ = false;
    int32_t busy_ = 0;
    int32_t classRow_ = 0;
    int32_t setRow_ = 0;
};

} // namespace BRWS
