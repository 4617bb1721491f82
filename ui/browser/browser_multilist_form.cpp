/*
 * Shows a browser column as a header above a row of attribute lists: a single list for a plain set
 * or a property container, one per level for a tree. The column form looks up the container,
 * subscribes to its broadcaster and passes it to the embedded scroll form, which clones or drops
 * lists to fit and connects them. Sizes travel the other way: the scroll form takes its width from
 * the lists shown, then the column, its host control and the owner's column row follow. Both forms
 * hold the container by plain pointer, so the subscription has to be left before the pointer
 * changes. Controls exist once open() has run; a query result set earlier is kept and passed on
 * then. Column state also goes out as tick streams, records and search layout settings.
 */
#include "ui/browser/browser_multilist_form.h"

#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/item_attributes_map.h"
#include "ui/browser/model/item_selection_manager.h"
#include "ui/browser/model/set_containers.h"
#include "ui/browser/model/tick_block.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"

#include "varave/gp/message_box.h"
#include "varave/gp/storage.h"

#include <algorithm>
#include <set>

namespace BRWS {

namespace {

using QV::UIA::KeyCode;

constexpr uint32_t kColumnTicksFormat = 1;
// A tick block's word and count alone.
constexpr uint64_t kSmallestTickBlock = 8;
constexpr uint64_t kTemplateCapacity = 768;
constexpr float kTemplateGrowth = 0.7f;
// Used as a mask before comparing with Ctrl alone, so Ctrl+Shift does not count as Ctrl while lock
// or button bits outside the mask are ignored.
constexpr int32_t kHeaderModifierBits = KeyCode::ModShift | KeyCode::ModCtrl | KeyCode::ModAlt | KeyCode::ModWin;

// Both the registered type name and the C++ type must match; a control missing from the form
// resource or of another type gives null, so callers test the result before use.
template <class T> T* columnControlOfType(const QV::QGL::Form& form, int32_t id, const char* typeName)
{
    QV::QGL::Control* control = form.findControl(id);
    if (!control || control->typeName() != typeName)
        return nullptr;
    return dynamic_cast<T*>(control);
}

// Never below 1: no container, or one that reports 0 lists, still occupies one list, while a tree
// reporting 3 gives 3.
int32_t columnListCount(const AttributesContainerBase* container)
{
    return container ? std::max(container->listCount(), 1) : 1;
}

bool showsUserSet(const AttributesContainerBase* container)
{
    return container && container->user != 0;
}

} // namespace

void AttrListUserClickListenerSupport::notifyUserClicked() const
{
    // A listener may leave while it is told.
    const std::vector<AttrListUserClickListener*> listeners = *this;
    // The loop runs over the copy, so a listener removed during the round is still called in it
    // and must outlive the round.
    for (AttrListUserClickListener* listener : listeners)
        listener->userClicked();
}

// ------------------------------------------------------------------ scroll form

QV::QGL::Form* BrowserMultilistScrollForm::create() { return new (std::nothrow) BrowserMultilistScrollForm; }

BrowserMultilistScrollForm::BrowserMultilistScrollForm() = default;

// The template storage is opened in open() when the template list is found, and stays open until
// here because ensureLists() rereads it whenever a container needs more lists.
BrowserMultilistScrollForm::~BrowserMultilistScrollForm() { template_.memoryStorage().close(); }

// An index outside the row gives null instead of failing, which lets the column loop over the
// container's list count even when fewer lists have been made.
BrowserAttributesListControl* BrowserMultilistScrollForm::list(int32_t index) const
{
    return index >= 0 && index < listCount() ? lists_[std::size_t(index)] : nullptr;
}

void BrowserMultilistScrollForm::open()
{
    ScrollableForm::open();
    if (built_)
        return;
    // Set before the template list is looked up, so a form without that list is not tried again;
    // lists_ then stays empty and the methods below cope with that.
    built_ = true;
    setVerticalScrollbarPolicy(kNever);
    setHorizontalScrollbarPolicy(kNever);
    setScrollbarButtonStyle(0);
    setScrollbarThickness(12);
    setScrollbarTrackInsets(0, 0, 0, 0);
    setContentInsets(0, 0, 0, 0);
    setMargins(0, 0, 0, 0);
    auto* first = columnControlOfType<BrowserAttributesListControl>(*this, kTemplateListId,
                                                              BrowserAttributesListControl::className());
    if (!first)
        return;
    first->setHeaderHidden(true);
    // List ids run on from kFirstListId in row order; onControlEvent() relies on this to recognise
    // the last list.
    first->setId(kFirstListId);
    // The first list is saved once, before it has been given a query result or container, and
    // further lists are read back from this copy.
    template_.memoryStorage().open(QV::GP::kModeReadWrite, kTemplateCapacity, kTemplateGrowth);
    first->writeResource(template_);
    listWidth_ = first->rect().width();
    leftMargin_ = first->rect().left;
    // The space right of the template list serves as the gap between lists too: with a form 124
    // wide and a list from 4 to 114, the left margin is 4, the list width 110 and the gap 10.
    gap_ = width() - first->rect().right;
    lists_.push_back(first);
    first->addListener(this);
    // Sized to the lists it shows from the start, as every relayout sizes it.
    relayout();
}

void BrowserMultilistScrollForm::setQueryResult(BrowserDBQueryResult* result, bool editMode,
                                                BrowserResultsActions* owner)
{
    // Kept as well as handed out, because ensureLists() sets up lists made later with the same
    // three values.
    result_ = result;
    editMode_ = editMode;
    owner_ = owner;
    for (BrowserAttributesListControl* list : lists_)
        list->setUp(result_, editMode_, owner_);
}

// Used for lists made during a refresh. The column does not set modes again after a refresh, so a
// new tree level would otherwise differ from its neighbours. The cascade flag is merely copied
// here; giveContainer() does the registration.
void BrowserMultilistScrollForm::copyFirstListSettings(BrowserAttributesListControl& list)
{
    const AttributeListQuery& first = lists_.front()->query();
    list.query().setCombineOperator(first.combineOperator());
    list.setSelectMode(first.selectMode());
    list.query().setCascade(first.cascade(), first.cascadeOrder());
}

// Matches the number of lists to the container, growing and shrinking at the right end so that ids
// stay consecutive. Going from 1 list to 3 adds kFirstListId + 1 and kFirstListId + 2. Positions
// are left to placeLists().
void BrowserMultilistScrollForm::ensureLists()
{
    if (lists_.empty())
        return;
    const std::size_t wanted = std::size_t(columnListCount(container_));
    while (lists_.size() < wanted) {
        auto made = std::make_unique<BrowserAttributesListControl>();
        made->setTypeName(BrowserAttributesListControl::className());
        // The write in open() and every earlier read leave the position behind the resource, so
        // each clone starts by rewinding.
        template_.memoryStorage().seek(0, QV::GP::kSeekStart);
        made->readResource(template_);
        made->setHeaderHidden(true);
        // Taken before the list is appended, so the size equals the new list's index.
        made->setId(kFirstListId + int32_t(lists_.size()));
        auto* list = static_cast<BrowserAttributesListControl*>(addControl(std::move(made)));
        list->setUp(result_, editMode_, owner_);
        if (refreshing_)
            copyFirstListSettings(*list);
        list->addListener(this);
        lists_.push_back(list);
    }
    while (lists_.size() > wanted) {
        BrowserAttributesListControl* list = lists_.back();
        // Dropped from lists_ and from the listeners before the control is removed, so no pointer
        // to it stays in the row.
        lists_.pop_back();
        list->removeListener(this);
        removeControl(list->id());
    }
    // Restores the template's width, keeping each left edge.
    for (BrowserAttributesListControl* list : lists_) {
        QV::GP::Rect r = list->rect();
        r.right = r.left + listWidth_;
        list->setRect(r);
    }
}

void BrowserMultilistScrollForm::giveContainer(BrowserAttributesListControl& list, AttributesContainerBase* container)
{
    // The list lets go of its old container first. A container that is not a
    // DefaultAttributeSetContainer casts to null, and the list is then left without one.
    list.disconnect();
    list.setContainer(dynamic_cast<DefaultAttributeSetContainer*>(container));
    // Leaving its container took the list out of the cascade; a list whose
    // flag is on belongs in it.
    if (result_ && list.container() && list.query().cascade()) {
        SetContainers& sets = result_->setContainers();
        if (!sets.isInCascade(&list))
            sets.addCascadeList(&list);
    }
}

// Fits the lists to container_ by its kind; kinds other than set, property and tree change
// nothing. A flat container goes to the first list, and coming from a tree the form also falls
// back to one shown list.
void BrowserMultilistScrollForm::rebuild()
{
    if (!container_ || lists_.empty())
        return;
    const int32_t kind = container_->kind;
    if (kind == kSetContainerKind || kind == kPropertyContainerKind) {
        ensureLists();
        if (treeMode_) {
            treeMode_ = false;
            shownLists_ = 1;
            relayout();
        }
        giveContainer(*lists_.front(), container_);
    } else if (kind == kTreeContainerKind) {
        ensureLists();
        treeMode_ = true;
        if (auto* tree = dynamic_cast<AttributesTreesContainer*>(container_)) {
            const auto& levels = tree->allValues();
            // Level i goes to list i. The loop stops at the shorter of the two, since the number
            // of levels and the list count come from separate calls.
            for (std::size_t i = 0; i < levels.size() && i < lists_.size(); ++i)
                giveContainer(*lists_[i], levels[i]);
        }
        layout();
    }
}

// Keeps the query flag and the registration in SetContainers in step for all lists. Without a
// query result the flags alone change, and giveContainer() registers a flagged list later.
void BrowserMultilistScrollForm::setCascade(bool on, int32_t order)
{
    for (BrowserAttributesListControl* list : lists_) {
        AttributeListQuery& query = list->query();
        // Read before setCascade() overwrites them, as the comparison below decides whether the
        // registration has to change.
        const bool wasOn = query.cascade();
        const int32_t oldOrder = query.cascadeOrder();
        query.setCascade(on, order);
        if (!result_)
            continue;
        SetContainers& sets = result_->setContainers();
        if (wasOn != on) {
            if (on)
                sets.addCascadeList(list);
            else
                sets.removeCascadeList(list);
        } else if (on && oldOrder != order) {
            // The list is registered already, but under the old order; taking it out and adding it
            // again makes the cascade see the new one.
            sets.removeCascadeList(list);
            sets.addCascadeList(list);
        }
    }
}

void BrowserMultilistScrollForm::connectLists()
{
    for (BrowserAttributesListControl* list : lists_)
        list->connect();
}

void BrowserMultilistScrollForm::disconnectLists()
{
    for (BrowserAttributesListControl* list : lists_)
        list->disconnect();
    container_ = nullptr;
    // After a tree the form may still be several lists wide; without a container it shrinks back
    // to one.
    if (treeMode_) {
        treeMode_ = false;
        shownLists_ = 1;
        relayout();
    }
}

void BrowserMultilistScrollForm::setShownLists(int32_t count)
{
    if (count == shownLists_)
        return;
    // Stored as given: relayout() ignores a count below 1 or above the number of lists, so the
    // width then stays as it was.
    shownLists_ = count;
    relayout();
}

// Sets the lists side by side from the left margin, keeping their widths and vertical edges. With
// margin 4, width 110 and gap 10 they lie at 4 to 114, 124 to 234 and so on.
void BrowserMultilistScrollForm::placeLists()
{
    int32_t x = leftMargin_;
    for (BrowserAttributesListControl* list : lists_) {
        QV::GP::Rect r = list->rect();
        const int32_t width = r.width();
        r.left = x;
        r.right = x + width;
        list->setRect(r);
        x = r.right + gap_;
    }
}

// Makes the form end at the right edge of the last shown list, without a trailing gap: two lists
// placed at 4 to 114 and 124 to 234 give a width of 234. Later lists lie beyond that edge.
void BrowserMultilistScrollForm::relayout()
{
    placeLists();
    const int32_t shown = shownLists_;
    if (shown <= 0 || shown > listCount())
        return;
    const int32_t right = lists_[std::size_t(shown - 1)]->rect().right;
    // With the width already right there is no resize to make, so the layout is run directly to
    // bring list heights and scrolling up to date.
    if (right == width())
        layout();
    else
        setSize(right, height());
}

// The size arguments are ignored on purpose of the row: its lists keep their widths when the form
// is resized, and layout() adjusts their heights.
void BrowserMultilistScrollForm::anchorChildren(int32_t, int32_t, int32_t, int32_t) { placeLists(); }

void BrowserMultilistScrollForm::layout()
{
    ScrollableForm::layout();
    for (BrowserAttributesListControl* list : lists_) {
        QV::GP::Rect r = list->rect();
        r.bottom = r.top + height();
        // Unchanged rectangles are not set again, which spares the lists a needless resize.
        if (r != list->rect())
            list->setRect(r);
    }
}

// Counts all lists, including those past the form's edge, plus one gap; that surplus over the
// width is what can be scrolled. The height of 0 asks for no vertical extent.
QV::QGL::PanePoint BrowserMultilistScrollForm::contentExtent() const
{
    return {lists_.empty() ? 0 : lists_.back()->rect().right + gap_, 0};
}

bool BrowserMultilistScrollForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    // This is the id of the rightmost list, kFirstListId + 2 for three lists. Clicks in earlier
    // tree levels are not passed on, and returning false leaves the event unconsumed for others.
    if (code == QV::QGL::kCellPressedEvent && controlId == kFirstListId - 1 + listCount())
        notifyUserClicked();
    return false;
}

