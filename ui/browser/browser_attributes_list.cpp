/*
 * Shows the values of one attribute container as rows with tick switches, used either to search
 * (search mode) or to give values to the selected items (edit mode). A container change arrives in
 * changed(), and rebuild() makes the rows anew. In search mode a tick passes through setTick() and
 * updateQuery() into the term of query_, which the query result holds by address. In edit mode
 * clicks and drops go to the selection manager, and selectionChanged() turns its counts into tick
 * states. Rows need the inner form that attach() opens.
 */
#include "ui/browser/browser_attributes_list.h"

#include "ui/browser/browser_list_base.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/browser_db_query_result.h"
#include "ui/browser/model/second_level_values.h"
#include "ui/browser/model/tick_block.h"

#include "app/module.h"
#include "app/shell_helpers.h"
#include "database/database.h"
#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/menu_opening.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/truetype_font.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"

#include "platform/window/drag_drop.h"

#include <algorithm>

namespace BRWS {

using Criterion = QV::DB::Query::Criterion;
using QV::DB::Database;
using QV::DB::PropertyValue;

namespace {

using TextValues = AttributesContainer<DefaultAttributeSetContainer, QV::DB::Attribute>;
using IdValues = AttributesContainer<DefaultAttributeSetContainer, QV::DB::Property>;

std::vector<std::string> textsOf(const std::vector<QV::DB::Attribute>& values)
{
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const QV::DB::Attribute& value : values)
        out.push_back(value.text);
    return out;
}

std::vector<int32_t> idsOf(const std::vector<QV::DB::Property>& values)
{
    std::vector<int32_t> out;
    out.reserve(values.size());
    for (const QV::DB::Property& value : values)
        out.push_back(value.entry);
    return out;
}

// Turns the number of selected items that carry a value into a tick state: with 5 items, a count
// of 5 gives kTickedHere, 2 gives kTickedElsewhere and 0 gives kNotTicked. The test for zero comes
// first, so an empty selection (0 of 0) does not pass for "all of them".
int32_t tickFromCount(int32_t count, int32_t items)
{
    if (count <= 0)
        return BrowserTickedListItem::kNotTicked;
    return count == items ? BrowserTickedListItem::kTickedHere : BrowserTickedListItem::kTickedElsewhere;
}

int32_t countOf(const std::map<int32_t, int32_t>& counts, int32_t entry)
{
    // An entry that no selected item carries is missing from the map and counts as 0; find() also
    // keeps the lookup from adding it.
    const auto found = counts.find(entry);
    return found == counts.end() ? 0 : found->second;
}

} // namespace

// ------------------------------------------------------------------ payloads

DBAttributesData::DBAttributesData(std::string value, uint8_t mayBeAdded)
    : InternalPayload(typeId()), value(std::move(value)), mayBeAdded(mayBeAdded)
{
}

int32_t DBAttributesData::typeId()
{
    // Registered once, at the first call. The constructor and find() both go through here, so
    // payloads are filed and looked up under the same id.
    static const int32_t id = QV::UIA::registerInternalType(kFormatName);
    return id;
}

const DBAttributesData* DBAttributesData::find(const QV::UIA::DragDropData& drag)
{
    // The cast has no check of its own: it relies on this id being used for DBAttributesData
    // payloads alone. Callers test the result for null.
    return static_cast<const DBAttributesData*>(drag.getInternalData(typeId()));
}

bool carriesResultItems(const QV::UIA::DragDropData& drag)
{
    // Presets and groups count by their mere presence, while a dragged file list counts only if
    // its kind is kFromDatabase. For other drags the answer is false, and dragOver() and drop()
    // then look for an attribute value instead.
    if (drag.hasInternalData(PresetDropData::typeId()) || drag.hasInternalData(GroupDropData::typeId()))
        return true;
    const BrowserListDropData* files = BrowserListDropData::find(drag);
    return files && files->kind() == BrowserListDropData::kFromDatabase;
}

// ------------------------------------------------------------------ query record

AttributeListQuery::~AttributeListQuery()
{
    // The result holds the address of term_, so it has to be taken out before this object dies. No
    // rebuild is asked for here, unlike in attachToResult(). The result must still exist at this
    // point if the query is attached to it.
    if (owner_)
        owner_->terms().erase(&term_);
}

void AttributeListQuery::attachToResult(BrowserDBQueryResult* result)
{
    // Attaching to the same result again would cost two needless rebuilds.
    if (result == owner_)
        return;
    // The old result loses the term and is rebuilt before the new one receives it, so the term is
    // never in two results. Passing null only detaches; the parts stay stored and go along to the
    // next result.
    if (owner_) {
        owner_->terms().erase(&term_);
        owner_->rebuildQuery(true);
    }
    owner_ = result;
    if (owner_) {
        owner_->terms().insert(&term_);
        owner_->rebuildQuery(true);
    }
}

void AttributeListQuery::setTerms(QV::DB::Query::CriterionList parts)
{
    parts_ = std::move(parts);
    // Without parts the term becomes a default Criterion instead of a node with nothing under it.
    // The assignment changes term_ in place, so the address registered in the result stays valid.
    // The result is not rebuilt here; that is left to announceChange().
    term_ = parts_ && !parts_->empty()
        ? Criterion::node(combineOperator_ == kAnd ? QV::DB::Query::kAll : QV::DB::Query::kAny, parts_)
        : Criterion();
}

void AttributeListQuery::announceChange()
{
    if (!owner_)
        return;
    // The cascade runs before the rebuild, so that the rebuild sees the terms the other lists have
    // after it. A list outside the cascade skips this step and only has the query rebuilt.
    SetContainers& containers = owner_->setContainers();
    if (containers.hasCascadeLists() && containers.isInCascade(&list_))
        containers.cascadeFrom(&list_);
    owner_->rebuildQuery(true);
}

void AttributeListQuery::setCombineOperator(int32_t op)
{
    if (op == combineOperator_)
        return;
    combineOperator_ = op;
    // The node's operator is fixed when the node is made, so the same parts are wrapped again.
    // With two values ticked, a change from kAnd to another operator turns a kAll node over both
    // into a kAny node.
    setTerms(parts_);
    announceChange();
}

