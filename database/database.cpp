/*
 * Keeps sound items, their keyed values, attributes and sets as numbered table rows, and hands
 * those row numbers to callers, with -1 for "none". A value is stored once and shared: text,
 * integer, date-time or list gets its own row, an entry row joins it to a key, and an item holds a
 * list of entry rows. The Database methods run through withDatabase, which takes the lock and
 * supplies a fallback result, and the file-local helpers do the finding and appending. Changes to
 * what an item holds must keep three things in step: the item's list, the used-by references and
 * the cached lookups.
 */
#include "database/database.h"

#include "database/content_tables.h"
#include "database/query_vector.h"
#include "database/sound_database.h"
#include "database/store_internals.h"
#include "database/text_case.h"

#include "sound/sound_info.h"
#include "varave/gp/file_name.h"

#include <atomic>
#include <mutex>

namespace QV::DB {

namespace {

// Runs f on the open database under the critical section; the fallback when
// closed or when anything failed underneath.
template <class R, class F>
R withDatabase(R fallback, F&& f)
{
    // The lock is taken before the pointer is read and held until f returns. Some callbacks call
    // other Database methods, as itemForEntry calls setItemEntry, so the same thread must be able
    // to enter this lock again.
    QV::GP::ScopedCriticalSection hold(databaseLock());
    SoundDatabase* db = currentSoundDatabase();
    if (!db)
        return fallback;
    try {
        // The type of the fallback fixes the return type, so -1 gives an int32_t result and
        // std::string() a string. Callers can't tell a closed database from a failure, since both
        // yield the fallback.
        return f(*db);
    } catch (...) {
        return fallback;
    }
}

template <class F>
void withDatabaseDo(F&& f)
{
    // The 0 is a dummy result that lets a void callback use the same locking and catching. A
    // closed database makes the whole call a no-op.
    withDatabase(0, [&](SoundDatabase& db) {
        f(db);
        return 0;
    });
}

// Held as a plain pointer that nothing here deletes, so the object must outlive its use by
// itemForFile or be replaced with null first.
std::atomic<FileImport*> fileImport{nullptr};

// Guards only the hook, not the database. The mutex is not recursive, so don't call the hook while
// holding it.
std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

// Built on first use, so a hook can be installed even while other static objects are still being
// constructed. Access it only under hookLock().
SoundInfoHook& soundInfoHook()
{
    static SoundInfoHook hook;
    return hook;
}

bool validItem(SoundDatabase& db, int32_t item)
{
    return db.tables().contains(T::Items, item);
}

bool validEntry(SoundDatabase& db, int32_t entry)
{
    return db.tables().contains(T::Entries, entry);
}

// Going through this pair rather than calling addUser or removeUser directly is what drops the
// item's cached lookups along with the reference change.
void addReference(SoundDatabase& db, const char* table, int32_t row, int32_t item)
{
    Store::invalidateItem(db, item);
    db.tables().addUser(table, row, item);
}

void removeReference(SoundDatabase& db, const char* table, int32_t row, int32_t item)
{
    Store::invalidateItem(db, item);
    db.tables().removeUser(table, row, item);
}

// Adds (or releases) the references that holding entry e gives item i.
void entryReferences(SoundDatabase& db, int32_t e, int32_t item, bool add)
{
    // Adding and releasing share one walk so that both touch the same rows. A text entry, for
    // example, touches four: the entry, its key, the key's list value and the string. A row type
    // added to one direction only would leave references behind.
    ContentTables& t = db.tables();
    const EntryRow row = t.entry(e);
    const auto reference = [&](const char* table, int32_t r) {
        if (add)
            addReference(db, table, r, item);
        else
            removeReference(db, table, r, item);
    };
    reference(T::Entries, e);
    reference(T::Keys, row.key);
    switch (row.type) {
    case kTypeInteger:
        reference(T::Integers, row.value);
        break;
    case kTypeDateTime:
        reference(T::DateTimes, row.value);
        break;
    case kTypeText:
        reference(T::ListValues, t.listValue(row.key, row.value));
        reference(T::Strings, row.value);
        break;
    case kTypeTextList:
        reference(T::StringLists, row.value);
        // A list entry refers to its own list row and also to the strings inside it, so a string
        // used only within lists still has its users recorded.
        for (const int32_t member : t.list(T::StringLists, "Values", "Value", row.value)) {
            reference(T::ListValues, t.listValue(row.key, member));
            reference(T::Strings, member);
        }
        break;
    default:
        break;
    }
}

int32_t appendRow(SoundDatabase& db, const char* table)
{
    // Row numbers run from 0 without gaps, so the count is the next free number: with 5 rows
    // present the new one is 5. Deleting a row would make a later append collide with an existing
    // number, which is why removed items are put on a dead list instead.
    const int32_t row = db.tables().count(table);
    db.tables().storage().query("INSERT INTO " + sqlName(table) + "(_row) VALUES (?)").bind(1, row).run();
    return row;
}

int32_t firstRow(SqlQuery& q)
{
    // Turns "no result" into -1, the value that the find-or-append helpers test for.
    return q.step() ? static_cast<int32_t>(q.integer(0)) : -1;
}

// The string row holding exactly this text (Value, UpperCase, Debug).
int32_t findExactString(SoundDatabase& db, const std::string& text)
{
    SqlQuery q = db.tables().storage().query(
        "SELECT _row FROM \"PropertyStrings_B\" WHERE Value = ? AND UpperCase = ? AND Debug = ? ORDER BY _row LIMIT 1");
    // Value and UpperCase are bound as blobs and Debug as text, the same forms appendString
    // writes. Search and insert must stay alike here, or stored strings stop being found and get
    // appended again.
    q.bindBlob(1, text).bindBlob(2, upperCaseText(text)).bindText(3, text);
    return firstRow(q);
}

int32_t appendString(SoundDatabase& db, const std::string& text)
{
    // UpperCase is derived from the text at insert time, and textEntry searches by that column
    // alone, so a row written without it could not be matched regardless of case.
    const int32_t row = db.tables().count(T::Strings);
    db.tables()
        .storage()
        .query("INSERT INTO \"PropertyStrings_B\"(_row, Value, UpperCase, Debug) VALUES (?, ?, ?, ?)")
        .bind(1, row)
        .bindBlob(2, text)
        .bindBlob(3, upperCaseText(text))
        .bindText(4, text)
        .run();
    return row;
}

int32_t exactString(SoundDatabase& db, const std::string& text, bool add)
{
    const int32_t found = findExactString(db, text);
    // Reads as (found or not adding) ? found : append, so a plain lookup of an absent text returns
    // -1 and writes nothing.
    return found >= 0 || !add ? found : appendString(db, text);
}

// Finds (or appends, when asked) the row of a one-value table (integers,
// date-times) whose Value equals the bound value.
template <class Bind>
int32_t singleValueRow(SoundDatabase& db, const char* table, Bind bind, bool add)
{
    SqlStorage& s = db.tables().storage();
    SqlQuery q = s.query("SELECT _row FROM " + sqlName(table) + " WHERE Value = ? ORDER BY _row LIMIT 1");
    // The caller's bind is used twice, at parameter 1 for the search and at parameter 2 for the
    // insert, where parameter 1 is the row number. It must therefore bind just the value, at the
    // position it is given.
    bind(q, 1);
    const int32_t found = firstRow(q);
    if (found >= 0 || !add)
        return found;
    const int32_t row = db.tables().count(table);
    SqlQuery insert = s.query("INSERT INTO " + sqlName(table) + "(_row, Value) VALUES (?, ?)");
    bind(insert.bind(1, row), 2);
    insert.run();
    return row;
}

int32_t integerRow(SoundDatabase& db, int32_t value, bool add)
{
    return singleValueRow(db, T::Integers, [&](SqlQuery& q, int at) { q.bind(at, value); }, add);
}

int32_t dateTimeRow(SoundDatabase& db, const std::string& bytes, bool add)
{
    return singleValueRow(db, T::DateTimes, [&](SqlQuery& q, int at) { q.bindBlob(at, bytes); }, add);
}

int32_t stringListRow(SoundDatabase& db, const std::vector<int32_t>& members, bool add)
{
    ContentTables& t = db.tables();
    SqlStorage& s = t.storage();
    std::vector<int32_t> candidates;
    // An empty list has no rows in the values table, so it can't be found through a first member.
    // It is recognised by a list row that has no values at all.
    if (members.empty()) {
        SqlQuery q = s.query("SELECT _row FROM \"PropertyStringLists\" p WHERE NOT EXISTS (SELECT 1 FROM "
                             "\"PropertyStringLists_Values\" v WHERE v._row = p._row) ORDER BY _row LIMIT 1");
        if (q.step())
            candidates.push_back(static_cast<int32_t>(q.integer(0)));
    } else {
        // The first member narrows the search, and the full lists are compared afterwards. For
        // members {4, 7} the candidates are the lists starting with 4: {4, 9} is rejected and {4,
        // 7} returned. Order counts, so {7, 4} is another list.
        SqlQuery q = s.query("SELECT DISTINCT _row FROM \"PropertyStringLists_Values\" WHERE Value = ? AND _pos = 0 "
                             "ORDER BY _row");
        q.bind(1, members.front());
        while (q.step())
            candidates.push_back(static_cast<int32_t>(q.integer(0)));
    }
    for (const int32_t row : candidates)
        if (t.list(T::StringLists, "Values", "Value", row) == members)
            return row;
    if (!add)
        return -1;
    // The list row must exist first, because its number is what the members are stored under.
    const int32_t row = appendRow(db, T::StringLists);
    t.setList(T::StringLists, "Values", "Value", row, members);
    return row;
}

int32_t entryRow(SoundDatabase& db, int32_t key, int32_t type, int32_t value, bool add)
{
    // A negative value means the lookup of the value row found nothing. Passing it through lets
    // callers nest the calls without testing in between.
    if (value < 0)
        return -1;
    SqlStorage& s = db.tables().storage();
    SqlQuery q = s.query(
        "SELECT _row FROM \"PropertiesMap_B\" WHERE Key = ? AND Type = ? AND Value = ? ORDER BY _row LIMIT 1");
    q.bind(1, key).bind(2, type).bind(3, value);
    const int32_t found = firstRow(q);
    if (found >= 0 || !add)
        return found;
    const int32_t row = db.tables().count(T::Entries);
    s.query("INSERT INTO \"PropertiesMap_B\"(_row, Key, Type, Value) VALUES (?, ?, ?, ?)")
        .bind(1, row)
        .bind(2, key)
        .bind(3, type)
        .bind(4, value)
        .run();
    return row;
}

int32_t valueEntryOf(SoundDatabase& db, int32_t key, const PropertyValue& value, bool add)
{
    // Checked before anything is added, so an unknown key leaves no stray value rows behind.
    if (!db.tables().contains(T::Keys, key))
        return -1;
    ContentTables& t = db.tables();
    switch (value.kind()) {
    // An empty value shares the integer path, so it is stored as an integer entry and reads back
    // as an integer, not as empty.
    case PropertyValue::kEmpty:
    case PropertyValue::kInteger:
        return entryRow(db, key, kTypeInteger, integerRow(db, value.integer(), add), add);
    case PropertyValue::kText: {
        const int32_t row = exactString(db, value.text(), add);
        // Called for its effect, as the result is dropped: it ties the string to the key. A plain
        // lookup skips it so that it stays free of writes.
        if (add)
            t.listValue(key, row);
        return entryRow(db, key, kTypeText, row, add);
    }
    case PropertyValue::kDateTime:
        return entryRow(db, key, kTypeDateTime, dateTimeRow(db, dateTimeBytes(value.dateTime()), add), add);
    case PropertyValue::kTextList: {
        std::vector<int32_t> members;
        for (const std::string& text : value.textList().texts()) {
            const int32_t row = exactString(db, text, add);
            // When only looking up, one unknown text proves that no stored list can match, so the
            // search ends here. When adding, exactString appends the text instead.
            if (row < 0)
                return -1;
            if (add)
                t.listValue(key, row);
            members.push_back(row);
        }
        return entryRow(db, key, kTypeTextList, stringListRow(db, members, add), add);
    }
    }
    return -1;
}

// Finds the attribute by (Value, UpperCase, Debug); adds it (into the
// oldest dead row, else appended) when asked.
int32_t attributeRow(SoundDatabase& db, const std::string& text, bool add)
{
    SqlStorage& s = db.tables().storage();
    const std::string upper = upperCaseText(text);
    SqlQuery q = s.query(
        "SELECT _row FROM \"Attributes\" WHERE Value = ? AND UpperCase = ? AND Debug = ? ORDER BY _row LIMIT 1");
    q.bindBlob(1, text).bindBlob(2, upper).bindText(3, text);
    const int32_t found = firstRow(q);
    if (found >= 0 || !add)
        return found;
    // Taking a dead row removes the need to grow the table. The range check turns a missing or
    // out-of-range number into an append.
    int32_t row = db.tables().takeFirstDead(T::DeadAttributes);
    if (row < 0 || row >= db.tables().count(T::Attributes))
        row = appendRow(db, T::Attributes);
    // Reused and appended rows are both filled here: appendRow sets only the row number, and a
    // dead row may still hold its former text.
    s.query("UPDATE \"Attributes\" SET Value = ?, UpperCase = ?, Debug = ? WHERE _row = ?")
        .bindBlob(1, text)
        .bindBlob(2, upper)
        .bindText(3, text)
        .bind(4, row)
        .run();
    return row;
}

std::vector<int32_t> itemAttributeRows(SoundDatabase& db, int32_t item)
{
    return db.tables().list(T::Items, "Attributes", "Index", item);
}

std::vector<int32_t> itemEntryRows(SoundDatabase& db, int32_t item)
{
    return db.tables().list(T::Items, "Properties", "Index", item);
}

// Takes a plain function pointer, so the callbacks can't capture, and the key or entry sought
// travels in wanted instead. Only the first match goes, which is enough where an item holds one
// entry per key.
void removeEntryAt(SoundDatabase& db, int32_t item, bool (*matches)(SoundDatabase&, int32_t, int32_t),
                   int32_t wanted)
{
    if (!validItem(db, item))
        return;
    std::vector<int32_t> entries = itemEntryRows(db, item);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (matches(db, *it, wanted)) {
            // References are released while the entry number is still at hand. The loop has to end
            // after the erase, since that invalidates its iterators.
            entryReferences(db, *it, item, false);
            entries.erase(it);
            db.tables().setList(T::Items, "Properties", "Index", item, entries);
            return;
        }
    }
}

// Key paths: parts between separators, empty parts skipped.
std::vector<std::string> splitPath(const std::string& path)
{
    // A leading dot selects '.' as the separator, otherwise ':' is used. So ".a.b" gives a and b,
    // "a:b" gives the same two, and "a.b" stays one part.
    const char separator = !path.empty() && path.front() == '.' ? '.' : ':';
    std::vector<std::string> parts;
    std::string current;
    for (const char c : path) {
        if (c == separator) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

int32_t keyRow(SoundDatabase& db, const std::string& name)
{
    SqlStorage& s = db.tables().storage();
    SqlQuery q = s.query("SELECT _row FROM \"PropertyKeys\" WHERE Key = ? ORDER BY _row LIMIT 1");
    q.bindBlob(1, name);
    const int32_t found = firstRow(q);
    if (found >= 0)
        return found;
    const int32_t row = db.tables().count(T::Keys);
    s.query("INSERT INTO \"PropertyKeys\"(_row, Key, Category) VALUES (?, ?, 0)").bind(1, row).bindBlob(2, name).run();
    return row;
}

int32_t categoryRow(SoundDatabase& db, int32_t parent, const std::string& name)
{
    SqlStorage& s = db.tables().storage();
    // The parent is part of the match, so the same name under two parents makes two categories.
    SqlQuery q = s.query("SELECT _row FROM \"PropertyCategories\" WHERE Parent = ? AND Name = ? ORDER BY _row LIMIT 1");
    q.bind(1, parent).bindBlob(2, name);
    const int32_t found = firstRow(q);
    if (found >= 0)
        return found;
    const int32_t row = db.tables().count(T::Categories);
    s.query("INSERT INTO \"PropertyCategories\"(_row, Parent, Name) VALUES (?, ?, ?)")
        .bind(1, row)
        .bind(2, parent)
        .bindBlob(3, name)
        .run();
    return row;
}

int32_t setRow(SoundDatabase& db, const std::string& title)
{
    SqlQuery q = db.tables().storage().query("SELECT _row FROM \"Sets\" WHERE Title = ? ORDER BY _row LIMIT 1");
    q.bindBlob(1, title);
    return firstRow(q);
}

void attributeReferenceOff(SoundDatabase& db, int32_t attribute, int32_t item)
{
    removeReference(db, T::Attributes, attribute, item);
}

} // namespace

// ------------------------------------------------------------ store internals

namespace Store {

ItemSet liveItems(SoundDatabase& db)
{
    const int32_t count = db.tables().count(T::Items);
    // Starts with all rows set and takes out the dead ones: with 5 rows and row 2 dead, the result
    // is 0, 1, 3 and 4.
    ItemSet all = ~ItemSet(count);
    for (const int32_t dead : db.tables().deadList(T::DeadItems))
        all.erase(dead);
    return all;
}

int32_t entryForKey(SoundDatabase& db, int32_t item, int32_t key)
{
    // The cache is keyed by key first and item second. The reference stays usable across the query
    // below because nothing in between changes the cache.
    auto& perKey = db.valueCache()[key];
    const auto cached = perKey.find(item);
    if (cached != perKey.end())
        return cached->second;
    int32_t found = -1;
    SqlQuery q = db.tables().storage().query(
        "SELECT p.\"Index\" FROM \"Items_Properties\" p JOIN \"PropertiesMap_B\" e ON e._row = p.\"Index\" "
        "WHERE p._row = ? AND e.Key = ? ORDER BY p._pos LIMIT 1");
    q.bind(1, item).bind(2, key);
    if (q.step())
        found = static_cast<int32_t>(q.integer(0));
    // Misses are cached too, as -1, so asking again for a key the item lacks costs no query. The
    // result stays right only while changes to an item's entries go through invalidateItem.
    perKey[item] = found;
    return found;
}

PropertyValue entryValue(SoundDatabase& db, int32_t entry)
{
    ContentTables& t = db.tables();
    if (!t.contains(T::Entries, entry))
        return {};
    const EntryRow row = t.entry(entry);
    switch (row.type) {
    case kTypeInteger:
        return PropertyValue(static_cast<int32_t>(t.integer(T::Integers, "Value", row.value)));
    case kTypeText:
        return PropertyValue(t.bytes(T::Strings, "Value", row.value));
    case kTypeDateTime:
        return PropertyValue(dateTimeFromBytes(t.bytes(T::DateTimes, "Value", row.value)));
    case kTypeTextList: {
        std::vector<std::string> texts;
        for (const int32_t member : t.list(T::StringLists, "Values", "Value", row.value))
            texts.push_back(t.bytes(T::Strings, "Value", member));
        return PropertyValue(TextList(std::move(texts)));
    }
    default:
        // An entry of an unknown type reads as an empty value, just like an entry number that
        // doesn't exist.
        return {};
    }
}

void invalidateItem(SoundDatabase& db, int32_t item)
{
    // The per-key cache is cleared for this item only, but the text and criteria caches go
    // entirely. Callers often invalidate shortly before rewriting the item's list, so don't call
    // entryForKey between the two steps: it would cache the old entry again.
    forgetSortedItem(db, item);
    db.textCache().clear();
    db.criteriaCache().clear();
    for (auto& [key, perKey] : db.valueCache())
        perKey.erase(item);
}

int32_t findString(SoundDatabase& db, const std::string& text)
{
    // Compares Value alone, unlike findExactString, which also wants UpperCase and Debug to match.
    // The lowest row wins if several hold the text.
    SqlQuery q =
        db.tables().storage().query("SELECT _row FROM \"PropertyStrings_B\" WHERE Value = ? ORDER BY _row LIMIT 1");
    q.bindBlob(1, text);
    return firstRow(q);
}

} // namespace Store

// ------------------------------------------------------------------ Database

Database& Database::instance()
{
    static Database database;
    return database;
}

void Database::setFileImport(FileImport* import)
{
    fileImport.store(import);
}

void Database::setSoundInfoHook(SoundInfoHook hook)
{
    std::lock_guard<std::mutex> hold(hookLock());
    soundInfoHook() = std::move(hook);
}

int32_t Database::itemForFile(const QV::GP::FileName& file, FileTypeProxy* proxy)
{
    // The location entry is what identifies a file's item. On the Windows path "C:\A.wav" and
    // "c:\a.WAV" lead to the same string row, hence to the same entry and item.
    const int32_t key = keyForPath("URL");
    // POSIX file names differ by case; Windows-form locations match
    // case-free as they always did.
    const int32_t entry = file.isPosix() ? valueEntry(key, PropertyValue(file.fullPath()))
                                         : textEntry(key, file.fullPath());
    const int32_t item = itemForEntry(entry);
    // No item means the database is closed or something failed, so the importer is not called.
    if (item < 0)
        return item;
    if (FileImport* import = fileImport.load()) {
        // Type detection changes the file name object, so it works on a copy and the caller's
        // stays as it was. The importer runs after itemForEntry has let go of its hold on the
        // database lock.
        QV::GP::FileName copy(file);
        if (!copy.fileType())
            copy.detectFileType();
        import->importFile(item, copy, proxy, copy.fileType());
    }
    return item;
}

int32_t Database::itemForEntry(int32_t entry)
{
    return withDatabase(-1, [&](SoundDatabase& db) {
        if (!validEntry(db, entry))
            return -1;
        ContentTables& t = db.tables();
        const std::vector<int32_t> users = t.users(T::Entries, entry);
        int32_t item = -1;
        // A sole user is taken as the item straight away. With several, the Identifier decides: if
        // items 3 and 8 both hold entry 12 and only item 8 has Identifier 12, the result is 8.
        if (users.size() == 1) {
            item = users.front();
        } else {
            for (const int32_t user : users) {
                if (t.integer(T::Items, "Identifier", user) == entry) {
                    item = user;
                    break;
                }
            }
        }
        // Reached with -1 when no user qualified. A dead item row is reused before a new one is
        // appended.
        if (!validItem(db, item)) {
            item = t.takeFirstDead(T::DeadItems);
            if (!validItem(db, item))
                item = appendRow(db, T::Items);
            // Both lists and the Identifier are set explicitly, so a reused row starts out like a
            // fresh one. The entry itself goes into the list through setItemEntry below.
            t.setList(T::Items, "Properties", "Index", item, {});
            t.setList(T::Items, "Attributes", "Index", item, {});
            t.setInteger(T::Items, "Identifier", item, entry);
            // A new item changes what "all items" means to every cache.
            Store::invalidateItem(db, item);
        }
        setItemEntry(item, entry);
        return item;
    });
}

void Database::removeItem(int32_t& item)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (!validItem(db, item))
            return;
        ContentTables& t = db.tables();
        // The references are found through the item's own lists, so they have to be released
        // before those lists are emptied.
        for (const int32_t entry : itemEntryRows(db, item))
            entryReferences(db, entry, item, false);
        for (const int32_t attribute : itemAttributeRows(db, item))
            attributeReferenceOff(db, attribute, item);
        t.setInteger(T::Items, "Identifier", item, -1);
        t.setList(T::Items, "Properties", "Index", item, {});
        t.setList(T::Items, "Attributes", "Index", item, {});
        const std::vector<int32_t> dead = t.deadList(T::DeadItems);
        // The row stays in the table and is only marked as free. Listing it twice would let two
        // new items be given the same row.
        if (std::find(dead.begin(), dead.end(), item) == dead.end())
            t.appendDead(T::DeadItems, item);
        Store::invalidateItem(db, item);
    });
    // Runs outside the callback, so the caller's variable becomes -1 even if the database was
    // closed or the item was invalid.
    item = -1;
}