// ------------------------------------------------------------------ column

QV::QGL::Form* BrowserMultilistForm::create() { return new (std::nothrow) BrowserMultilistForm; }

BrowserMultilistForm::BrowserMultilistForm() = default;

BrowserMultilistForm::~BrowserMultilistForm()
{
    // The container's broadcaster and the scroll form both hold this column as a listener, so both
    // registrations are withdrawn before it goes.
    leaveBroadcast();
    if (scrollForm_)
        scrollForm_->removeClickListener(this);
}

void BrowserMultilistForm::open()
{
    Form::open();
    if (built_)
        return;
    built_ = true;
    listHost_ = columnControlOfType<QV::QGL::SubFormControl>(*this, kListHostId, QV::QGL::SubFormControl::className());
    if (listHost_) {
        // Replaces the low four anchor bits and keeps the rest, so 0x2F becomes 0x21.
        listHost_->setAnchor((listHost_->anchor() & ~0xFu) | 1u);
        scrollForm_ = dynamic_cast<BrowserMultilistScrollForm*>(listHost_->embeddedForm());
        if (scrollForm_) {
            scrollForm_->addClickListener(this);
            // The result may have been set before this form was opened, when there was no scroll
            // form to receive it.
            scrollForm_->setQueryResult(result_, editMode_, actions_);
        }
    }
    header_ = columnControlOfType<QV::QGL::SwitchControl>(*this, kHeaderId, QV::QGL::SwitchControl::className());
    if (header_) {
        header_->addListener(this);
        // headerClick() needs the raw mouse data, including right presses and double clicks as
        // actions of their own, so the switch is kept from toggling or filtering them.
        header_->setMode(QV::QGL::SwitchControl::kModeReportMouse);
        header_->setExtraFrameRun(false);
        header_->setToggles(false);
        header_->setLeftButtonOnly(false);
        header_->setDoubleClickAsPress(false);
        header_->setTextString(std::string());
    }
    // The name editor lies over the header with the same look and rectangle, hidden and disabled
    // until startHeaderEdit() swaps the two.
    auto edit = std::make_unique<TextEditControlAll>();
    edit->setId(kHeaderEditId);
    edit->setTypeName(QV::QGL::TextEditControl::className());
    if (header_) {
        edit->copyLook(header_->panel());
        edit->setRect(header_->rect());
    }
    edit->setVisible(false);
    edit->setEnabled(false);
    headerEdit_ = static_cast<TextEditControlAll*>(addControl(std::move(edit)));
    headerEdit_->addListener(this);
    if (listHost_) {
        // Measured while the form still has its resource size; resizeToLists() adds these margins
        // to the scroll form's width from then on.
        leftMargin_ = listHost_->rect().left;
        rightMargin_ = width() - listHost_->rect().right;
    }
}