// ------------------------------------------------------------------ rows

const std::string& BrowserAttributesListControl::createNewRowText()
{
    static const std::string text = "(Create new ...)";
    return text;
}

void BrowserAttributesListControl::Item::attachRow(QV::QGL::Form& container, const std::string& caption)
{
    attach(container, caption, kRowForm, kCaptionId, kTickId);
}

std::string BrowserAttributesListControl::PropertyItem::captionOf(int32_t valueId)
{
    // The caption is looked up in the database from the value's entry id.
    return propertyValueText(Database::instance().entryValue(valueId));
}

void BrowserAttributesListControl::PropertyItem::attachRow(QV::QGL::Form& container, const std::string&)
{
    // The caption passed in is ignored, which is why makeRows() can hand over an empty string for
    // rows made from ids.
    Item::attachRow(container, captionOf(valueId));
}

void BrowserAttributesListControl::CreateNewItem::attachRow(QV::QGL::Form& container, const std::string&)
{
    Item::attachRow(container, createNewRowText());
}

// ------------------------------------------------------------------ the list

QV::QGL::Control* BrowserAttributesListControl::create() { return new BrowserAttributesListControl(); }

BrowserAttributesListControl::BrowserAttributesListControl()
    : query_(*this), rowsForm_(std::make_unique<QV::QGL::Form>()), menu_(std::make_unique<EasyPopupMenuControl>())
{
    // A single text column holds the rows; layout() later gives it the full inner width. Rows are
    // drop targets because dropping items on a row changes that value on the selection.
    setColumnCount(1);
    setCellKind(0, kTextCell);
    setSelectButtons(1);
    setRowsAreDropTargets(true);
    setPaintsRowsBelowLast(true);
    setDropMarkerStyle(kMarkerFill);
}

BrowserAttributesListControl::~BrowserAttributesListControl()
{
    // selection() reaches the manager through result_, so the result must still be alive when a
    // subscribed list is destroyed.
    if (ItemSelectionManager* s = selectionSubscribed_ ? selection() : nullptr)
        s->removeListener(this);
    if (subscribedTo_) {
        if (result_)
            result_->setContainers().removeCascadeList(this);
        subscribedTo_->removeListener(this);
    }
    // The rows go while rowsForm_, which their controls were attached to, still exists.
    clearRows();
}

ItemSelectionManager* BrowserAttributesListControl::selection() const
{
    return result_ ? &result_->selectionManager() : nullptr;
}

int32_t BrowserAttributesListControl::containerKind() const { return container_ ? container_->kind : 0; }

int32_t BrowserAttributesListControl::valueKind() const
{
    // 0 also stands for "no container" and "no definition". updateQuery() picks the kind of
    // criterion by this number, and selectionChanged() picks the counts to read.
    return container_ && container_->definition() ? container_->definition()->source : 0;
}

bool BrowserAttributesListControl::isUserSet() const { return container_ && container_->user != 0; }

std::string BrowserAttributesListControl::propertyKey() const
{
    return container_ && container_->definition() ? container_->definition()->property : std::string();
}

int32_t BrowserAttributesListControl::keyId() const
{
    // A property container that knows its key id wins over the path in the definition. The path is
    // looked up only without such an id, and the result is -1 if there is no path either.
    if (const auto* property = dynamic_cast<const PropertyVariantContainer*>(container_))
        if (property->keyId() >= 0)
            return property->keyId();
    const std::string key = propertyKey();
    return key.empty() ? -1 : Database::instance().keyForPath(key);
}

BrowserAttributesListControl::Item* BrowserAttributesListControl::rowItem(int32_t row) const
{
    // Rows outside the list give null, so callers can pass -1 for "no row" and need only test the
    // pointer.
    return row >= 0 && row < int32_t(rows_.size()) ? rows_[std::size_t(row)].get() : nullptr;
}

bool BrowserAttributesListControl::isTicked(int32_t row) const
{
    // Reads the caption's switch, which is the truth in search mode only. In edit mode the state
    // lies in the item's tickState(), set by selectionChanged().
    const Item* item = rowItem(row);
    return item && item->caption && item->caption->value() != 0;
}

std::vector<std::string> BrowserAttributesListControl::tickedCaptions() const
{
    std::vector<std::string> out;
    for (int32_t row = 0; row < rowCount(); ++row)
        if (isTicked(row))
            out.push_back(rows_[std::size_t(row)]->text());
    return out;
}

std::vector<CascadeList::TickedRow> BrowserAttributesListControl::tickedRows() const
{
    std::vector<TickedRow> out;
    for (int32_t row = 0; row < rowCount(); ++row)
        if (isTicked(row))
            out.push_back({row, rows_[std::size_t(row)]->text()});
    return out;
}

std::string BrowserAttributesListControl::rowValue(int32_t row) const
{
    // An attribute row answers with its stored value; other rows have only their shown text to
    // give.
    const Item* item = rowItem(row);
    if (const auto* text = dynamic_cast<const AttributeItem*>(item))
        return text->value;
    return item ? item->text() : std::string();
}

void BrowserAttributesListControl::clearRows()
{
    // Editing ends before the rows go, because the end of an edit can come back through
    // onControlEvent(), which walks rows_ to restore a caption.
    if (isEditing())
        endEdit(false);
    rows_.clear();
    editedRow_ = -1;
}

void BrowserAttributesListControl::placeRows()
{
    const int32_t width = rowsForm_->width();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (QV::QGL::Control* control = rows_[i]->rowControl) {
            // Rows are stacked without gaps by index: with a row height of 20, row 3 lies from 60
            // to 80. Rows without a control are passed over.
            const int32_t top = int32_t(i) * rowHeight();
            placeRowControl(*control, {0, top, width, top + rowHeight()});
        }
}