int32_t Database::itemIdentifier(int32_t item)
{
    return withDatabase(-1, [&](SoundDatabase& db) {
        // The result is -1 both for an invalid item and for one without an identifier.
        return validItem(db, item) ? static_cast<int32_t>(db.tables().integer(T::Items, "Identifier", item)) : -1;
    });
}

void Database::setItemIdentifier(int32_t item, int32_t entry)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (validItem(db, item) && db.tables().integer(T::Items, "Identifier", item) != entry)
            db.tables().setInteger(T::Items, "Identifier", item, entry);
    });
}

ItemSet Database::liveItems()
{
    return withDatabase(ItemSet(), [&](SoundDatabase& db) { return Store::liveItems(db); });
}

int32_t Database::itemCount()
{
    // Counts rows, including those of removed items. Use liveItems() for the items still in use.
    return withDatabase(0, [&](SoundDatabase& db) { return db.tables().count(T::Items); });
}

std::vector<int32_t> Database::itemEntries(int32_t item)
{
    return withDatabase(std::vector<int32_t>(), [&](SoundDatabase& db) { return itemEntryRows(db, item); });
}

int32_t Database::itemEntryForKey(int32_t item, int32_t key)
{
    return withDatabase(-1, [&](SoundDatabase& db) {
        return validItem(db, item) ? Store::entryForKey(db, item, key) : -1;
    });
}