void BrowserMultilistForm::setQueryResult(BrowserDBQueryResult* result, bool editMode, BrowserResultsActions* actions)
{
    result_ = result;
    editMode_ = editMode;
    actions_ = actions;
    if (scrollForm_)
        scrollForm_->setQueryResult(result_, editMode_, actions_);
}

int32_t BrowserMultilistForm::usedListCount() const { return columnListCount(container_); }

int32_t BrowserMultilistForm::shownLists() const { return scrollForm_ ? scrollForm_->shownLists() : 1; }

void BrowserMultilistForm::setHeaderText(const std::string& text)
{
    if (header_)
        header_->setTextString(text);
}

// Must run while container_ still points to the container subscribed to. Clearing the flag makes a
// second call harmless.
void BrowserMultilistForm::leaveBroadcast()
{
    if (container_ && subscribed_)
        container_->broadcaster().removeListener(this);
    subscribed_ = false;
}

// Switches the column from the menu. Unlike setContainer() alone, it opens a tree to its full list
// count, and it offers the name editor when no container results.
void BrowserMultilistForm::showContainer(int32_t containerId)
{
    if (!result_)
        return;
    {
        // The hold spans the switch and ends with the block, before the sets are refreshed and the
        // query is rebuilt.
        BrowserDBQueryResult::Hold hold(*result_);
        setContainer(containerId);
        if (container_)
            setShownLists(container_->listCount());
        else
            startHeaderEdit();
    }
    result_->setContainers().refresh();
    result_->rebuildQuery(true);
}