void BrowserAttributesListControl::makeRows(const std::vector<std::string>* texts, const std::vector<int32_t>* ids)
{
    // Pass either texts or ids; texts win if both are given, and with neither the list ends up
    // empty. The old rows are gone from here on, so ticks that should survive must be collected by
    // the caller beforehand.
    clearRows();
    const std::size_t count = texts ? texts->size() : ids ? ids->size() : 0;
    // Leaves room for the "(Create new ...)" row that may follow.
    rows_.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // A row's id is kFirstRowId plus its index. appendCreateNewRow() and createValue() keep to
        // the same numbering.
        const int32_t id = kFirstRowId + int32_t(i);
        std::unique_ptr<Item> item;
        if (texts)
            item = std::make_unique<AttributeItem>(id, (*texts)[i]);
        else
            item = std::make_unique<PropertyItem>(id, (*ids)[i]);
        item->attachRow(*rowsForm_, texts ? (*texts)[i] : std::string());
        rows_.push_back(std::move(item));
    }
}

void BrowserAttributesListControl::appendCreateNewRow()
{
    auto item = std::make_unique<CreateNewItem>(kFirstRowId + int32_t(rows_.size()));
    item->attachRow(*rowsForm_, createNewRowText());
    rows_.push_back(std::move(item));
}

void BrowserAttributesListControl::redraw()
{
    placeRows();
    rowsRemoved();
    refreshListData();
    invalidate();
}

void BrowserAttributesListControl::rebuild()
{
    // Starts from nothing: if the container is null or not of the expected type, the list stays
    // empty and rowKind_ keeps its last value. Search ticks are not carried over here; changed()
    // does that for tree levels.
    clearRows();
    const int32_t kind = containerKind();
    bool createRow = false;
    if (kind == kSetContainerKind || kind == kTreeLevelContainerKind) {
        if (const auto* values = dynamic_cast<const TextValues*>(container_)) {
            rowKind_ = 0;
            const std::vector<std::string> texts = textsOf(values->shownValues());
            shownValues_ = SharedList<std::string>(texts);
            makeRows(&texts, nullptr);
            // Only a user's own set can take new texts, so fixed sets and tree levels get no
            // create row. Property lists can have one in any case, and edit mode decides below
            // whether it is shown.
            createRow = kind == kSetContainerKind && isUserSet();
        }
    } else if (kind == kPropertyContainerKind) {
        if (const auto* values = dynamic_cast<const IdValues*>(container_)) {
            rowKind_ = 1;
            const std::vector<int32_t> ids = idsOf(values->shownValues());
            shownIds_ = SharedList<int32_t>(ids);
            makeRows(nullptr, &ids);
            createRow = true;
        }
    }
    // Rows can be dragged out only while searching, and only if their values are plain attributes
    // (source 0).
    setRowsDraggable(!editMode_ && valueKind() == 0
                     && (kind == kSetContainerKind || kind == kTreeLevelContainerKind));
    if (editMode_) {
        if (createRow)
            appendCreateNewRow();
        // The new rows know nothing of the selected items yet, so the tick states are worked out
        // at once instead of at the next selection change.
        if (ItemSelectionManager* s = selection())
            selectionChanged(*s);
    }
    redraw();
}

void BrowserAttributesListControl::refillFromCascade(const CascadeTerm& term)
{
    std::set<std::string> ticked;
    TickedItems items;
    for (const auto& row : rows_)
        items.push_back(row.get());
    // Must run before makeRows(), which destroys the rows that items points to. The ticks are
    // carried across by text, since row numbers can mean other values afterwards.
    collectSwitchedOnTexts(items, ticked);
    if (rowKind_ == 0) {
        const std::vector<std::string> texts = term.values.values();
        makeRows(&texts, nullptr);
    } else if (rowKind_ == 1) {
        const std::vector<int32_t> ids = term.valueIds.values();
        makeRows(nullptr, &ids);
    }
    if (!ticked.empty()) {
        // The pointers collected above belong to destroyed rows, so the list is filled again from
        // the new ones.
        items.clear();
        for (const auto& row : rows_)
            items.push_back(row.get());
        restoreSwitchedOnTexts(items, ticked);
        // The term is made anew even if no new row ends up ticked, as it would otherwise go on
        // searching for values the list no longer shows. The update is quiet because
        // announceChange() would start another cascade from this list.
        updateQuery(true);
    }
    redraw();
}

void BrowserAttributesListControl::tickByCaptions(std::vector<std::string> captions)
{
    std::set<std::string> wanted(captions.begin(), captions.end());
    TickedItems items;
    for (const auto& row : rows_)
        items.push_back(row.get());
    // Sets the switches only. The search term does not follow until the caller runs updateQuery(),
    // as changed() does.
    restoreSwitchedOnTexts(items, wanted);
}

// ------------------------------------------------------------------ subscriptions

void BrowserAttributesListControl::setContainer(DefaultAttributeSetContainer* container)
{
    // disconnect() sets container_ to null when the list is subscribed, so the new container has
    // to be stored after it. connect() then subscribes to whatever container_ holds.
    disconnect();
    container_ = container;
    connect();
}

void BrowserAttributesListControl::setUp(BrowserDBQueryResult* result, bool editMode, BrowserResultsActions* owner)
{
    const bool modeChanged = editMode != editMode_;
    // Has to happen before result_ is replaced, because selection() would then return the new
    // result's manager and the old one would keep this list as a listener.
    if (result != result_ && selectionSubscribed_) {
        if (ItemSelectionManager* s = selection())
            s->removeListener(this);
        selectionSubscribed_ = false;
    }
    result_ = result;
    owner_ = owner;
    editMode_ = editMode;
    // Only a searching list puts a term into the search.
    query_.attachToResult(editMode_ ? nullptr : result_);
    // The mode decides whether there is a create row, whether rows can be dragged and where the
    // ticks come from, so the existing rows do not fit the new mode.
    if (modeChanged && container_)
        rebuild();
    if (container_)
        connect();
}

void BrowserAttributesListControl::setSelectMode(int32_t mode)
{
    query_.setSelectMode(mode);
    // Only kMultiSelect lets the list select several rows; every other mode maps to one. The exact
    // mode stays in query_, where clickTick() and selectionRule() read it.
    setSelectionMode(mode == AttributeListQuery::kMultiSelect ? kSelectSeveral : kSelectOne);
}

