/*
 * Fills a class list and a set list for the attributes of the selected items and ties the chosen
 * set to an editing column beside them. A choice runs through selectClass(), which refills the set
 * list, to selectSetRow(), which picks a set, shows its container and joins the selection manager.
 * Rows keep a container's identity and look it up in the registry when it is needed. A selection
 * change only renews ticks, while a change of the shown container runs the whole choice again. The
 * counter busy_, raised around the form's own changes, keeps these from starting another round.
 */
#include "ui/browser/browser_attribute_class_form.h"

#include "ui/browser/browser_classes.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/set_containers.h"

#include "database/database.h"

#include "ui/toolkit/switch_control.h"
#include "ui/window/picture.h"

#include <algorithm>
#include <mutex>

namespace BRWS {

namespace {

using ClassList = BrowserAttributeClassList;

// The tick of a walk over a set's values: 1 at the first value every
// selected item carries, else 2 when some value is carried at all, else 0.
// `countOf` answers 0 for a value without a count.
template <class Values, class CountOf>
int32_t selectionTickOf(const Values& values, int32_t itemCount, CountOf&& countOf)
{
    // With 5 items selected and counts of 0, 3 and 5, the walk skips the first, notes kSome at 3
    // and returns kAll at 5. Counts of 3 and 4 alone end at kSome.
    int32_t tick = ClassList::kNone;
    for (const auto& value : values) {
        const int32_t count = countOf(value);
        // Dropping 0 before the comparison also keeps an empty selection at kNone: itemCount is
        // then 0, and a count of 0 would equal it and give kAll.
        if (count <= 0)
            continue;
        if (count == itemCount)
            return ClassList::kAll;
        tick = ClassList::kSome;
    }
    return tick;
}

int32_t textValuesTick(const std::vector<QV::DB::Attribute>& values, const ItemSelectionManager& selection)
{
    const ItemAttributesMap::AttributeCounts& counts = selection.attributeCounts();
    return selectionTickOf(values, selection.itemCount(), [&](const QV::DB::Attribute& value) {
        const auto found = counts.find(value.text);
        return found == counts.end() ? 0 : found->second;
    });
}

int32_t treeTick(const AttributesTreesContainer& tree, const ItemSelectionManager& selection)
{
    // One level with kAll settles the tree at once. kSome is only noted, since a later level may
    // still give kAll: level ticks of 0, 2, 1 end at 1, and 0, 2, 0 end at 2.
    bool some = false;
    for (const AttributesTreeSubAttributesContainer* level : tree.shownValues()) {
        if (!level)
            continue;
        const int32_t tick = textValuesTick(level->shownValues(), selection);
        if (tick == ClassList::kAll)
            return ClassList::kAll;
        some = some || tick == ClassList::kSome;
    }
    return some ? ClassList::kSome : ClassList::kNone;
}

int32_t propertyTick(const PropertyVariantContainer& property, const ItemSelectionManager& selection)
{
    // The selection counts properties by database key and then by entry, so the name is turned
    // into its key first and each shown value is looked up by its entry.
    const int32_t key = QV::DB::Database::instance().keyForPath(property.name);
    const auto found = selection.keyPropertyCounts().find(key);
    if (found == selection.keyPropertyCounts().end())
        return ClassList::kNone;
    const std::map<int32_t, int32_t>& counts = found->second;
    return selectionTickOf(property.shownValues(), selection.itemCount(), [&](const QV::DB::Property& value) {
        const auto count = counts.find(value.entry);
        return count == counts.end() ? 0 : count->second;
    });
}

bool editable(const AttributesContainerBase& container)
{
    // A tree definition decides alone when the container has one; the set definition is asked only
    // without it. A container with neither is not editable, so fill() leaves it out.
    if (const QV::DB::AttributeTreeDefinition* tree = container.treeDefinition())
        return tree->allowEdit;
    const QV::DB::AttributeSetDefinition* set = container.definition();
    return set && set->allowEdit;
}

} // namespace

// ------------------------------------------------------------------ rows

void BrowserAttributeClassList::Item::attachRow(QV::QGL::Form& container, const std::string& caption)
{
    attach(container, caption, kRowForm, kCaptionId, kTickId);
}

// The lock spans both look-ups, so that the id found for the identity still belongs to the same
// container when that is fetched. No context or an id of 0 gives null, which callers have to
// expect because a row can outlast its container.
AttributesContainerBase* BrowserAttributeClassList::ContainerItem::findContainer() const
{
    if (!context)
        return nullptr;
    SetContainers& registry = context->setContainers();
    std::lock_guard<std::recursive_mutex> hold(registry.lock());
    const int32_t id = registry.findId(identity);
    return id ? registry.findContainer(id) : nullptr;
}

// ------------------------------------------------------------------ the list

QV::QGL::Control* BrowserAttributeClassList::create() { return new (std::nothrow) BrowserAttributeClassList(); }

BrowserAttributeClassList::BrowserAttributeClassList() : rowsForm_(std::make_unique<QV::QGL::Form>())
{
    setColumnCount(1);
    setCellKind(0, kTextCell);
    setSelectButtons(1);
    setPaintsRowsBelowLast(true);
}

BrowserAttributeClassList::~BrowserAttributeClassList() { clearItems(); }

// The same context again keeps rows and selection. For another one the rows must go, since
// container rows hold a pointer to the old context and would search its registry. The list then
// stays empty until the next fill().
void BrowserAttributeClassList::setBrowserContext(BrowserDBQueryResult* context)
{
    if (context == context_)
        return;
    context_ = context;
    clearItems();
    repaint();
}

// selected_ is a row index and means nothing once the rows are gone. kind_ stays, so fillKind()
// still tells the last kind while the list is empty.
void BrowserAttributeClassList::clearItems()
{
    items_.clear();
    selected_ = -1;
}

BrowserAttributeClassList::Item* BrowserAttributeClassList::itemAt(int32_t row) const
{
    return row >= 0 && row < int32_t(items_.size()) ? items_[std::size_t(row)].get() : nullptr;
}

void BrowserAttributeClassList::addCaptionRow(const std::string& caption)
{
    // Ids follow the position from 126 on, so the third row gets 128. They stay unique because
    // rows are only appended and leave all together in clearItems().
    auto item = std::make_unique<Item>(kFirstRowId + int32_t(items_.size()));
    item->attachRow(*rowsForm_, caption);
    items_.push_back(std::move(item));
}

void BrowserAttributeClassList::addContainerRow(const AttributesContainerBase& container)
{
    auto item = std::make_unique<ContainerItem>(kFirstRowId + int32_t(items_.size()), context_, container.identity());
    item->attachRow(*rowsForm_, containerDisplayName(&container));
    items_.push_back(std::move(item));
}

// Rows are built anew, so the selection and ticks of the former ones are lost: the caller has to
// choose a row again, and updateTicks() sets the ticks. An unknown kind leaves the list empty but
// is still stored.
void BrowserAttributeClassList::fill(int32_t kind)
{
    clearItems();
    switch (kind) {
    case kStandardOnly:
        addCaptionRow("Standard");
        break;
    case kInfoAndStandard:
        addCaptionRow("Info");
        addCaptionRow("Standard");
        break;
    case kEditableSets:
        if (context_) {
            SetContainers& registry = context_->setContainers();
            // Held over the whole walk, so that the registry stays the same from reading the ids
            // to building the rows. Within each of the three groups the rows come by ascending id.
            std::lock_guard<std::recursive_mutex> hold(registry.lock());
            // The user's own sets last: their lists are where the user types
            // a new value into the set and deletes one.
            for (const std::set<int32_t>& ids : {registry.treeIds(), registry.idSet(0), registry.idSet(1)})
                for (const int32_t id : ids)
                    if (const AttributesContainerBase* container = registry.findContainer(id))
                        if (editable(*container))
                            addContainerRow(*container);
        }
        break;
    case kInfoProperties:
        if (context_) {
            SetContainers& registry = context_->setContainers();
            std::lock_guard<std::recursive_mutex> hold(registry.lock());
            // The cast gives null both when the registry has no such container and when it is of
            // another type; the list then stays empty.
            if (const auto* info
                = dynamic_cast<const InfoSetContainer*>(registry.findContainer(SetContainersBase::kInfoContainerId)))
                for (const PropertyVariantContainer* property : info->allValues())
                    if (property)
                        addContainerRow(*property);
        }
        break;
    default:
        break;
    }
    kind_ = kind;
    repaint();
}

void BrowserAttributeClassList::updateTicks(const ItemSelectionManager& selection)
{
    for (const auto& item : items_) {
        if (!item->isContainerRow())
            continue;
        const AttributesContainerBase* container = static_cast<const ContainerItem&>(*item).findContainer();
        if (!container)
            continue;
        // Starting from the row's present tick means that a container whose kind does not fit the
        // list, or whose cast fails, leaves the tick as it was instead of clearing it.
        int32_t tick = item->tickState();
        if (kind_ == kEditableSets) {
            if (container->kind == kSetContainerKind) {
                if (const auto* set = dynamic_cast<const AttributeSetContainer*>(container))
                    tick = textValuesTick(set->shownValues(), selection);
            } else if (container->kind == kTreeContainerKind) {
                if (const auto* tree = dynamic_cast<const AttributesTreesContainer*>(container))
                    tick = treeTick(*tree, selection);
            }
        } else if (kind_ == kInfoProperties && container->kind == kPropertyContainerKind) {
            if (const auto* property = dynamic_cast<const PropertyVariantContainer*>(container))
                tick = propertyTick(*property, selection);
        }
        item->applyTickState(tick);
    }
    invalidate();
}

std::string BrowserAttributeClassList::cellText(int32_t row, int32_t) const
{
    const Item* item = itemAt(row);
    return item ? item->text() : std::string();
}

bool BrowserAttributeClassList::isRowSelected(int32_t row) const
{
    const Item* item = itemAt(row);
    return item && item->caption && item->caption->value() != 0;
}

void BrowserAttributeClassList::setRowSelected(int32_t row, bool selected)
{
    Item* item = itemAt(row);
    if (!item || isRowSelected(row) == selected)
        return;
    // Either order of calls ends right: with row 0 selected, turning row 2 on and then row 0 off
    // leaves 2, and so does row 0 off first, passing through -1. The index is noted even for a row
    // that has no switch yet, which lets attach() restore a choice made before the row forms
    // existed.
    if (selected)
        selected_ = row;
    else if (selected_ == row)
        selected_ = -1;
    if (item->caption)
        item->caption->setValue(selected ? 1 : 0);
}

void BrowserAttributeClassList::placeRows()
{
    const int32_t width = rowsForm_->width();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (QV::QGL::Control* control = items_[i]->rowControl) {
            // Rows are stacked in the inner form without gaps: at a row height of 20, row 3 covers
            // 60 to 80. A row without a control is passed over but keeps its place.
            const int32_t top = int32_t(i) * rowHeight();
            placeRowControl(*control, {0, top, width, top + rowHeight()});
        }
}

void BrowserAttributeClassList::repaint()
{
    placeRows();
    rowsRemoved();
    refreshListData();
    invalidate();
}

void BrowserAttributeClassList::layout()
{
    ListControlDefImpl::layout();
    // A layout() entered again while the widths below are being set gets the base class's step
    // only, so the refit cannot nest.
    if (!isAttached() || layoutDepth_ > 0)
        return;
    ++layoutDepth_;
    const QV::GP::Rect client = clientRect();
    // What is left for the one column after two insets and the gap: a client width of 200 with
    // insets of 4 and 4 and a gap of 2 gives 190. Too narrow a client gives 0, while the inner
    // form keeps a width of at least 1.
    const int32_t width
        = std::max(client.width() - contentInsets()[0] - contentInsets()[2] - columnGap(), 0);
    if (width != columnWidth(0)) {
        setColumnWidth(0, width);
        rowsForm_->setSize(std::max(width, 1), std::max(rowsForm_->height(), 1));
        TickedItems rows;
        for (const auto& item : items_)
            rows.push_back(item.get());
        fitRowsToWidth(rows, width);
    }
    --layoutDepth_;
}

void BrowserAttributeClassList::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column,
                                          const QV::GP::Rect& rect)
{
    Item* item = itemAt(row);
    // Without a row control the base class draws the row, in the font and colour that attach()
    // took from a sample row.
    if (!item || !item->rowControl) {
        ListControlDefImpl::paintItem(picture, row, column, rect);
        return;
    }
    drawRowControl(picture, *item->rowControl, rect);
}