void BrowserMultilistForm::joinCascade()
{
    // The cascade narrows a search to the values the results carry; a list
    // that edits the items offers every value of its set, including one
    // just typed that no item carries yet.
    if (!scrollForm_ || !result_ || editMode_)
        return;
    SetContainers& sets = result_->setContainers();
    for (BrowserAttributesListControl* list : scrollForm_->lists()) {
        AttributeListQuery& query = list->query();
        const bool inCascade = sets.isInCascade(list);
        if (inCascade && query.cascadeOrder() == slotId_)
            continue;
        // Taken out before the order changes, then added under this column's slot. Lists already
        // registered with that order are skipped above, so repeated calls do not register them
        // twice.
        if (inCascade)
            sets.removeCascadeList(list);
        query.setCascade(true, slotId_);
        sets.addCascadeList(list);
    }
}

// An id of 0 looks nothing up and leaves container_ as it is, which is why changed() clears the
// pointer before calling this. An unknown id, or no query result, gives a column without a
// container and an empty header.
void BrowserMultilistForm::setContainer(int32_t containerId)
{
    leaveBroadcast();
    if (containerId != 0)
        container_ = result_ ? result_->setContainers().findContainer(containerId) : nullptr;
    if (container_) {
        container_->broadcaster().addListener(this, false);
        subscribed_ = true;
        setHeaderText(containerDisplayName(container_));
    } else {
        setHeaderText(std::string());
    }
    if (scrollForm_) {
        AttributesContainerBase* shown = scrollForm_->container();
        if (!container_) {
            // Also clears the scroll form's own container pointer, which would otherwise outlast
            // the column's.
            scrollForm_->disconnectLists();
        } else if (editMode_ || !shown || shown->identity() != container_->identity()) {
            // The lists are rebuilt for a different identity, and in edit mode even for the same
            // one. Otherwise the pointer alone is updated and the lists stay connected as they
            // are.
            scrollForm_->setContainer(container_);
            scrollForm_->rebuild();
        } else {
            scrollForm_->setContainer(container_);
        }
    }
    if (container_) {
        setShownLists(container_->defaultListCount());
        const QV::DB::AttributeSetDefinition* definition = container_->definition();
        // A container without a definition selects singly. Exclusive selection matters when
        // editing items, so a searching column turns it into single selection as well.
        int32_t selectMode = definition ? definition->selection : AttributeListQuery::kSingleSelect;
        if (!editMode_ && selectMode == QV::DB::kSelectExclusive)
            selectMode = AttributeListQuery::kSingleSelect;
        setSelectMode(selectMode);
        setCombineOperator(definition && definition->query == QV::DB::kQueryAnd ? AttributeListQuery::kAnd
                                                                                : AttributeListQuery::kOr);
        joinCascade();
    }
    resizeToLists();
    if (scrollForm_)
        scrollForm_->invalidate();
    anchorChildren(width(), height(), width(), height());
}