void Database::setItemEntry(int32_t item, int32_t entry)
{
    withDatabaseDo([&](SoundDatabase& db) {
        // An entry of -1 from a failed lookup ends here, and setItemValue relies on that to leave
        // the item unchanged.
        if (!validItem(db, item) || !validEntry(db, entry))
            return;
        ContentTables& t = db.tables();
        entryReferences(db, entry, item, true);
        const int32_t key = t.entry(entry).key;
        std::vector<int32_t> entries = itemEntryRows(db, item);
        // An item holds at most one entry per key, so a new entry takes the place of the old one
        // and keeps its position. With entries {4, 9}, where 4 and 15 share a key, setting 15
        // gives {15, 9}.
        for (int32_t& held : entries) {
            if (t.entry(held).key != key)
                continue;
            const int32_t identifier = static_cast<int32_t>(t.integer(T::Items, "Identifier", item));
            // The Identifier follows the replacement when it belongs to the same key. Otherwise
            // itemForEntry could not recognise the item by its new entry when several items share
            // it.
            if (validEntry(db, identifier) && t.entry(identifier).key == key)
                t.setInteger(T::Items, "Identifier", item, entry);
            entryReferences(db, held, item, false);
            held = entry;
            t.setList(T::Items, "Properties", "Index", item, entries);
            return;
        }
        entries.push_back(entry);
        t.setList(T::Items, "Properties", "Index", item, entries);
    });
}

