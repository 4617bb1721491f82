#pragma once
// BRWS::ItemAttributesMap: the database items selected in the results list,
// seen as one whole. For every attribute text it counts how many selected
// items carry it (an item's "Components" texts count as attributes), and for
// every value of the key properties (the names keyPropertyNames holds) how
// many selected items have that value; the attribute lists show from these
// counts whether none, all or some of the selection carries a value. It
// also records the user's edits of the selection (pending edits) until
// applyChanges writes them to the content database in one step.
//
// Items, property keys and property ids (entries) are the store's 32-bit
// rows (QV::DB::Database). A count that falls to 0 leaves its map, and so
// does a key whose value map becomes empty. Every change of the selection
// discards the pending edits, and the counts then no longer show them.
//
// Threads: the GUI thread only; the store serialises its own accesses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace BRWS {

class ItemAttributesMap {
public:
    using AttributeCounts = std::map<std::string, int32_t>;
    // key id -> property id -> count
    using KeyPropertyCounts = std::map<int32_t, std::map<int32_t, int32_t>>;

    ItemAttributesMap() = default;
    virtual ~ItemAttributesMap() = default;
    ItemAttributesMap(const ItemAttributesMap&) = delete;
    ItemAttributesMap& operator=(const ItemAttributesMap&) = delete;

    // Records the edit. On: every selected item now carries the text (its
    // count becomes the item count); off: none does (its count goes).
    virtual void setAttribute(const std::string& text, bool on);
    // Records the edit. On: the property is the only value of its key on
    // the selection (with the item count); off: the key's counts go.
    virtual void setProperty(int32_t property, bool on);
    // Records that the text goes into (mode non-zero) or out of (0) the
    // text list of the key named so (created in the store when missing).
    // The counts do not change.
    virtual void setListValue(const std::string& keyName, const std::string& value, int32_t mode);
    // clear, then addItem.
    virtual void selectOnly(int32_t item);
    // Counts the item in and appends it; the caller adds an item once.
    virtual void addItem(int32_t item);
    // Counts the item out and takes its first occurrence out of the list;
    // nothing when it is not selected.
    virtual void removeItem(int32_t item);
    // Discards pending edits, empties the counts and the item list.
    virtual void clear();
    // Makes the selection the given ids (repeats count once), counting only
    // the items that change unless fewer than half of the selected items
    // stay, in which case it counts the given ones afresh.
    virtual void setItems(const std::vector<int32_t>& items);
    // Counts every selected item again from the store's current contents;
    // items and pending edits stay.
    virtual void recount();

    // 0: no selected item carries the text; 1: all do; 2: some do.
    int32_t attributeState(const std::string& text) const;
    // Writes the pending edits to the store (attributes, then properties,
    // then text-list values, each in ascending order). The edits and the
    // dirty flag stay: the tab re-saves the edited items' files afterwards,
    // and applying the same edits again changes nothing more.
    void applyChanges();
    // Forgets the pending edits; when there were any, the counts are read
    // from the store again, since they showed the edits.
    void discardChanges();

    int32_t itemCount() const { return itemCount_; }
    const std::vector<int32_t>& items() const { return items_; }
    const AttributeCounts& attributeCounts() const { return attributeCounts_; }
    const KeyPropertyCounts& keyPropertyCounts() const { return keyPropertyCounts_; }
    const std::map<std::string, bool>& attributeEdits() const { return attributeEdits_; }
    const std::map<int32_t, bool>& propertyEdits() const { return propertyEdits_; }
    const std::map<int32_t, std::map<std::string, int32_t>>& listValueEdits() const { return listValueEdits_; }
    bool isDirty() const { return dirty_; }

    // The property key names whose values are counted (exact names), in
    // order. Process-wide; the database tab sets "Vendor", "Author" and
    // "Bank". GUI thread.
    static void setKeyPropertyNames(std::vector<std::string> names);
    static const std::vector<std::string>& keyPropertyNames();

private:
    // Counts the item in or out.
    void tally(int32_t item, bool in);
    void countAll();
    void dropEdits();

    int32_t itemCount_ = 0;
    AttributeCounts attributeCounts_;
    KeyPropertyCounts keyPropertyCounts_;
    std::vector<int32_t> items_;
    std::map<std::string, bool> attributeEdits_;
    std::map<int32_t, bool> propertyEdits_;
    std::map<int32_t, std::map<std::string, int32_t>> listValueEdits_;
    bool dirty_ = false;
    bool itemsSorted_ = true;
};

} // namespace BRWS