void BrowserAttributesListControl::connect()
{
    if (!container_)
        return;
    // The two subscriptions are tracked separately and each is made only if missing, so connect()
    // can be called repeatedly. setUp() uses this to add the selection once a result is known.
    if (!subscribedTo_) {
        subscribedTo_ = &container_->broadcaster();
        subscribedTo_->addListener(this, true);
    }
    if (!selectionSubscribed_)
        if (ItemSelectionManager* s = selection()) {
            selectionSubscribed_ = true;
            s->addListener(this);
        }
}

void BrowserAttributesListControl::disconnect()
{
    if (selectionSubscribed_) {
        if (ItemSelectionManager* s = selection())
            s->removeListener(this);
        selectionSubscribed_ = false;
    }
    // Without a subscription there is no container link to undo, and the rows are left alone.
    // changed() depends on this: it clears subscribedTo_ first, then calls here for the selection
    // part and clears the rows itself.
    if (!subscribedTo_)
        return;
    if (query_.cascade() && result_)
        result_->setContainers().removeCascadeList(this);
    subscribedTo_->removeListener(this);
    subscribedTo_ = nullptr;
    container_ = nullptr;
    clearRows();
    redraw();
}

void BrowserAttributesListControl::changed(Broadcast* broadcaster)
{
    if (broadcaster) {
        // Only tree levels get their ticks back after the rebuild. They are saved as captions,
        // since rebuild() destroys the rows that hold them.
        const bool level = containerKind() == kTreeLevelContainerKind;
        const std::vector<std::string> ticked = level ? tickedCaptions() : std::vector<std::string>();
        rebuild();
        if (level)
            tickByCaptions(ticked);
    } else {
        // The container is going: it may not be used any more.
        container_ = nullptr;
        // The member is cleared before removeListener(), so neither disconnect() nor the
        // destructor unsubscribes from this broadcaster a second time.
        Broadcast* from = subscribedTo_;
        subscribedTo_ = nullptr;
        if (from)
            from->removeListener(this);
        if (query_.cascade() && result_)
            result_->setContainers().removeCascadeList(this);
        disconnect();
        clearRows();
        redraw();
    }
    // Also runs when the container has gone: no row is left to be ticked, so the list's term
    // empties and the search stops depending on it.
    if (!editMode_)
        updateQuery(false);
}

void BrowserAttributesListControl::selectionChanged(ItemSelectionManager& selection)
{
    // Search mode shows its ticks by the caption switches alone.
    if (!editMode_)
        return;
    const int32_t items = selection.itemCount();
    const ItemAttributesMap::KeyPropertyCounts& keyCounts = selection.keyPropertyCounts();
    // A key matters only for values stored as properties. Plain attributes are counted by text,
    // and -1 marks that no key is used.
    const int32_t key = rowKind_ == 1 || valueKind() == 1 ? keyId() : -1;
    const auto counts = keyCounts.find(key);
    Database& db = Database::instance();
    for (int32_t row = 0; row < rowCount(); ++row) {
        Item& item = *rows_[std::size_t(row)];
        int32_t count = 0;
        if (!item.isCreateNewRow()) {
            if (rowKind_ == 0 && valueKind() == 1) {
                // These rows hold a text while the counts go by entry id, so the text is first
                // looked up as an entry of the key.
                if (counts != keyCounts.end())
                    count = countOf(counts->second, db.findValueEntry(key, PropertyValue(rowValue(row))));
            } else if (rowKind_ == 0) {
                const auto found = selection.attributeCounts().find(rowValue(row));
                count = found == selection.attributeCounts().end() ? 0 : found->second;
            } else if (rowKind_ == 1 && counts != keyCounts.end()) {
                count = countOf(counts->second, static_cast<const PropertyItem&>(item).valueId);
            }
        }
        // The create row arrives here with a count of 0 and so stays unticked.
        item.applyTickState(tickFromCount(count, items));
    }
    // The first level's ticks decide what the second level offers, so this comes after all the
    // rows have their new state.
    if (containerKind() == kTreeLevelContainerKind)
        chooseFirstLevel(true);
    redraw();
}

void BrowserAttributesListControl::chooseFirstLevel(bool emptyWithoutChoice)
{
    // Does nothing for lists other than the first level of a tree.
    auto* level = dynamic_cast<AttributesTreeSubAttributesContainer*>(container_);
    if (!level || level->depth() != 0)
        return;
    std::vector<std::string> chosen;
    for (int32_t row = 0; row < rowCount(); ++row) {
        const Item& item = *rows_[std::size_t(row)];
        // In edit mode a value that only some of the selected items carry counts as chosen too, so
        // its second-level values are offered. In search mode the caption switches decide.
        if (editMode_ ? item.tickState() != BrowserTickedListItem::kNotTicked : isTicked(row))
            chosen.push_back(rowValue(row));
    }
    level->updateSecondLevel(chosen, emptyWithoutChoice);
}

// ------------------------------------------------------------------ search

void BrowserAttributesListControl::updateQuery(bool quiet)
{
    auto parts = std::make_shared<std::vector<Criterion>>();
    const int32_t kind = valueKind();
    // Plain attribute values (source 0) need no key, so the lookup is spared for them.
    const int32_t key = rowKind_ == 1 || kind != 0 ? keyId() : -1;
    for (int32_t row = 0; row < rowCount(); ++row) {
        if (!isTicked(row))
            continue;
        if (rowKind_ == 1) {
            Criterion entry;
            entry.type = QV::DB::Query::kEntry;
            // The cast holds because rows of rowKind_ 1 are PropertyItems except for the create
            // row, which rebuild() adds in edit mode only, while the query is updated in search
            // mode.
            entry.entry = static_cast<const PropertyItem&>(*rows_[std::size_t(row)]).valueId;
            parts->push_back(entry);
        } else if (kind == 1) {
            parts->push_back(Criterion::entryCriterion(key, PropertyValue(rowValue(row))));
        } else if (kind == 2) {
            parts->push_back(Criterion::valuesCriterion(key, rowValue(row), QV::DB::Query::kAnyValue));
        } else {
            parts->push_back(Criterion::attributeCriterion(rowValue(row)));
        }
    }
    // With nothing ticked the parts are empty, which makes setTerms() clear the term. A quiet
    // update stops here and leaves the rebuild to the caller's side.
    query_.setTerms(std::move(parts));
    if (!quiet)
        query_.announceChange();
}