void Database::setItemValue(int32_t item, int32_t key, const PropertyValue& value)
{
    setItemEntry(item, valueEntry(key, value));
}

void Database::removeItemKey(int32_t item, int32_t key)
{
    withDatabaseDo([&](SoundDatabase& db) {
        removeEntryAt(
            db, item, [](SoundDatabase& d, int32_t e, int32_t k) { return d.tables().entry(e).key == k; }, key);
    });
}

void Database::removeItemEntry(int32_t item, int32_t entry)
{
    withDatabaseDo([&](SoundDatabase& db) {
        removeEntryAt(db, item, [](SoundDatabase&, int32_t e, int32_t wanted) { return e == wanted; }, entry);
    });
}

std::vector<std::string> Database::itemAttributes(int32_t item)
{
    return withDatabase(std::vector<std::string>(), [&](SoundDatabase& db) {
        std::vector<std::string> texts;
        for (const int32_t attribute : itemAttributeRows(db, item))
            texts.push_back(db.tables().bytes(T::Attributes, "Value", attribute));
        return texts;
    });
}

bool Database::itemHasAttribute(int32_t item, const std::string& text)
{
    return withDatabase(false, [&](SoundDatabase& db) {
        const int32_t attribute = attributeRow(db, text, false);
        if (attribute < 0)
            return false;
        const std::vector<int32_t> held = itemAttributeRows(db, item);
        return std::find(held.begin(), held.end(), attribute) != held.end();
    });
}

