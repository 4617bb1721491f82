#pragma once
// QV::DB::Database: the record operations of the content database, on the
// one open SoundDatabase of the process. Items, attributes, property keys,
// categories, property entries and sets are 32-bit row indices; -1 is none,
// and so is any index outside its table. Every operation holds the database
// critical section for its own duration (re-entrant); the composite ones
// (itemForFile, setItemValue, writeSoundInfo) take none of their own, so a
// sequence of operations is not atomic. On a closed store every operation
// answers -1, empty or false and changes nothing; nothing throws.
//
// Every change of an item's references empties the text and criterion
// caches and drops the item from the sort-order and value caches.
//
// Threads: any.

#include "database/item_set.h"
#include "database/property_value.h"
#include "database/query.h"

#include "varave/gp/file_type.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QV::GP {
class FileName;
}
namespace QV::SND {
class SoundInfo;
}

namespace QV::DB {

// The per-file-kind handler of the store (its own layer; opaque here).
class FileTypeProxy;

// The per-file import that ends itemForFile: indexes one file's facts onto
// its item. Installed by the layer that owns the file scan.
class FileImport {
public:
    virtual ~FileImport() = default;
    virtual void importFile(int32_t item, const QV::GP::FileName& file, FileTypeProxy* proxy,
                            QV::GP::FileTypeHandle type) = 0;
};

// Called by writeSoundInfo with the record and the item; false keeps the
// record's attributes off the item.
using SoundInfoHook = std::function<bool(const QV::SND::SoundInfo& info, int32_t item)>;

class Database {
public:
    static Database& instance();

    // Process-wide; set while no other thread uses the store. Null or an
    // empty function removes.
    static void setFileImport(FileImport* import);
    static void setSoundInfoHook(SoundInfoHook hook);

    // --- items ----------------------------------------------------------
    // The item of a file: its location is the "URL" text entry of the full
    // path, matched exactly for POSIX paths and case-free for Windows-form
    // paths. Then the installed per-file import runs (outside the lock).
    int32_t itemForFile(const QV::GP::FileName& file, FileTypeProxy* proxy);
    // The item whose location is the entry (created when none), which then
    // holds the entry.
    int32_t itemForEntry(int32_t entry);
    // Releases every reference of the item, frees its row and sets the
    // handle to -1.
    void removeItem(int32_t& item);
    int32_t itemIdentifier(int32_t item);
    void setItemIdentifier(int32_t item, int32_t entry);
    // The live items, and the Items row count.
    ItemSet liveItems();
    int32_t itemCount();

    // --- properties -----------------------------------------------------
    std::vector<int32_t> itemEntries(int32_t item);
    int32_t itemEntryForKey(int32_t item, int32_t key);
    // Adds the entry's references, then replaces the item's entry of the
    // same key (releasing it) or appends.
    void setItemEntry(int32_t item, int32_t entry);
    void setItemValue(int32_t item, int32_t key, const PropertyValue& value);
    void removeItemKey(int32_t item, int32_t key);
    void removeItemEntry(int32_t item, int32_t entry);

    // --- attributes -----------------------------------------------------
    std::vector<std::string> itemAttributes(int32_t item);
    bool itemHasAttribute(int32_t item, const std::string& text);
    void addItemAttribute(int32_t item, const std::string& text);
    void removeItemAttribute(int32_t item, const std::string& text);
    void clearItemAttributes(int32_t item);

    // --- keys, categories and entries -------------------------------------
    // A key path: parts separated by ":" (or, for a path starting with ".",
    // by "."); the last part is the key, the others categories from the top.
    int32_t keyForPath(const std::string& path);
    int32_t addKey(const std::string& name);
    std::string keyName(int32_t key);
    int32_t addCategory(int32_t parent, const std::string& name);
    int32_t entryKey(int32_t entry);
    // The text entry matched case-free (a new text row when none matches).
    int32_t textEntry(int32_t key, const std::string& text);
    // Finds or adds the entry of an exact value (an empty value is the
    // integer 0).
    int32_t valueEntry(int32_t key, const PropertyValue& value);
    // The same without adding anything: -1 when the value or its entry does
    // not exist.
    int32_t findValueEntry(int32_t key, const PropertyValue& value);
    PropertyValue entryValue(int32_t entry);
    // Every entry of the key that some item uses, in index order.
    std::vector<int32_t> entriesForKey(int32_t key);

    // --- sets -----------------------------------------------------------
    int32_t findSet(const std::string& title);
    std::string setTitle(int32_t set);
    int32_t addSet(const std::string& title);
    void renameSet(int32_t set, const std::string& title);
    std::vector<std::string> setMembers(int32_t set);
    void replaceSetMembers(int32_t set, const std::vector<std::string>& texts);
    void addSetMember(int32_t set, const std::string& text);

    // Writes a sound-info record's texts, attributes and component lists
    // onto the item. Always true.
    bool writeSoundInfo(const QV::SND::SoundInfo& info, int32_t item);

    // --- open state -----------------------------------------------------
    void commit();
    bool isReadOnly();
    bool nameMatched();

    // --- queries --------------------------------------------------------
    // The criterion's matches within `input`; textCounter counts the
    // non-empty full-text criteria evaluated.
    ItemSet evaluate(const Query::Criterion& criterion, const ItemSet& input, int32_t& textCounter);
    // Evaluates over all live items, builds the sorted result and hands it
    // to the callback after leaving the critical section.
    void runQuery(const Query& query, Query::Callback& callback);
    // The result of a query, as runQuery would deliver it.
    std::shared_ptr<Query::Vector::Worker> queryResult(const Query& query);
};

// The shared -1 from which category walks start; never changed.
const int32_t* topCategoryParent();

} // namespace QV::DB