void BrowserAttributesListControl::setTick(int32_t row, bool on)
{
    Item* item = rowItem(row);
    // A tick that already has the wanted state ends here, so no search is run for it. In edit mode
    // the switches are not the truth, and editClick() does the work instead.
    if (editMode_ || !item || !item->caption || item->isCreateNewRow() || isTicked(row) == on)
        return;
    item->caption->setValue(on ? 1 : 0);
    if (containerKind() == kTreeLevelContainerKind) {
        if (result_) {
            // The Hold covers only the update of the second level and has ended before
            // updateQuery() announces this list's own change. The caption must already be
            // switched, because chooseFirstLevel() reads it.
            BrowserDBQueryResult::Hold hold(*result_);
            chooseFirstLevel(false);
        } else {
            chooseFirstLevel(false);
        }
    }
    updateQuery(false);
    invalidate();
}

bool BrowserAttributesListControl::clickTick(int32_t row, int32_t modifiers)
{
    if (!rowItem(row))
        return false;
    const bool modified = modifiers != 0;
    bool toggle = false;
    // Decides whether the click itself flips the tick. In multi-select a plain click does; in
    // single-select one with a modifier does, or one on a ticked row, which unticks it; in mode -1
    // only one with a modifier does. Otherwise the tick is left to selectionRule().
    switch (query_.selectMode()) {
    case AttributeListQuery::kMultiSelect:
        toggle = !modified;
        break;
    case AttributeListQuery::kSingleSelect:
        toggle = modified || isTicked(row);
        break;
    case -1:
        toggle = modified;
        break;
    default:
        break;
    }
    if (toggle)
        setTick(row, !isTicked(row));
    // Tells selectionRule() that this click has been dealt with, as the selection change from the
    // same click would otherwise set the tick again. handleEvent() clears it.
    clickToggled_ = toggle;
    return toggle;
}

bool BrowserAttributesListControl::isRowSelected(int32_t row) const { return isTicked(row); }

void BrowserAttributesListControl::setRowSelected(int32_t row, bool selected)
{
    // During a mouse event the change is only noted, because whether it may touch the ticks
    // depends on clickTick(), which may not have run yet.
    if (inMouseEvent_)
        heldSelection_.emplace_back(row, selected);
    else
        selectionRule(row, selected);
}

void BrowserAttributesListControl::applyHeldSelection()
{
    // The list is emptied before the replay, so a change reported during the replay goes into a
    // fresh list and does not disturb the loop. When called from notifyListEvent(), handleEvent()
    // picks up such late changes at its end.
    const std::vector<std::pair<int32_t, bool>> held = std::exchange(heldSelection_, {});
    for (const auto& [row, selected] : held)
        selectionRule(row, selected);
}

void BrowserAttributesListControl::selectionRule(int32_t row, bool selected)
{
    Item* item = rowItem(row);
    if (!item)
        return;
    if (item->isCreateNewRow()) {
        if (selected && !isEditing()) {
            // The caption is blanked first so that its text is not there when editing starts. If
            // beginEdit() refuses, the caption is put back, since no end-of-edit event would do
            // it.
            item->setCaption(std::string());
            editedRow_ = row;
            editCommitted_ = false;
            if (beginEdit(row, 0)) {
                if (QV::QGL::TextEditControl* edit = editControl())
                    edit->addListener(this);
            } else {
                restoreCreateNewCaption();
            }
        }
        return;
    }
    const bool modified = lastModifiers_ != 0;
    const int32_t mode = query_.selectMode();
    const bool notMulti = mode != AttributeListQuery::kMultiSelect;
    // True for a plain click in multi-select and for a click with a modifier in the other modes
    // except 0: there selection changes are ignored unless reselecting_ is set. A plain click on
    // an unticked row in single-select takes the other branch: clickTick() toggles nothing, and
    // the selection change ticks the row.
    if (modified == notMulti && mode != 0) {
        if (reselecting_)
            setTick(row, selected);
    } else if (!clickToggled_) {
        setTick(row, selected);
    }
}

void BrowserAttributesListControl::writeTicks(QV::GP::Stream& stream) const
{
    writeTickBlock(stream, tickedCaptions());
}

bool BrowserAttributesListControl::readTicks(QV::GP::Stream& stream)
{
    std::vector<std::string> captions;
    // More captions than rows cannot belong to this list, so 5 captions for 4 rows fail before any
    // tick is set.
    if (!readTickBlock(stream, captions) || captions.size() > rows_.size())
        return false;
    // Each caption ticks the first row with that text, and a caption without a row is skipped
    // without counting as a failure. setTick() announces every new tick by itself and does nothing
    // in edit mode.
    for (const std::string& caption : captions)
        for (int32_t row = 0; row < rowCount(); ++row)
            if (rows_[std::size_t(row)]->text() == caption) {
                setTick(row, true);
                break;
            }
    return stream.storage() && stream.storage()->canTransfer();
}

// ------------------------------------------------------------------ editing

void BrowserAttributesListControl::dropParentless(const std::string& value)
{
    const auto* level = dynamic_cast<const AttributesTreeSubAttributesContainer*>(container_);
    ItemSelectionManager* s = selection();
    // Applies to the first level only: taking a first-level value off the selection also takes off
    // the second-level values listed under it. Callers run it before they clear the value itself.
    if (!level || level->depth() != 0 || !level->parentTree() || !s)
        return;
    for (const std::string& sub : secondLevelValues(*level->parentTree()->treeDefinition(), {value}, true))
        s->setAttribute(sub, false);
}

bool BrowserAttributesListControl::addParents(const std::string& value)
{
    const auto* level = dynamic_cast<const AttributesTreeSubAttributesContainer*>(container_);
    ItemSelectionManager* s = selection();
    if (!level || level->depth() != 1 || !level->parentTree() || !s)
        return false;
    const QV::DB::AttributeTreeDefinition& tree = *level->parentTree()->treeDefinition();
    // Stops at the first parent in tree order. If A holds x and y and B holds y, then y brings in
    // A alone. The result is false if no parent lists the value.
    for (const std::string& first : *tree.values) {
        const std::vector<std::string> subs = secondLevelValues(tree, {first}, true);
        if (std::find(subs.begin(), subs.end(), value) != subs.end()) {
            s->setAttribute(first, true);
            return true;
        }
    }
    return false;
}