void BrowserAttributeClassList::attach(QV::QGL::Form& form)
{
    ListControlDefImpl::attach(form);
    setScrollsSelectionIntoView(true);
    // The resource manager and size variant are set before open(), and the inner form has to be
    // open before a row is attached, or the row gets no row form. The size given here is
    // provisional; layout() below fits the width.
    rowsForm_->setResourceManager(form.resourceManager());
    rowsForm_->setSizeVariant(form.sizeVariant());
    rowsForm_->setSize(std::max(columnWidth(0), 1), 1);
    rowsForm_->open();
    if (const int32_t height = rowFormHeight(form.resourceManager(), kRowForm); height >= 0)
        setRowHeight(height);
    // The list's own text (what it paints for a row without its row form)
    // takes the caption style of a row.
    {
        // Id 125 lies just below the ids of the real rows, so the sample cannot clash with one. It
        // lives only to the end of this block.
        Item sample(kFirstRowId - 1);
        sample.attachRow(*rowsForm_, std::string());
        if (sample.caption) {
            setFont(sample.caption->fontId());
            setTextColour(sample.caption->textColour());
        }
    }
    layout();
    // Rows made while the inner form was closed have no row forms yet.
    if (!items_.empty()) {
        // fill() resets selected_ through clearItems(), so the row is saved first. If the new fill
        // has fewer rows, setRowSelected() finds no item and nothing is selected.
        const int32_t selected = selected_;
        fill(kind_);
        if (selected >= 0)
            setRowSelected(selected, true);
    }
}