void Database::addItemAttribute(int32_t item, const std::string& text)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (!validItem(db, item))
            return;
        const int32_t attribute = attributeRow(db, text, true);
        std::vector<int32_t> held = itemAttributeRows(db, item);
        // Checked before the reference is added, so an attribute the item already has is neither
        // listed nor counted as used a second time.
        if (std::find(held.begin(), held.end(), attribute) != held.end())
            return;
        held.push_back(attribute);
        db.tables().setList(T::Items, "Attributes", "Index", item, held);
        addReference(db, T::Attributes, attribute, item);
    });
}

void Database::removeItemAttribute(int32_t item, const std::string& text)
{
    withDatabaseDo([&](SoundDatabase& db) {
        const int32_t attribute = db.tables().findAttributeByValue(text);
        if (attribute < 0 || !validItem(db, item))
            return;
        std::vector<int32_t> held = itemAttributeRows(db, item);
        const auto it = std::find(held.begin(), held.end(), attribute);
        if (it == held.end())
            return;
        attributeReferenceOff(db, attribute, item);
        held.erase(it);
        db.tables().setList(T::Items, "Attributes", "Index", item, held);
    });
}

void Database::clearItemAttributes(int32_t item)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (!validItem(db, item))
            return;
        // Read the held attributes first and empty the list afterwards, since the list is the only
        // record used here to find which references to release.
        for (const int32_t attribute : itemAttributeRows(db, item))
            attributeReferenceOff(db, attribute, item);
        db.tables().setList(T::Items, "Attributes", "Index", item, {});
    });
}