void BrowserAttributesListControl::deleteUserValue(int32_t row)
{
    const Item* item = rowItem(row);
    if (item && result_)
        result_->setContainers().removeUserValue(container_, item->text());
}

void BrowserAttributesListControl::editClick(int32_t row)
{
    Item* item = rowItem(row);
    ItemSelectionManager* s = selection();
    if (!item || item->isCreateNewRow() || !s)
        return;
    // A value carried by some of the items is given to the selection, and only one carried by all
    // of them is taken away. With 2 of 5 items the first click switches it on. The row's own tick
    // is not touched here; it comes from selectionChanged().
    const bool on = item->tickState() != BrowserTickedListItem::kTickedHere;
    if (rowKind_ == 0) {
        const std::string value = rowValue(row);
        if (!on)
            dropParentless(value);
        s->setAttribute(value, on);
    } else if (rowKind_ == 1) {
        s->setProperty(static_cast<PropertyItem&>(*item).valueId, on);
    }
}

bool BrowserAttributesListControl::dragOver(QV::QGL::ListDragEvent& event)
{
    if (!event.drag)
        return false;
    QV::UIA::DragDropData& drag = *event.drag;
    if (carriesResultItems(drag)) {
        // beginTagging() comes before the row test, so it is called even while the pointer is over
        // no row. The drop is accepted only if both hold, but the event counts as handled either
        // way.
        if (owner_ && owner_->beginTagging() && rowItem(event.row))
            drag.acceptDrop(dropTarget(), platform::window::DROPEFFECT_COPY);
        return true;
    }
    const DBAttributesData* value = DBAttributesData::find(drag);
    const auto* set = dynamic_cast<const TextValues*>(container_);
    if (!value || !set || !isUserSet())
        return false;
    // Compares with all the values of the set, not only the shown ones, so a value that is not on
    // display is not accepted twice.
    const std::vector<QV::DB::Attribute>& held = set->allValues();
    const bool holds = std::any_of(held.begin(), held.end(),
                                   [&](const QV::DB::Attribute& a) { return a.text == value->value; });
    if (holds)
        return false;
    drag.acceptDrop(dropTarget(), platform::window::DROPEFFECT_COPY);
    return true;
}

bool BrowserAttributesListControl::drop(QV::QGL::ListDragEvent& event)
{
    ItemSelectionManager* s = selection();
    if (!event.drag || !s)
        return false;
    QV::UIA::DragDropData& drag = *event.drag;
    if (carriesResultItems(drag)) {
        Item* item = rowItem(event.row);
        // Reported as handled although nothing changes, so a drop beside the rows does not go on
        // to the attribute branch below.
        if (!item || item->isCreateNewRow())
            return true;
        if (rowKind_ == 0) {
            const std::string value = rowValue(event.row);
            // Dropping works as a toggle: a value that all the items carry is removed, along with
            // its second-level values, and otherwise it is added, along with its parent.
            if (s->attributeState(value) == BrowserTickedListItem::kTickedHere) {
                dropParentless(value);
                s->setAttribute(value, false);
            } else {
                addParents(value);
                s->setAttribute(value, true);
            }
        } else if (rowKind_ == 1) {
            const int32_t id = static_cast<PropertyItem&>(*item).valueId;
            const auto counts = s->keyPropertyCounts().find(Database::instance().entryKey(id));
            // The test for a non-empty selection keeps 0 of 0 from counting as "all", which would
            // make the drop remove the value.
            const bool all = counts != s->keyPropertyCounts().end() && s->itemCount() > 0
                && countOf(counts->second, id) == s->itemCount();
            s->setProperty(id, !all);
        }
        s->applyChanges();
        return true;
    }
    const DBAttributesData* value = DBAttributesData::find(drag);
    if (!value || !isUserSet() || !result_)
        return false;
    // A payload that may not be added leaves the set as it is, yet the drop still counts as
    // handled.
    if (value->mayBeAdded)
        result_->setContainers().addUserValue(container_, value->value);
    s->applyChanges();
    return true;
}

void BrowserAttributesListControl::startValueDrag(int32_t row)
{
    const int32_t kind = containerKind();
    const Item* item = rowItem(row);
    if (!item || (kind != kSetContainerKind && kind != kTreeLevelContainerKind))
        return;
    DBAttributesData payload(item->text(), 1);
    QV::QGL::FontManager* fonts = form() ? form()->fontManager() : nullptr;
    QV::QGL::Font* font = fonts ? fonts->acquire(kDragFont, form()->sizeVariant()) : nullptr;
    // The picture is as wide as the text but at least 1 pixel, so that an empty value does not ask
    // for a picture of width 0. Without a font a fixed width is used.
    const int32_t width
        = font ? std::max(font->textWidth(std::string_view(payload.value)), 1) : kDragWidthWithoutFont;
    const int32_t height = std::max(rowHeight(), 1);
    QV::UIA::Picture picture;
    const bool drawn = picture.resize(width, height, false);
    if (drawn) {
        // Cleared outright (a fill of alpha 0 would draw nothing) and carried
        // with its alpha, so that only the value's text shows at the pointer.
        picture.fill(0);
        picture.setTransparent(1);
        if (font && font->trueType())
            font->trueType()->drawText(picture, 0, 0, width, height, textColour(), payload.value);
    }
    // Released only after the drawing above, and only if acquire() returned a font.
    if (font)
        fonts->release(kDragFont);
    // The pointer sits in the middle of the picture: at 80 by 20 the offset is 40 and 10. If the
    // picture could not be made, the drag starts without one. Payload and picture are locals,
    // valid only until this function returns.
    const QV::UIA::DragImage image{drawn ? &picture : nullptr, width / 2, height / 2};
    QV::UIA::startInternalDrag(&payload, platform::window::DROPEFFECT_COPY, hostWindow(), &image);
}

void BrowserAttributesListControl::restoreCreateNewCaption()
{
    for (const auto& row : rows_)
        if (row->isCreateNewRow())
            row->setCaption(createNewRowText());
    invalidate();
}