void BrowserAttributeClassList::detach()
{
    // The rows go while the inner form is still open. A later attach() therefore finds none to
    // rebuild, and the list stays empty until fill() is called.
    clearItems();
    rowsForm_->close();
    ListControlDefImpl::detach();
}

bool BrowserAttributeClassList::readResource(QV::GP::Stream& stream)
{
    if (!ListControlDefImpl::readResource(stream))
        return false;
    // One column whatever the resource holds: the captions.
    setColumnCount(1);
    setCellKind(0, kTextCell);
    return true;
}

// ------------------------------------------------------------------ the form

QV::QGL::Form* BrowserAttributeClassForm::create() { return new (std::nothrow) BrowserAttributeClassForm; }

// The selection manager is reached through context_, so the query result has to be alive for as
// long as the form is joined to it.
BrowserAttributeClassForm::~BrowserAttributeClassForm() { stopListening(); }

ItemSelectionManager* BrowserAttributeClassForm::selection() const
{
    return context_ ? &context_->selectionManager() : nullptr;
}

void BrowserAttributeClassForm::setBrowserContext(BrowserDBQueryResult* context)
{
    if (context == context_)
        return;
    // Has to come before context_ changes: afterwards selection() would give the new manager, and
    // the old one would keep this form as a listener.
    stopListening();
    context_ = context;
    if (wasOpened())
        for (BrowserAttributeClassList* list : {classList_, setList_})
            if (list)
                list->setBrowserContext(context_);
}

