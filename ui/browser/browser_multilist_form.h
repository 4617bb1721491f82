#pragma once
// The attribute columns of the database browser's search and save forms.
//
// BRWS::BrowserMultilistForm is one column (form resource 228): a header
// switch (3) with the container's name, and below it a sub-form (1) that
// embeds a BRWS::BrowserMultilistScrollForm (form resource 227), which holds
// one attribute value list per list of the container side by side: one for
// a set or a property's values, one per level for a tree. The column keeps
// its lists' query settings in step (combine operator, select mode,
// cascade), follows its container's change broadcast, and sizes itself and
// its hosting control to its lists.
//
// The header: a right press or double click asks the owner for the column
// menu; a left double click on a user set's header (or on a column without
// a container) turns it into a text edit (1002) in which the user renames
// the set (or names a new one); in edit mode Ctrl with a left press on a
// property column switches between all the property's values and those the
// selected items carry.
//
// The lists' ids are 1000 and up, the first being the scroll form's own
// template list (1 in its resource).
//
// Threads: GUI thread.

#include "ui/browser/model/broadcast.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/search_layouts.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::QGL {
class SubFormControl;
class SwitchControl;
}

namespace BRWS {

class AttributesContainerBase;
class BrowserAttributesListControl;
class BrowserMultilistForm;
class BrowserResultsActions;

// Told when the user clicked a value in the last list of a column.
class AttrListUserClickListener {
public:
    virtual ~AttrListUserClickListener() = default;
    virtual void userClicked() = 0;
};

class AttrListUserClickListenerSupport : public std::vector<AttrListUserClickListener*> {
public:
    void addClickListener(AttrListUserClickListener* listener) { push_back(listener); }
    void removeClickListener(AttrListUserClickListener* listener) { std::erase(*this, listener); }
    void notifyUserClicked() const;
};

// The sub-form control a form is embedded in, and a guard against a
// resize that resizes again from inside.
struct SubformControlConnection {
    QV::QGL::SubFormControl* hostControl = nullptr;
    int32_t resizeDepth = 0;
};

// What a column needs of the form that holds the columns side by side (the
// search and the save-attributes form).
class BrowserColumnsOwner {
public:
    virtual ~BrowserColumnsOwner() = default;
    // Remembers that the column menu of the column (none: of the form) is to
    // open at the window point when the right button is released.
    virtual bool requestPopup(BrowserMultilistForm* column, int32_t windowX, int32_t windowY) = 0;
    // Places the columns side by side again (a column changed its width).
    virtual void layoutColumns() = 0;
    // The columns, left to right, and the controls that host them.
    virtual int32_t columnCount() const = 0;
    virtual BrowserMultilistForm* columnForm(int32_t index) const = 0;
    virtual QV::QGL::SubFormControl* columnControl(int32_t index) const = 0;
    // Scrolls until the column's control is wholly in view.
    virtual void scrollToColumn(QV::QGL::SubFormControl& column) = 0;
};

class BrowserMultilistScrollForm : public QV::QGL::ScrollableForm,
                                   public QV::QGL::ControlListener,
                                   public AttrListUserClickListenerSupport {
public:
    static constexpr int32_t kFormResource = 227;
    static constexpr int32_t kTemplateListId = 1;
    static constexpr int32_t kFirstListId = 1000;

    static const char* className() noexcept { return "BrowserMultilistScrollForm"; }
    static QV::QGL::Form* create();

    BrowserMultilistScrollForm();
    ~BrowserMultilistScrollForm() override;

    // Hands the three to every list; a searching list joins the result's
    // terms.
    void setQueryResult(BrowserDBQueryResult* result, bool editMode, BrowserResultsActions* owner);
    // The container the lists show at the next rebuild.
    void setContainer(AttributesContainerBase* container) { container_ = container; }
    AttributesContainerBase* container() const { return container_; }
    // One list per list of the container, each given its part: a set or a
    // property's values to the first list, each tree level to its list.
    void rebuild();
    // As many lists as the container needs (one without), new ones made
    // from the template list.
    void ensureLists();
    // Every list's cascade flag and order; a list joins or leaves the
    // cascade when its flag changes, and is sorted in anew when its order
    // changes.
    void setCascade(bool on, int32_t order);
    void connectLists();
    // Also forgets the container and leaves tree mode.
    void disconnectLists();
    // Places the lists and sizes the form to show `shownLists` of them.
    void relayout();
    void setShownLists(int32_t count);
    int32_t shownLists() const { return shownLists_; }
    bool treeMode() const { return treeMode_; }
    // While set, new lists take the first list's query settings.
    void setRefreshing(bool on) { refreshing_ = on; }

    const std::vector<BrowserAttributesListControl*>& lists() const { return lists_; }
    BrowserAttributesListControl* list(int32_t index) const;
    int32_t listCount() const { return int32_t(lists_.size()); }

    // --- form ---------------------------------------------------------------
    void open() override;
    // The lists side by side for any size.
    void anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) override;
    // After the pane's layout every list is as tall as the form.
    void layout() override;
    QV::QGL::PanePoint contentExtent() const override;
    // A row click in the last list tells the click listeners; never
    // handled, so the list goes on with it.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void placeLists();
    void giveContainer(BrowserAttributesListControl& list, AttributesContainerBase* container);
    void copyFirstListSettings(BrowserAttributesListControl& list);