void BrowserAttributesListControl::createValue(const std::string& text)
{
    ItemSelectionManager* s = selection();
    // Copied at the start, because the calls below can lead to clearRows(), which resets
    // editedRow_ to -1.
    const int32_t row = editedRow_;
    if (rowKind_ == 0) {
        if (result_ && result_->setContainers().addUserValue(container_, text)) {
            if (s)
                s->setAttribute(text, true);
        } else {
            restoreCreateNewCaption();
        }
        return;
    }
    auto* property = dynamic_cast<PropertyVariantContainer*>(container_);
    if (rowKind_ != 1 || !property || !rowItem(row) || !rowItem(row)->isCreateNewRow()) {
        restoreCreateNewCaption();
        return;
    }
    // The value joins the key the list's other values are of.
    const int32_t key = keyId();
    // Without a key there is nothing to file the value under, so the row just returns to its usual
    // caption.
    if (key < 0) {
        restoreCreateNewCaption();
        return;
    }
    const int32_t id = Database::instance().valueEntry(key, PropertyValue(text));
    // A value the list shows already is chosen, not listed a second time.
    for (const auto& shown : rows_) {
        const auto* value = dynamic_cast<const PropertyItem*>(shown.get());
        if (value && value->valueId == id) {
            restoreCreateNewCaption();
            if (s)
                s->setProperty(id, true);
            return;
        }
    }
    auto made = std::make_unique<PropertyItem>(kFirstRowId + row, id);
    // The create row and the new value row share the id kFirstRowId + row, so the old one is
    // destroyed before the new one is attached. Until the next assignment rows_ holds a null
    // pointer here, so nothing in between may walk the rows.
    rows_[std::size_t(row)].reset();
    made->attachRow(*rowsForm_, std::string());
    rows_[std::size_t(row)] = std::move(made);
    // The create row moves down by one: if it was row 4, the value takes index 4 and the new
    // create row has id kFirstRowId + 5 at index 5, which keeps ids and indexes in step.
    auto next = std::make_unique<CreateNewItem>(kFirstRowId + 1 + row);
    next->attachRow(*rowsForm_, createNewRowText());
    rows_.insert(rows_.begin() + row + 1, std::move(next));
    // The container has to learn of the value too, as a later rebuild() takes its rows from there
    // and would drop this one.
    std::vector<QV::DB::Property> values = property->allValues();
    values.push_back({id});
    property->setValues(std::move(values));
    std::vector<int32_t> shown = shownIds_.values();
    shown.push_back(id);
    shownIds_ = SharedList<int32_t>(shown);
    redraw();
    // Comes last, so that the new row is in place when selectionChanged() works out the ticks.
    if (s)
        s->setProperty(id, true);
}

void BrowserAttributesListControl::clearTicks()
{
    // While this flag is set, selectionRule() lets through the changes it otherwise ignores, so
    // that clearing the selection also clears the ticks.
    reselecting_ = true;
    clearSelection(true);
    reselecting_ = false;
    redraw();
}

bool BrowserAttributesListControl::rightPress(int32_t row)
{
    const Item* item = rowItem(row);
    // The press only notes the row. Empty space and the create row give -1, and the release then
    // opens no menu.
    menuRow_ = item && !item->isCreateNewRow() ? row : -1;
    return menuRow_ >= 0;
}

bool BrowserAttributesListControl::tickMenuRow()
{
    // Done at the release, not at the press: in a search the new tick runs
    // a search, whose busy page would take the release from the list and
    // the menu would never open.
    const int32_t row = menuRow_;
    const Item* item = rowItem(row);
    if (!item || item->isCreateNewRow())
        return false;
    // The other ticks go first and the menu's row is ticked last, so the tick shows which value
    // the menu is about. The flag makes selectionRule() act whatever the select mode.
    reselecting_ = true;
    for (const int32_t selected : selectedRows())
        selectionRule(selected, false);
    reselecting_ = false;
    setTick(row, true);
    invalidate();
    return true;
}

// ------------------------------------------------------------------ toolkit

std::string BrowserAttributesListControl::cellText(int32_t row, int32_t) const
{
    const Item* item = rowItem(row);
    return item ? item->text() : std::string();
}

bool BrowserAttributesListControl::isCellEditable(int32_t row, int32_t) const
{
    const Item* item = rowItem(row);
    // beginEdit() in selectionRule() is meant for the create row alone, so existing values cannot
    // be edited.
    return item && item->isCreateNewRow();
}

bool BrowserAttributesListControl::notifyListEvent(int32_t code, intptr_t data)
{
    if (ListControlDefImpl::notifyListEvent(code, data))
        return true;
    switch (code) {
    case QV::QGL::kCellPressedEvent: {
        const auto& event = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        // A double click counts as a press, so the second of two quick clicks toggles again.
        const bool press = event.mouse.action == QV::UIA::kMousePress
            || event.mouse.action == QV::UIA::kMouseDoubleClick;
        if (press && event.mouse.button == QV::UIA::MouseButton::Left) {
            if (editMode_)
                editClick(event.row);
            else
                clickTick(event.row, event.mouse.modifiers);
        }
        // Must follow clickTick(), whose clickToggled_ decides whether the held changes may still
        // set ticks.
        applyHeldSelection();
        return true;
    }
    case QV::QGL::kListDragStartEvent:
        startValueDrag(reinterpret_cast<const QV::QGL::ListCellEvent*>(data)->row);
        return true;
    case QV::QGL::kListDragLeaveEvent:
        return true;
    case QV::QGL::kListDragOverEvent:
        return dragOver(*reinterpret_cast<QV::QGL::ListDragEvent*>(data));
    case QV::QGL::kListDropEvent:
        return drop(*reinterpret_cast<QV::QGL::ListDragEvent*>(data));
    default:
        return false;
    }
}