int32_t Database::keyForPath(const std::string& path)
{
    return withDatabase(-1, [&](SoundDatabase& db) {
        const std::vector<std::string> parts = splitPath(path);
        // A path without any names, such as an empty one or "::", has no key.
        if (parts.empty())
            return -1;
        int32_t parent = -1;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            parent = categoryRow(db, parent, parts[i]);
        return keyRow(db, parts.back());
    });
}

int32_t Database::addKey(const std::string& name)
{
    return withDatabase(-1, [&](SoundDatabase& db) { return keyRow(db, name); });
}

std::string Database::keyName(int32_t key)
{
    return withDatabase(std::string(), [&](SoundDatabase& db) { return db.tables().bytes(T::Keys, "Key", key); });
}

int32_t Database::addCategory(int32_t parent, const std::string& name)
{
    return withDatabase(-1, [&](SoundDatabase& db) { return categoryRow(db, parent, name); });
}

int32_t Database::entryKey(int32_t entry)
{
    return withDatabase(-1, [&](SoundDatabase& db) { return validEntry(db, entry) ? db.tables().entry(entry).key : -1; });
}

int32_t Database::textEntry(int32_t key, const std::string& text)
{
    return withDatabase(-1, [&](SoundDatabase& db) {
        if (!db.tables().contains(T::Keys, key))
            return -1;
        // Matches by upper-case form, and the oldest stored spelling wins. If "ABC" is already
        // stored, asking for "abc" returns the entry whose text is "ABC". Use valueEntry when the
        // exact spelling matters.
        SqlQuery q = db.tables().storage().query(
            "SELECT _row FROM \"PropertyStrings_B\" WHERE UpperCase = ? ORDER BY _row LIMIT 1");
        q.bindBlob(1, upperCaseText(text));
        int32_t row = firstRow(q);
        if (row < 0)
            row = appendString(db, text);
        return entryRow(db, key, kTypeText, row, true);
    });
}