void BrowserAttributeClassForm::open()
{
    Form::open();
    if (!built_) {
        built_ = true;
        findAttributeClassList(*this, kClassListId, classList_);
        findAttributeClassList(*this, kSetListId, setList_);
    }
    for (BrowserAttributeClassList* list : {classList_, setList_}) {
        if (!list)
            continue;
        list->addListener(this);
        list->setSelectionMode(QV::QGL::DETAIL::ListControlDefImpl::kSelectOne);
        if (context_)
            list->setBrowserContext(context_);
    }
}

void BrowserAttributeClassForm::close()
{
    if (wasOpened())
        stopListening();
    Form::close();
}

// Each step needs the one before it: the class list must have rows before selectClass(0) can pick
// one, and that call fills the set list from which selectSetRow(0) takes its set.
void BrowserAttributeClassForm::reset(int32_t classKind)
{
    for (BrowserAttributeClassList* list : {classList_, setList_})
        if (list)
            list->clearItems();
    if (classList_)
        classList_->fill(classKind);
    classRow_ = 0;
    setRow_ = 0;
    selectClass(0);
    selectSetRow(0);
}

void BrowserAttributeClassForm::resetForSeveralItems() { reset(BrowserAttributeClassList::kInfoAndStandard); }

void BrowserAttributeClassForm::resetForOneItem() { reset(BrowserAttributeClassList::kStandardOnly); }