void BrowserMultilistForm::setShownLists(int32_t count)
{
    // Cut to what the container offers: asking for 5 of a three-level tree shows 3, and a column
    // without a container shows 1.
    count = std::min(count, columnListCount(container_));
    if (scrollForm_ && count != scrollForm_->shownLists())
        scrollForm_->setShownLists(count);
    resizeToLists();
}

// Passes a new scroll form width outwards: with 234 inside and margins of 3 and 3 the column
// becomes 240 wide, then its host control, then the owner's row of columns.
void BrowserMultilistForm::resizeToLists()
{
    if (!scrollForm_ || resizeDepth > 0)
        return;
    // Resizing the form, its host or the row can lead back here; while the depth is above 0 such a
    // call returns at once, which stops the recursion.
    ++resizeDepth;
    const int32_t columnWidth = scrollForm_->width() + leftMargin_ + rightMargin_;
    if (columnWidth != width())
        setSize(columnWidth, height());
    if (hostControl) {
        QV::GP::Rect r = hostControl->rect();
        r.right = r.left + width();
        r.bottom = r.top + height();
        if (r != hostControl->rect())
            hostControl->setRect(r);
    }
    if (owner_)
        owner_->layoutColumns();
    --resizeDepth;
}

// Runs over the lists the container calls for, at least one, and skips any that do not exist.
template <class Change> void BrowserMultilistForm::forUsedLists(Change change)
{
    if (!scrollForm_)
        return;
    const int32_t count = usedListCount();
    for (int32_t i = 0; i < count; ++i)
        if (BrowserAttributesListControl* list = scrollForm_->list(i))
            change(*list);
}

void BrowserMultilistForm::setCombineOperator(int32_t op)
{
    forUsedLists([op](BrowserAttributesListControl& list) { list.query().setCombineOperator(op); });
}