int32_t Database::valueEntry(int32_t key, const PropertyValue& value)
{
    return withDatabase(-1, [&](SoundDatabase& db) { return valueEntryOf(db, key, value, true); });
}

int32_t Database::findValueEntry(int32_t key, const PropertyValue& value)
{
    // Passing false keeps this a pure lookup: an absent value gives -1, whereas valueEntry would
    // append it.
    return withDatabase(-1, [&](SoundDatabase& db) { return valueEntryOf(db, key, value, false); });
}

PropertyValue Database::entryValue(int32_t entry)
{
    return withDatabase(PropertyValue(), [&](SoundDatabase& db) { return Store::entryValue(db, entry); });
}

std::vector<int32_t> Database::entriesForKey(int32_t key)
{
    return withDatabase(std::vector<int32_t>(), [&](SoundDatabase& db) {
        std::vector<int32_t> entries;
        // Entries with no row in the used-by table are left out, so the result lists values that
        // are in use, not all values ever stored for the key.
        SqlQuery q = db.tables().storage().query(
            "SELECT e._row FROM \"PropertiesMap_B\" e WHERE e.Key = ? AND EXISTS (SELECT 1 FROM "
            "\"PropertiesMap_B_UsedBy\" u WHERE u._row = e._row) ORDER BY e._row");
        q.bind(1, key);
        while (q.step())
            entries.push_back(static_cast<int32_t>(q.integer(0)));
        return entries;
    });
}

int32_t Database::findSet(const std::string& title)
{
    return withDatabase(-1, [&](SoundDatabase& db) { return setRow(db, title); });
}

std::string Database::setTitle(int32_t set)
{
    // Reads the title despite the verb-like name, where "set" is the noun. Changing it is done by
    // renameSet.
    return withDatabase(std::string(), [&](SoundDatabase& db) { return db.tables().bytes(T::Sets, "Title", set); });
}