void BrowserAttributeClassForm::selectClass(int32_t row)
{
    if (row < 0)
        row = 0;
    if (!classList_ || !setList_)
        return;
    // While this is raised, onControlEvent() ignores row events, which would otherwise lead back
    // into selectClass(). It is a counter and not a flag because this method also runs inside
    // changed(), which has raised it already.
    ++busy_;
    classList_->clearSelection(false);
    classList_->selectRow(row, false);
    setList_->setVisible(true);
    setList_->setEnabled(true);
    const int32_t classKind = classList_->fillKind();
    // Fill kind and row together tell the class: row 0 is "Standard" in a list of one but "Info"
    // in a list of two. A row that fits no case leaves the set list's rows as they are.
    if (classKind == BrowserAttributeClassList::kStandardOnly && row == 0)
        setList_->fill(BrowserAttributeClassList::kEditableSets);
    else if (classKind == BrowserAttributeClassList::kInfoAndStandard && row == 0)
        setList_->fill(BrowserAttributeClassList::kInfoProperties);
    else if (classKind == BrowserAttributeClassList::kInfoAndStandard && row == 1)
        setList_->fill(BrowserAttributeClassList::kEditableSets);
    --busy_;
}

void BrowserAttributeClassForm::selectSetRow(int32_t row)
{
    ++busy_;
    // Leaving everything first means that the shown container and the selection are not joined
    // twice when rows are chosen repeatedly. The selection is joined again below even when no set
    // list is attached.
    stopListening();
    if (setList_ && setList_->isAttached()) {
        const int32_t kind = setList_->fillKind();
        if (kind == BrowserAttributeClassList::kEditableSets) {
            setList_->clearSelection(false);
            setList_->selectRow(row, false);
            showContainer(setList_->itemAt(row));
        } else if (kind == BrowserAttributeClassList::kInfoProperties && row != -1) {
            setList_->clearSelection(false);
            setList_->selectRow(row, false);
            showContainer(setList_->itemAt(row));
        }
    }
    if (ItemSelectionManager* s = selection(); s && !selectionJoined_) {
        selectionJoined_ = true;
        s->addListener(this);
    }
    --busy_;
}

void BrowserAttributeClassForm::leaveShownBroadcast()
{
    if (shownBroadcast_)
        shownBroadcast_->removeListener(this);
    shownBroadcast_ = nullptr;
    // An echo still expected from the broadcaster just left has to be forgotten, or the mark would
    // swallow a real change after a later join.
    echoFrom_ = nullptr;
}

void BrowserAttributeClassForm::showContainer(BrowserAttributeClassList::Item* item)
{
    if (item && item->isContainerRow()) {
        // The former broadcaster is left before shown_ is replaced, so the form listens to one
        // container at a time. A row whose container is gone ends with nothing shown and the
        // column removed.
        leaveShownBroadcast();
        shown_ = static_cast<BrowserAttributeClassList::ContainerItem*>(item)->findContainer();
        if (shown_) {
            if (editor_)
                editor_->showContainer(shown_->id());
            shownBroadcast_ = &shown_->broadcaster();
            shownBroadcast_->addListener(this, false);
            // Joined again by the broadcaster that is telling us now: its
            // walk reaches the new entry too.
            if (shownBroadcast_ == notifyingFrom_)
                echoFrom_ = shownBroadcast_;
        } else if (editor_) {
            editor_->removeColumn(1);
        }
        return;
    }
    if (editor_)
        editor_->removeColumn(1);
    leaveShownBroadcast();
    shown_ = nullptr;
}