void BrowserMultilistForm::setSelectMode(int32_t mode)
{
    forUsedLists([mode](BrowserAttributesListControl& list) { list.setSelectMode(mode); });
}

// Returns whether the value is known, not whether something changed: toggling the cascade without
// a list still gives true.
bool BrowserMultilistForm::applyMenuChoice(int32_t value, int32_t containerId)
{
    switch (value) {
    case kShowContainer:
        showContainer(containerId);
        return true;
    case kOrMode:
        setCombineOperator(AttributeListQuery::kOr);
        return true;
    case kAndMode:
        setCombineOperator(AttributeListQuery::kAnd);
        return true;
    case kToggleCascade:
        // The first list's flag decides for the whole row, so lists that had drifted apart end up
        // with the same state.
        if (scrollForm_ && scrollForm_->list(0))
            scrollForm_->setCascade(!scrollForm_->list(0)->query().cascade(), slotId_);
        return true;
    case kSingleSelect:
        setSelectMode(AttributeListQuery::kSingleSelect);
        return true;
    case kMultiSelect:
        setSelectMode(AttributeListQuery::kMultiSelect);
        return true;
    default:
        return false;
    }
}

void BrowserMultilistForm::reconnect()
{
    if (scrollForm_)
        scrollForm_->connectLists();
    if (container_) {
        // The flag keeps the column from being added to the same broadcaster twice.
        if (!subscribed_) {
            subscribed_ = true;
            container_->broadcaster().addListener(this, true);
        }
    } else {
        setHeaderText(std::string());
        if (scrollForm_ && scrollForm_->shownLists() > 1)
            resizeToLists();
    }
}

void BrowserMultilistForm::disconnect()
{
    if (scrollForm_)
        scrollForm_->disconnectLists();
    // A container that was subscribed to is forgotten along with its subscription;
    // leaveBroadcast() needs the pointer, so it comes first.
    if (subscribed_) {
        leaveBroadcast();
        container_ = nullptr;
    }
}

bool BrowserMultilistForm::readTicks(QV::GP::Stream& stream)
{
    QV::GP::IStorage* storage = stream.storage();
    const uint32_t format = stream.readUInt32();
    const uint32_t stored = stream.readUInt32();
    const int32_t count = usedListCount();
    // More blocks than needed are accepted and the surplus is left unread; fewer are refused. The
    // size test rejects an impossible count before any block is read: 1000 blocks need at least
    // 8000 bytes. Its 64-bit product cannot overflow.
    if (!storage || !storage->canTransfer() || format != kColumnTicksFormat || stored < uint32_t(count)
        || uint64_t(stored) * kSmallestTickBlock > bytesLeft(stream))
        return false;
    // The stream was written by another column: every block the lists take
    // must read whole before any list ticks a row.
    const int64_t blocks = storage->position();
    std::vector<std::string> captions;
    for (int32_t i = 0; i < count; ++i)
        if (!readTickBlock(stream, captions))
            return false;
    // Back to the first block, now for the pass that really sets ticks.
    storage->seek(blocks, QV::GP::kSeekStart);
    for (int32_t i = 0; i < count; ++i) {
        if (BrowserAttributesListControl* list = scrollForm_ ? scrollForm_->list(i) : nullptr)
            list->readTicks(stream);
        else
            readTickBlock(stream, captions);
    }
    return storage->canTransfer();
}

// Writes what readTicks() expects: format, count, then one block per used list. A missing list
// gets an empty block, so the count stays true.
void BrowserMultilistForm::writeTicks(QV::GP::Stream& stream) const
{
    const int32_t count = usedListCount();
    stream.writeUInt32(kColumnTicksFormat);
    stream.writeUInt32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (BrowserAttributesListControl* list = scrollForm_ ? scrollForm_->list(i) : nullptr)
            list->writeTicks(stream);
        else
            writeTickBlock(stream, {});
    }
}

void BrowserMultilistForm::describe(Record& out) const
{
    out.marker = -1;
    out.shownLists = shownLists();
    out.containerId = container_ ? container_->id() : 0;
}

void BrowserMultilistForm::apply(const Record& record)
{
    // Comes first because it resets the shown lists to the container's default. A recorded count
    // above 1 then replaces that, within the container's limit; 1 or less keeps the default.
    setContainer(record.containerId);
    if (record.shownLists > 1)
        setShownLists(record.shownLists);
}

