/*
 * Keeps running counts over a list of selected items and collects edits to those items until they
 * are written to the store. Item contents reach the counts through tally, which adds or subtracts
 * one item's share; adding, removing and full recounts all use it. Attribute and property edits
 * also overwrite the matching counts, so these stop mirroring the store until they are read from
 * it again. The list of key property names is shared by all instances.
 */
#include "ui/browser/model/item_attributes_map.h"

#include "database/database.h"

#include <algorithm>
#include <set>

namespace BRWS {

namespace {

using QV::DB::Database;
using QV::DB::PropertyValue;

constexpr const char* kComponentsKey = "Components";

std::vector<std::string>& keyPropertyNameList()
{
    // Built on the first call, so it does not depend on the order of static initialisation; the
    // setter assigns through this reference.
    static std::vector<std::string> names;
    return names;
}

bool isKeyPropertyName(const std::string& name)
{
    const std::vector<std::string>& names = keyPropertyNameList();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Empty values, empty texts and empty lists say nothing about an item.
bool isCountedValue(const PropertyValue& value)
{
    switch (value.kind()) {
    case PropertyValue::kEmpty:
        return false;
    case PropertyValue::kText:
        return !value.text().empty();
    case PropertyValue::kTextList:
        return !value.textList().empty();
    default:
        return true;
    }
}

// One of an item's properties with its key and the key's name.
struct ItemProperty {
    int32_t entry;
    int32_t key;
    std::string keyName;
};

// Looks up the key names once, so that tally can use one list for both the component texts and the
// key properties. Entries keep the store's order, which decides what "first" means in
// componentTexts.
std::vector<ItemProperty> propertiesOf(Database& db, int32_t item)
{
    std::vector<ItemProperty> out;
    for (const int32_t entry : db.itemEntries(item)) {
        const int32_t key = db.entryKey(entry);
        out.push_back({entry, key, db.keyName(key)});
    }
    return out;
}

// The texts of the item's first "Components" property, when it is a
// non-empty list.
std::vector<std::string> componentTexts(Database& db, const std::vector<ItemProperty>& properties)
{
    for (const ItemProperty& property : properties) {
        if (property.keyName != kComponentsKey)
            continue;
        const PropertyValue value = db.entryValue(property.entry);
        if (value.kind() == PropertyValue::kTextList)
            return value.textList().texts();
        // The first property of that name decides: if it is not a list, a later one is not tried.
        return {};
    }
    return {};
}

void countTextIn(ItemAttributesMap::AttributeCounts& counts, const std::string& text)
{
    ++counts[text];
}

// A text without a count is passed over, as happens when setAttribute has switched it off. A count
// of 1 is erased, not left at 0, because attributeState takes a text's presence to mean that some
// item carries it.
void countTextOut(ItemAttributesMap::AttributeCounts& counts, const std::string& text)
{
    const auto found = counts.find(text);
    if (found == counts.end())
        return;
    if (found->second < 2)
        counts.erase(found);
    else
        --found->second;
}

// The texts as a sorted list without repeats.
std::vector<std::string> sortedUnique(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// The ids in their given order, each once.
std::vector<int32_t> firstOccurrences(const std::vector<int32_t>& ids)
{
    std::vector<int32_t> out;
    std::set<int32_t> seen;
    for (const int32_t id : ids)
        if (seen.insert(id).second)
            out.push_back(id);
    return out;
}

} // namespace

void ItemAttributesMap::setKeyPropertyNames(std::vector<std::string> names)
{
    keyPropertyNameList() = std::move(names);
}

const std::vector<std::string>& ItemAttributesMap::keyPropertyNames()
{
    return keyPropertyNameList();
}

void ItemAttributesMap::setAttribute(const std::string& text, bool on)
{
    attributeEdits_[text] = on;
    if (on)
        attributeCounts_[text] = itemCount_;
    else
        attributeCounts_.erase(text);
    dirty_ = true;
}

void ItemAttributesMap::setProperty(int32_t property, bool on)
{
    propertyEdits_[property] = on;
    const int32_t key = Database::instance().entryKey(property);
    // The assignment replaces the key's whole value map: with 3 items selected, {7: 2, 9: 1}
    // becomes {9: 3} when property 9 is set.
    if (on)
        keyPropertyCounts_[key] = {{property, itemCount_}};
    else
        keyPropertyCounts_.erase(key);
    dirty_ = true;
}

void ItemAttributesMap::setListValue(const std::string& keyName, const std::string& value, int32_t mode)
{
    const int32_t key = Database::instance().keyForPath(keyName);
    listValueEdits_[key][value] = mode;
    dirty_ = true;
}

void ItemAttributesMap::selectOnly(int32_t item)
{
    // The qualified calls bypass the overrides of a derived class, so ItemSelectionManager sends
    // one notification for the whole operation and not one for each step.
    ItemAttributesMap::clear();
    ItemAttributesMap::addItem(item);
}

void ItemAttributesMap::addItem(int32_t item)
{
    tally(item, true);
    items_.push_back(item);
    // Appending may break the ascending order, so the next setItems that compares selections sorts
    // first.
    itemsSorted_ = false;
    ++itemCount_;
}

void ItemAttributesMap::removeItem(int32_t item)
{
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end())
        return;
    // Subtracts what the store holds for the item now, not what was counted in; the two agree only
    // if the item's contents have not changed since it was last counted.
    tally(item, false);
    items_.erase(found);
    --itemCount_;
}

void ItemAttributesMap::clear()
{
    dropEdits();
    attributeCounts_.clear();
    keyPropertyCounts_.clear();
    items_.clear();
    itemCount_ = 0;
    itemsSorted_ = true;
}

// A rebuild keeps the given order in items(). The incremental way leaves the remaining items
// ascending, with the new ones, also ascending, behind them.
void ItemAttributesMap::setItems(const std::vector<int32_t>& given)
{
    const std::vector<int32_t> ordered = firstOccurrences(given);
    const auto rebuild = [&] {
        ItemAttributesMap::clear();
        for (const int32_t item : ordered)
            ItemAttributesMap::addItem(item);
    };
    if (items_.empty()) {
        rebuild();
        return;
    }
    const std::set<int32_t> wanted(ordered.begin(), ordered.end());
    // The set algorithms below need ascending ranges; wanted is a std::set and has that order
    // already.
    if (!itemsSorted_) {
        std::stable_sort(items_.begin(), items_.end());
        itemsSorted_ = true;
    }
    std::vector<int32_t> common;
    std::set_intersection(wanted.begin(), wanted.end(), items_.begin(), items_.end(), std::back_inserter(common));
    // With 5 items selected and 2 staying, 4 < 5 leads to a rebuild; with 3 staying, 6 < 5 fails
    // and only the difference is counted.
    if (2 * common.size() < items_.size()) {
        rebuild();
        return;
    }
    // Must come before the removals: subtracting an item's stored texts from edited counts would
    // give wrong numbers. The rebuild needs no such step, since clear drops edits and counts
    // together.
    if (dirty_)
        discardChanges();
    // A separate list, because removeItem changes items_ while the loop below runs.
    std::vector<int32_t> leaving;
    std::set_difference(items_.begin(), items_.end(), common.begin(), common.end(), std::back_inserter(leaving));
    std::vector<int32_t> joining;
    std::set_difference(wanted.begin(), wanted.end(), common.begin(), common.end(), std::back_inserter(joining));
    for (const int32_t item : leaving)
        ItemAttributesMap::removeItem(item);
    for (const int32_t item : joining)
        ItemAttributesMap::addItem(item);
}

void ItemAttributesMap::recount()
{
    countAll();
}

void ItemAttributesMap::countAll()
{
    attributeCounts_.clear();
    keyPropertyCounts_.clear();
    for (const int32_t item : items_)
        tally(item, true);
}

int32_t ItemAttributesMap::attributeState(const std::string& text) const
{
    const auto found = attributeCounts_.find(text);
    if (found == attributeCounts_.end())
        return 0;
    return found->second == itemCount_ ? 1 : 2;
}

void ItemAttributesMap::applyChanges()
{
    Database& db = Database::instance();
    for (const auto& [text, on] : attributeEdits_)
        for (const int32_t item : items_)
            on ? db.addItemAttribute(item, text) : db.removeItemAttribute(item, text);
    for (const auto& [property, on] : propertyEdits_)
        for (const int32_t item : items_)
            on ? db.setItemEntry(item, property) : db.removeItemEntry(item, property);
    for (const auto& [key, values] : listValueEdits_) {
        std::vector<std::string> added;
        std::vector<std::string> removed;
        for (const auto& [text, mode] : values)
            (mode != 0 ? added : removed).push_back(text);
        if (!added.empty()) {
            for (const int32_t item : items_) {
                const PropertyValue value = db.entryValue(db.itemEntryForKey(item, key));
                std::vector<std::string> texts;
                // An empty value starts a new list; a value of another kind is skipped, so adding
                // texts does not replace it with a list.
                if (value.kind() == PropertyValue::kTextList)
                    texts = value.textList().texts();
                else if (value.kind() != PropertyValue::kEmpty)
                    continue;
                texts.insert(texts.end(), added.begin(), added.end());
                db.setItemValue(item, key, PropertyValue(QV::DB::TextList(sortedUnique(std::move(texts)))));
            }
        }
        if (!removed.empty()) {
            for (const int32_t item : items_) {
                // Read again, because the adding pass may just have changed this list. A stored
                // {b, a} with c added and a removed is written as {a, b, c}, then as {b, c}.
                const PropertyValue value = db.entryValue(db.itemEntryForKey(item, key));
                if (value.kind() != PropertyValue::kTextList)
                    continue;
                std::vector<std::string> texts = sortedUnique(value.textList().texts());
                // binary_search needs removed in ascending order, which it has because it was
                // filled by walking a std::map.
                std::erase_if(texts, [&](const std::string& text) {
                    return std::binary_search(removed.begin(), removed.end(), text);
                });
                db.setItemValue(item, key, PropertyValue(QV::DB::TextList(std::move(texts))));
            }
        }
    }
}

void ItemAttributesMap::discardChanges()
{
    // The counts carry the discarded edits: the selection's own counts come
    // back from the store.
    const bool edited = dirty_;
    dropEdits();
    // Calls countAll and not recount, which is virtual and would notify the listeners of an
    // ItemSelectionManager.
    if (edited)
        countAll();
}

void ItemAttributesMap::dropEdits()
{
    attributeEdits_.clear();
    propertyEdits_.clear();
    listValueEdits_.clear();
    dirty_ = false;
}

// Leaves items_ and itemCount_ alone; addItem and removeItem keep those in step with the counts.
void ItemAttributesMap::tally(int32_t item, bool in)
{
    Database& db = Database::instance();
    const auto count = [&](const std::string& text) {
        in ? countTextIn(attributeCounts_, text) : countTextOut(attributeCounts_, text);
    };
    for (const std::string& text : db.itemAttributes(item))
        count(text);
    const std::vector<ItemProperty> properties = propertiesOf(db, item);
    for (const std::string& text : componentTexts(db, properties))
        count(text);
    // No key property counts are left to subtract from, so the property values need not be read.
    if (!in && keyPropertyCounts_.empty())
        return;
    for (const ItemProperty& property : properties) {
        if (!isKeyPropertyName(property.keyName) || !isCountedValue(db.entryValue(property.entry)))
            continue;
        if (in) {
            ++keyPropertyCounts_[property.key][property.entry];
            continue;
        }
        const auto key = keyPropertyCounts_.find(property.key);
        // setProperty may have dropped the key or replaced its values, so a miss here is normal
        // and is passed over.
        if (key == keyPropertyCounts_.end())
            continue;
        const auto value = key->second.find(property.entry);
        if (value == key->second.end())
            continue;
        if (value->second < 2) {
            key->second.erase(value);
            if (key->second.empty())
                keyPropertyCounts_.erase(key);
        } else {
            --value->second;
        }
    }
}

} // namespace BRWS