void BrowserAttributeClassForm::stopListening()
{
    if (selectionJoined_) {
        selectionJoined_ = false;
        if (ItemSelectionManager* s = selection())
            s->removeListener(this);
    }
    // notifyingFrom_ is left alone here: selectSetRow() comes this way in the middle of changed(),
    // and showContainer() still needs it to see that it joins the calling broadcaster again.
    leaveShownBroadcast();
    shown_ = nullptr;
}

void BrowserAttributeClassForm::refreshSets()
{
    if (!classList_ || !setList_)
        return;
    // Rows and identity are read before selectClass(), whose refill resets the set list's selected
    // row to -1. The identity is a copy because selectSetRow() sets shown_ to null before it
    // chooses anew.
    classRow_ = classList_->selectedItemRow();
    setRow_ = setList_->selectedItemRow();
    const bool wasShown = shown_ != nullptr;
    const AttributesContainerIdentifier shownIdentity = shown_ ? shown_->identity() : AttributesContainerIdentifier();
    selectClass(classRow_);
    if (setList_->fillKind() == BrowserAttributeClassList::kInfoProperties) {
        selectSetRow(setRow_);
    } else if (setList_->fillKind() == BrowserAttributeClassList::kEditableSets) {
        // The set the user edits stays chosen while the list still has it;
        // else the first.
        int32_t row = 0;
        // Comparing identities finds the set even after it has moved: shown at row 2 with a new
        // set added before it, it turns up at row 3. With nothing shown before, the loop does not
        // run and row 0 is taken.
        for (int32_t r = 0; wasShown && r < setList_->rowCount(); ++r) {
            const auto* item = dynamic_cast<const BrowserAttributeClassList::ContainerItem*>(setList_->itemAt(r));
            if (item && item->identity == shownIdentity) {
                row = r;
                break;
            }
        }
        selectSetRow(row);
    }
}

bool BrowserAttributeClassForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kRowSelectedEvent || busy_ > 0)
        return false;
    const auto row = int32_t(data);
    if (classList_ && controlId == classList_->id()) {
        setRow_ = 0;
        selectClass(row);
        selectSetRow(0);
        return true;
    }
    if (setList_ && controlId == setList_->id()) {
        showContainer(setList_->itemAt(row));
        return true;
    }
    return false;
}

void BrowserAttributeClassForm::selectionChanged(ItemSelectionManager& selection)
{
    // The class list holds plain captions, which updateTicks() passes over, so only the set list
    // is brought up to date.
    if (setList_)
        setList_->updateTicks(selection);
}

void BrowserAttributeClassForm::changed(Broadcast* broadcaster)
{
    if (!broadcaster) {
        // The shown container goes: nothing of it may be used any more.
        if (setList_)
            setList_->clearSelection(false);
        leaveShownBroadcast();
        shown_ = nullptr;
        return;
    }
    // When the shown container changes, refreshSets() leaves and rejoins its broadcaster, whose
    // walk then calls this method for the new entry. busy_ no longer holds that call back once the
    // first one has returned, and another refresh would rejoin and be called again without end.
    // One call uses the mark up.
    if (broadcaster == echoFrom_) {
        echoFrom_ = nullptr;
        return;
    }
    if (busy_ > 0 || broadcaster != shownBroadcast_)
        return;
    ++busy_;
    // Set only while refreshSets() runs, so that showContainer() can tell a rejoin of the calling
    // broadcaster from an ordinary join, after which no echo is expected.
    notifyingFrom_ = broadcaster;
    refreshSets();
    notifyingFrom_ = nullptr;
    --busy_;
}

} // namespace BRWS