    BrowserDBQueryResult* result_ = nullptr;
    bool editMode_ = false;
    BrowserResultsActions* owner_ = nullptr;
    QV::GP::MemoryStream template_;
    std::vector<BrowserAttributesListControl*> lists_;
    bool treeMode_ = false;
    AttributesContainerBase* container_ = nullptr;
    int32_t listWidth_ = 0;
    int32_t leftMargin_ = 0;
    int32_t gap_ = 0;
    int32_t shownLists_ = 1;
    bool refreshing_ = false;
    bool built_ = false;
};

class BrowserMultilistForm : public QV::QGL::Form,
                             public QV::QGL::ControlListener,
                             public BrowserSlot,
                             public Broadcast::Listener,
                             public AttrListUserClickListener,
                             public SubformControlConnection {
public:
    static constexpr int32_t kFormResource = 228;
    static constexpr int32_t kListHostId = 1;
    static constexpr int32_t kHeaderId = 3;
    static constexpr int32_t kHeaderEditId = 1002;
    // Menu values of the column menu that the column applies.
    static constexpr int32_t kShowContainer = 1;
    static constexpr int32_t kOrMode = 2;
    static constexpr int32_t kAndMode = 3;
    static constexpr int32_t kToggleCascade = 4;
    static constexpr int32_t kSingleSelect = 5;
    static constexpr int32_t kMultiSelect = 6;

    // The header's edit: a text edit like any other.
    class TextEditControlAll : public QV::QGL::TextEditControl {};

    static const char* className() noexcept { return "BrowserMultilistForm"; }
    static QV::QGL::Form* create();

    BrowserMultilistForm();
    ~BrowserMultilistForm() override;

    // --- what the owner sets ------------------------------------------------------
    void setQueryResult(BrowserDBQueryResult* result, bool editMode, BrowserResultsActions* actions);
    void setOwner(BrowserColumnsOwner* owner) { owner_ = owner; }
    void setSlotId(int32_t id) { slotId_ = id; }
    int32_t slotId() const { return slotId_; }
    bool editMode() const { return editMode_; }

    // Under a hold of the query result (one run when it ends): the
    // container with all its lists, or header naming without one; then the
    // cascade is refreshed and the query rebuilt.
    void showContainer(int32_t containerId);
    // The container of that id (0 keeps the current one; an unknown id
    // leaves the column without one): header, lists, their select mode,
    // combine operator and cascade, and the column's size.
    void setContainer(int32_t containerId);
    // Cut to the container's list count.
    void setShownLists(int32_t count);
    int32_t shownLists() const;
    void setCombineOperator(int32_t op);
    void setSelectMode(int32_t mode);
    // The column's part of the column menu; false for a value it does not
    // know.
    bool applyMenuChoice(int32_t value, int32_t containerId);
    // The page is shown again / left.
    void reconnect();
    void disconnect();
    // The ticks of the container's lists, in the column tick format: the
    // word 1, the list count, one tick block per list. A stream of another
    // format word or with fewer lists than the container needs is not
    // applied (false).
    bool readTicks(QV::GP::Stream& stream);
    void writeTicks(QV::GP::Stream& stream) const;
    // The column as wide as its lists, its hosting control resized with
    // it, and the owner's columns laid out again.
    void resizeToLists();
    // The header becomes an empty edit over the switch's place.
    void startHeaderEdit();

    AttributesContainerBase* container() const { return container_; }
    BrowserMultilistScrollForm* scrollForm() const { return scrollForm_; }
    QV::QGL::SwitchControl* headerSwitch() const { return header_; }
    TextEditControlAll* headerEdit() const { return headerEdit_; }
    bool allValues() const { return allValues_; }
    // The lists the container uses (one without container).
    int32_t usedListCount() const;

    // --- form and listeners --------------------------------------------------------
    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void describe(Record& out) const override;
    void apply(const Record& record) override;
    void changed(Broadcast* broadcaster) override;
    void userClicked() override;

private:
    void leaveBroadcast();
    void setHeaderText(const std::string& text);
    bool headerClick(const QV::UIA::MouseButtonEventData& mouse);
    void toggleAllValues();
    void headerEdited(const QV::QGL::TextEditResult& result);
    void joinCascade();
    // The change on each of the lists the container uses.
    template <class Change> void forUsedLists(Change change);

    BrowserDBQueryResult* result_ = nullptr;
    BrowserResultsActions* actions_ = nullptr;
    AttributesContainerBase* container_ = nullptr;
    QV::QGL::SubFormControl* listHost_ = nullptr;
    BrowserMultilistScrollForm* scrollForm_ = nullptr;
    int32_t leftMargin_ = 0;
    int32_t rightMargin_ = 0;
    BrowserColumnsOwner* owner_ = nullptr;
    QV::QGL::SwitchControl* header_ = nullptr;
    TextEditControlAll* headerEdit_ = nullptr;
    int32_t slotId_ = -1;
    bool editMode_ = false;
    bool allValues_ = false;
    bool subscribed_ = false;
    bool built_ = false;
    // The mouse event being routed: only a button event's record is read
    // as one when the header reports it.
    int32_t routing_ = 0;
};

// Stores the columns, left to right, into the layout: each takes the next
// setting that was used at the last load (settings not used then stay in
// place, so that a column survives until its container exists again) or a
// new one at the end; used settings left over go. The ticks are written
// unless `saving` (while the layouts are being saved the stored ticks
// stay).
void storeColumnLayout(SearchLayout& layout, const std::vector<BrowserMultilistForm*>& columns, bool saving);

} // namespace BRWS