int32_t Database::addSet(const std::string& title)
{
    return withDatabase(-1, [&](SoundDatabase& db) {
        // An existing title returns its row, so calling this twice with one title gives the same
        // set both times.
        const int32_t found = setRow(db, title);
        if (found >= 0)
            return found;
        const int32_t row = db.tables().count(T::Sets);
        db.tables()
            .storage()
            .query("INSERT INTO \"Sets\"(_row, Title, Debug) VALUES (?, ?, ?)")
            .bind(1, row)
            .bindBlob(2, title)
            .bindText(3, title)
            .run();
        return row;
    });
}

void Database::renameSet(int32_t set, const std::string& title)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (!db.tables().contains(T::Sets, set))
            return;
        db.tables()
            .storage()
            .query("UPDATE \"Sets\" SET Title = ?, Debug = ? WHERE _row = ?")
            .bindBlob(1, title)
            .bindText(2, title)
            .bind(3, set)
            .run();
    });
}

std::vector<std::string> Database::setMembers(int32_t set)
{
    return withDatabase(std::vector<std::string>(), [&](SoundDatabase& db) {
        std::vector<std::string> texts;
        for (const int32_t attribute : db.tables().list(T::Sets, "Members", "Index", set))
            texts.push_back(db.tables().bytes(T::Attributes, "Value", attribute));
        return texts;
    });
}

void Database::replaceSetMembers(int32_t set, const std::vector<std::string>& texts)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (!db.tables().contains(T::Sets, set))
            return;
        std::vector<int32_t> members;
        for (const std::string& text : texts) {
            const int32_t attribute = attributeRow(db, text, true);
            // Repeated texts are kept once, at their first position: a, b, a becomes a, b. The
            // comparison is by attribute row, not by text.
            if (std::find(members.begin(), members.end(), attribute) == members.end())
                members.push_back(attribute);
        }
        db.tables().setList(T::Sets, "Members", "Index", set, members);
    });
}

void Database::addSetMember(int32_t set, const std::string& text)
{
    withDatabaseDo([&](SoundDatabase& db) {
        if (!db.tables().contains(T::Sets, set))
            return;
        const int32_t attribute = attributeRow(db, text, true);
        std::vector<int32_t> members = db.tables().list(T::Sets, "Members", "Index", set);
        if (std::find(members.begin(), members.end(), attribute) != members.end())
            return;
        members.push_back(attribute);
        db.tables().setList(T::Sets, "Members", "Index", set, members);
    });
}

bool Database::writeSoundInfo(const QV::SND::SoundInfo& info, int32_t item)
{
    const auto setText = [&](const char* name, const std::string& text) {
        const int32_t key = keyForPath(name);
        // An empty field removes the key from the item, so a value from an earlier write doesn't
        // linger and no empty string is stored.
        if (text.empty())
            removeItemKey(item, key);
        else
            setItemEntry(item, valueEntry(key, PropertyValue(text)));
    };
    // The std::set hands over the texts in sorted order. Since list rows are matched by order,
    // equal sets then end up sharing one stored list.
    const auto setList = [&](const char* name, const std::set<std::string>& texts) {
        const int32_t key = keyForPath(name);
        if (texts.empty())
            removeItemKey(item, key);
        else
            setItemEntry(item, valueEntry(key, PropertyValue(TextList(std::vector<std::string>(texts.begin(), texts.end())))));
    };
    // Attributes are cleared before the hook runs, so those the hook adds itself survive.
    clearItemAttributes(item);
    setText("Name", info.name);
    setText("Vendor", info.vendor);
    setText("Author", info.author);
    setText("Bank", info.firstBank());
    setText("Comment", info.comment);
    setText("Color", info.color);
    setText("Inputs", info.inputs);
    setText("Outputs", info.outputs);
    SoundInfoHook hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook may call
        // setSoundInfoHook without deadlocking on itself.
        std::lock_guard<std::mutex> hold(hookLock());
        hook = soundInfoHook();
    }
    // With no hook installed the record's attributes are added as they are. A hook that returns
    // false keeps them out.
    if (!hook || hook(info, item))
        for (const std::string& attribute : info.attributes)
            addItemAttribute(item, attribute);
    // The record's module names are its components; the names it lists as
    // components proper are the external ones.
    setList("Components", info.modules);
    setList("External Components", info.components);
    return true;
}

void Database::commit()
{
    withDatabaseDo([](SoundDatabase& db) { db.commit(); });
}

bool Database::isReadOnly()
{
    // The fallback is true, so a closed or failing database reports itself as read-only and
    // callers that ask first won't try to write.
    return withDatabase(true, [](SoundDatabase& db) { return db.isReadOnly(); });
}

bool Database::nameMatched()
{
    return withDatabase(false, [](SoundDatabase& db) { return db.nameMatched(); });
}

const int32_t* topCategoryParent()
{
    // The pointer refers to a static, so it stays valid for the whole run. The value is the same
    // -1 that keyForPath uses as the parent of a first-level category.
    static const int32_t top = -1;
    return &top;
}

} // namespace QV::DB