void BrowserMultilistForm::changed(Broadcast* broadcaster)
{
    if (broadcaster) {
        setHeaderText(containerDisplayName(container_));
        if (scrollForm_ && scrollForm_->container()) {
            // While this is set, lists added for new tree levels copy the first list's modes and
            // cascade.
            scrollForm_->setRefreshing(true);
            scrollForm_->rebuild();
            scrollForm_->setRefreshing(false);
        }
        return;
    }
    // The container is going away: it may not be used any more.
    if (scrollForm_)
        scrollForm_->disconnectLists();
    // The pointer is kept aside because container_ has to be null before setContainer(0), which
    // would otherwise show the same container again. With subscribed_ cleared, leaveBroadcast()
    // there does nothing.
    AttributesContainerBase* gone = container_;
    container_ = nullptr;
    if (gone && subscribed_)
        gone->broadcaster().removeListener(this);
    subscribed_ = false;
    setContainer(0);
}

// Brings the column to the right of this one into view after a click in the last list. Of three
// columns, a click in column 1 scrolls to column 2; the loop leaves out the last column, as
// nothing follows it.
void BrowserMultilistForm::userClicked()
{
    if (!owner_)
        return;
    const int32_t count = owner_->columnCount();
    for (int32_t i = 0; i + 1 < count; ++i) {
        const BrowserMultilistForm* column = owner_->columnForm(i);
        if (column && column->slotId() == slotId_) {
            if (QV::QGL::SubFormControl* next = owner_->columnControl(i + 1))
                owner_->scrollToColumn(*next);
            return;
        }
    }
}

// ------------------------------------------------------------------ events

bool BrowserMultilistForm::handleEvent(int32_t code, intptr_t data)
{
    // data carries a HintRequest address. A folder answers with an empty text, so the request
    // counts as handled without a hint; others answer with a text key for user or built-in sets.
    if (code == QV::QGL::kHintRequestEvent && data && container_) {
        auto& request = *reinterpret_cast<QV::QGL::HintRequest*>(data);
        request.answered = true;
        if (container_->kind == kFolderKind)
            request.text.clear();
        else
            request.text = showsUserSet(container_) ? "BROWSER_LIST_USER_ATTRIBUTES" : "BROWSER_LIST_ATTRIBUTES";
        return true;
    }
    // Remembers which event is being dispatched, so onControlEvent() can tell what a header
    // notification's data points to. The outer code is put back afterwards because events can
    // nest.
    const int32_t outer = routing_;
    routing_ = code;
    const bool handled = Form::handleEvent(code, data);
    routing_ = outer;
    return handled;
}

bool BrowserMultilistForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The data is read as mouse data on the strength of routing_: a value change raised by another
    // kind of event must not be cast this way.
    if (controlId == kHeaderId && code == QV::QGL::kValueChangedEvent && data
        && routing_ == QV::UIA::kMouseButtonEvent)
        return headerClick(*reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data));
    if (controlId == kHeaderEditId) {
        if (code == QV::QGL::kValueChangedEvent && data) {
            headerEdited(*reinterpret_cast<const QV::QGL::TextEditResult*>(data));
            return true;
        }
        // Undoes the swap made by startHeaderEdit(), whether or not the typed name was taken.
        if (code == QV::QGL::kEditEndEvent && headerEdit_) {
            headerEdit_->setEnabled(false);
            headerEdit_->setVisible(false);
            if (header_) {
                header_->setVisible(true);
                header_->setEnabled(true);
            }
            return true;
        }
    }
    return false;
}

// Order decides here: the right button opens the menu in either mode, edit mode then claims Ctrl
// with the left button, and a double click is left for naming. A true result means the click was
// consumed.
bool BrowserMultilistForm::headerClick(const QV::UIA::MouseButtonEventData& mouse)
{
    const bool press = mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick;
    if (mouse.button == QV::UIA::MouseButton::Right && press) {
        if (owner_ && header_) {
            int32_t x = header_->rect().left;
            int32_t y = header_->rect().top;
            // The header's corner is converted from form to window coordinates, which the popup
            // request is given.
            toWindow(x, y);
            owner_->requestPopup(this, x, y);
        }
        return true;
    }
    if (editMode_) {
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        if (press && (mouse.modifiers & kHeaderModifierBits) == KeyCode::ModCtrl) {
            if (container_ && container_->kind == kPropertyContainerKind)
                toggleAllValues();
            // Consumed for other container kinds too, so Ctrl with a double click does not start
            // the name editor in edit mode.
            return true;
        }
    }
    // Naming applies to an empty column, which gets a new user set, or to a user set, which is
    // renamed.
    if (mouse.button == QV::UIA::MouseButton::Left && mouse.action == QV::UIA::kMouseDoubleClick
        && (!container_ || showsUserSet(container_))) {
        startHeaderEdit();
        return true;
    }
    return false;
}