bool BrowserAttributesListControl::handleEvent(int32_t code, intptr_t data)
{
    if (code != QV::UIA::kMouseButtonEvent || !data)
        return ListControlDefImpl::handleEvent(code, data);
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    // Stored before the event is passed on, because selectionRule() takes the modifiers from here
    // and not from the event.
    lastModifiers_ = mouse.modifiers;
    inMouseEvent_ = true;
    const bool handled = ListControlDefImpl::handleEvent(code, data);
    inMouseEvent_ = false;
    // Replays what notifyListEvent() has not already replayed. The flag is cleared only
    // afterwards, since the replay still depends on it.
    applyHeldSelection();
    clickToggled_ = false;
    return handled;
}

bool BrowserAttributesListControl::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (code == QV::UIA::kMouseButtonEvent && data && isUserSet()) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Right) {
            // A press outside the rows gives row -1, which also forgets the row of an earlier
            // press.
            if (mouse.action == QV::UIA::kMousePress)
                rightPress(isRowsViewAt(y) ? cellAt({x, y}).row : -1);
            else if (mouse.action == QV::UIA::kMouseRelease && menuRow_ >= 0 && form() && tickMenuRow()) {
                // Kept apart from menuRow_, which is reset when the menu closes, so the chosen
                // entry still knows its row.
                openMenuRow_ = menuRow_;
                openMenuAt(*menu_, *form(), mouse.x, mouse.y);
            }
            return true;
        }
    }
    return ListControlDefImpl::handleContentEvent(code, data, x, y);
}

bool BrowserAttributesListControl::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kTextEditorId) {
        if (code == QV::QGL::kValueChangedEvent && data) {
            const auto& result = *reinterpret_cast<const QV::QGL::TextEditResult*>(data);
            // Set before the text is used, so that the end-of-edit event does not take the edit
            // for a cancelled one. An empty text makes no value and only brings the caption back.
            editCommitted_ = true;
            if (result.text.empty())
                restoreCreateNewCaption();
            else
                createValue(result.text);
        } else if (code == QV::QGL::kEditEndEvent) {
            if (!editCommitted_)
                restoreCreateNewCaption();
            editedRow_ = -1;
            editCommitted_ = false;
        }
        return false;
    }
    if (controlId == kMenuId) {
        if (code == QV::QGL::kValueChangedEvent) {
            menuRow_ = -1;
            // Taken and reset in one step, so one opening of the menu deletes at most one value.
            const int32_t row = std::exchange(openMenuRow_, -1);
            if (row >= 0)
                deleteUserValue(row);
            return true;
        }
        if (code == QV::QGL::kMenuLevelClosedEvent) {
            // Leaves openMenuRow_ alone: a choice reported after the menu level has closed still
            // finds its row.
            menuRow_ = -1;
            return true;
        }
    }
    return false;
}

void BrowserAttributesListControl::layout()
{
    ListControlDefImpl::layout();
    // The depth counter stops the recursion that would arise if setting the column width below led
    // to another layout.
    if (!isAttached() || layoutDepth_ > 0)
        return;
    ++layoutDepth_;
    const QV::GP::Rect client = clientRect();
    // The column fills the client area between the insets: 200 wide with insets of 4 and 4 gives
    // 192. The max() keeps it from going negative in a very narrow list.
    const int32_t width = std::max(client.width() - contentInsets()[0] - contentInsets()[2], 0);
    if (width != columnWidth(0)) {
        setColumnWidth(0, width);
        rowsForm_->setSize(width, std::max(rowsForm_->height(), 1));
        TickedItems items;
        for (const auto& row : rows_)
            items.push_back(row.get());
        fitRowsToWidth(items, width);
    }
    --layoutDepth_;
}

void BrowserAttributesListControl::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column,
                                             const QV::GP::Rect& rect)
{
    Item* item = rowItem(row);
    // A row without a control, such as one made before the inner form was open, is painted as
    // plain text by the base class.
    if (!item || !item->rowControl) {
        ListControlDefImpl::paintItem(picture, row, column, rect);
        return;
    }
    drawRowControl(picture, *item->rowControl, rect);
}

void BrowserAttributesListControl::attach(QV::QGL::Form& form)
{
    ListControlDefImpl::attach(form);
    setScrollsSelectionIntoView(true);
    // The inner form needs the resource manager and size variant before it is opened, and it has
    // to be open before any row is attached, the probe below included.
    rowsForm_->setResourceManager(form.resourceManager());
    rowsForm_->setSizeVariant(form.sizeVariant());
    rowsForm_->setSize(std::max(columnWidth(0), 1), 1);
    rowsForm_->open();
    // A negative height means none was found, and the list keeps its row height.
    if (const int32_t height = rowFormHeight(form.resourceManager(), kRowForm); height >= 0)
        setRowHeight(height);
    // The list's own text (what it paints without row forms, and its drag
    // picture) takes the caption style of a row.
    {
        // The id lies just below those of the real rows, so it does not collide with them. The
        // probe is gone at the end of the block, before rebuild() makes any rows.
        Item probe(kFirstRowId - 1);
        probe.attachRow(*rowsForm_, std::string());
        if (probe.caption) {
            setFont(probe.caption->fontId());
            setTextColour(probe.caption->textColour());
        }
    }
    menu_->setId(kMenuId);
    menu_->addListener(this);
    menu_->clearMenuTree();
    menu_->addEntry({}, LocalizedText::application().get("Delete User Attribute"), std::string(), nullptr);
    setDropMarkerColour(kDropMarkerColour);
    // Sets the column width and the inner form's width first, so that the rows made next are
    // placed at their final width.
    layout();
    // Rows made before the list had its inner form open have no row forms.
    if (container_)
        rebuild();
}

void BrowserAttributesListControl::detach()
{
    // A closed search list must not go on narrowing the search. attach() does not put the term
    // back; that takes another setUp().
    if (result_ && !editMode_)
        query_.attachToResult(nullptr);
    // Clears and redraws the rows, so it runs before rowsForm_ is closed. It also drops a
    // subscribed container, so the list needs setContainer() again before it shows anything.
    disconnect();
    closeMenu(*menu_);
    rowsForm_->close();
    ListControlDefImpl::detach();
}

bool BrowserAttributesListControl::readResource(QV::GP::Stream& stream)
{
    if (!ListControlDefImpl::readResource(stream))
        return false;
    // One column whatever the resource holds: the values.
    setColumnCount(1);
    setCellKind(0, kTextCell);
    return true;
}

} // namespace BRWS