// Switches a property column between all values of the property and those carried by the selected
// items. Nothing is flipped unless there is both a property container and a query result.
void BrowserMultilistForm::toggleAllValues()
{
    auto* property = dynamic_cast<PropertyVariantContainer*>(container_);
    if (!property || !result_)
        return;
    ItemSelectionManager& selection = result_->selectionManager();
    allValues_ = !allValues_;
    if (allValues_) {
        property->loadValues();
    } else {
        // The qualified name runs the base class's recount, not one that ItemSelectionManager may
        // define itself, so the counts are fresh before they are read.
        selection.ItemAttributesMap::recount();
        const auto& keys = selection.keyPropertyCounts();
        const auto found = keys.find(property->keyId());
        // A property absent from the counts leaves the container's value set unchanged; the
        // listeners are still told.
        if (found != keys.end()) {
            std::set<int32_t> ids;
            for (const auto& [entry, count] : found->second)
                ids.insert(entry);
            property->setValueSet(ids);
        }
    }
    property->broadcaster().broadcast();
    selection.notifyListeners();
}

void BrowserMultilistForm::startHeaderEdit()
{
    if (!header_ || !headerEdit_)
        return;
    header_->setVisible(false);
    header_->setEnabled(false);
    headerEdit_->setEnabled(true);
    headerEdit_->setVisible(true);
    // Copied at every start, since the header may have changed size since open(). The field begins
    // empty, not with the current name.
    headerEdit_->setRect(header_->rect());
    headerEdit_->setTextString(std::string());
    headerEdit_->beginEditAt(header_->rect().left, header_->rect().top);
}

void BrowserMultilistForm::headerEdited(const QV::QGL::TextEditResult& result)
{
    // The key bits are separated from the modifiers first, so Esc cancels with a modifier held
    // too. Empty text likewise changes nothing.
    if (result.key && (result.key->key & KeyCode::KeyMask) == KeyCode::Esc)
        return;
    if (result.text.empty() || !result_)
        return;
    SetContainers& sets = result_->setContainers();
    bool done = false;
    // A user set is renamed, an empty column gets a new set and shows it. A built-in set matches
    // neither branch, so it ends in the message below.
    if (showsUserSet(container_)) {
        done = sets.renameUserSet(container_, result.text);
    } else if (!container_) {
        if (AttributeSetContainer* made = sets.createUserSet(kSetContainerKind, result.text)) {
            setContainer(made->id());
            done = true;
        }
    }
    if (!done)
        QV::GP::showMessageBox("Can't rename to " + result.text + ".", QV::GP::MessageBoxButtons::ok,
                               QV::GP::MessageBoxResult::ok, QV::GP::MessageBoxIcon::none, nullptr);
}

// ------------------------------------------------------------------ layouts

void storeColumnLayout(SearchLayout& layout, const std::vector<BrowserMultilistForm*>& columns, bool saving)
{
    std::size_t at = 0;
    for (BrowserMultilistForm* column : columns) {
        const AttributesContainerBase* container = column->container();
        while (at < layout.size() && !layout[at]->used)
            ++at;
        ColumnSetting* setting = nullptr;
        if (at < layout.size()) {
            setting = layout[at++].get();
            if (container)
                setting->identity = container->identity();
            else
                setting->reset();
        } else {
            layout.push_back(container ? std::make_unique<ColumnSetting>(container->identity())
                                       : std::make_unique<ColumnSetting>());
            setting = layout.back().get();
            at = layout.size();
        }
        setting->containerId = container ? container->id() : 0;
        setting->shownLevels = uint32_t(std::max(column->shownLists(), 0));
        if (const BrowserAttributesListControl* first = column->scrollForm() ? column->scrollForm()->list(0) : nullptr) {
            const AttributeListQuery& query = first->query();
            setting->combineOperator = query.combineOperator();
            setting->cascade = query.cascade() ? 1 : 0;
            setting->selectMode = query.selectMode();
        }
        // Ticks are stored when the layout is not being saved and the entry names a container.
        // Rewinding first makes the new ticks start where a reader begins.
        if (!saving && !setting->identity.name.empty()) {
            setting->ticks().memoryStorage().seek(0, QV::GP::kSeekStart);
            column->writeTicks(setting->ticks());
        }
    }
    // Used entries beyond the last column are left over from a wider layout and are removed;
    // unused ones stay. After an erase the index stands still, because the next entry has moved
    // into its place.
    for (std::size_t i = at; i < layout.size();) {
        if (layout[i]->used)
            layout.erase(layout.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

} // namespace BRWS
