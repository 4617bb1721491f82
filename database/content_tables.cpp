/*
 * Keeps the content database's records as numbered rows in SQL tables and brings older layouts
 * forward. declareViews runs first: it declares the tables, moves the rows of the old flat views
 * and answers the version it found, which upgradeAfterDeclare then uses to convert data, remove
 * leftover views and store the current version. Both rest on the row operations further down,
 * which share one storage. Tables refer to each other by row index, so whatever moves a row must
 * move its user list too.
 */
#include "database/content_tables.h"

#include "database/view_description.h"

#include <string>

namespace QV::DB {

namespace {

std::string quoted(const char* name)
{
    return sqlName(name);
}

// A nested list is a table of its own, named after its parent: PropertyStrings_B gives
// PropertyStrings_B_UsedBy, whose _row column holds the index of the parent row.
std::string usedByTable(const char* table)
{
    return sqlName(std::string(table) + "_UsedBy");
}

// The old flat views that layouts before 12 kept beside the blocked ones.
constexpr const char* kOldEntriesDescription = "PropertyMap[Key:I,Type:I,Value:I,UsedBy[Item:I]]";
constexpr const char* kOldStringsDescription = "PropertyStrings[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]";

// Removes the first occurrence of `text` from `structure`; true when found.
bool removeFirst(std::string& structure, const std::string& text)
{
    // Callers put a comma in front of the view text so that the separator goes with it. A view
    // standing first in the structure has no such comma and is not matched.
    const std::size_t at = structure.find(text);
    if (at == std::string::npos)
        return false;
    structure.erase(at, text.size());
    return true;
}

} // namespace

int32_t ContentTables::storedVersion()
{
    SqlQuery q = storage_.query("SELECT Value FROM \"Version\" ORDER BY _row LIMIT 1");
    return q.step() ? static_cast<int32_t>(q.integer(0)) : 0;
}

std::string ContentTables::storedName()
{
    return bytes(T::Version, "Name", 0);
}

int32_t ContentTables::declareViews(const std::string& productName)
{
    // Version is declared ahead of the other views because its row decides how they are treated. A
    // storage without that row gets one with the current version, reads it back as 13 and so skips
    // the version-dependent steps below.
    storage_.declare(kDataViewDescriptions[0]);
    if (count(T::Version) == 0) {
        SqlQuery add = storage_.query("INSERT INTO \"Version\"(_row, Value, Name, Debug) VALUES (0, ?, ?, ?)");
        add.bind(1, kCurrentVersion).bindBlob(2, productName).bindText(3, productName);
        add.run();
    }
    const int32_t version = storedVersion();

    for (std::size_t i = 1; i < kDataViewDescriptions.size(); ++i) {
        const std::string description = kDataViewDescriptions[i];
        storage_.declare(description);
        // Layouts before 12 kept the entries and texts in flat views; their
        // rows go in front of the (still empty) blocked views, so that every
        // row keeps its index.
        if (version < 12 && description.rfind("PropertiesMap_B[", 0) == 0) {
            // The flat view is declared here so that the move has a table to count and copy from;
            // when it is empty, nothing moves.
            storage_.declare(kOldEntriesDescription);
            moveToFrontOf("PropertyMap", T::Entries, {"Key", "Type", "Value"});
        }
        if (version < 12 && description.rfind("PropertyStrings_B[", 0) == 0) {
            storage_.declare(kOldStringsDescription);
            moveToFrontOf("PropertyStrings", T::Strings, {"Value", "UpperCase", "Debug"});
        }
    }
    // The hash maps of the stored form are indexes over their key columns;
    // the others serve lookups that would otherwise scan (the first row in
    // index order still wins, as every lookup orders by row).
    storage_.ensureIndex("PropertiesMap_H", T::Entries, {"Key", "Type", "Value"});
    storage_.ensureIndex("PropertyStrings_H", T::Strings, {"Value"});
    storage_.ensureIndex("PropertyStringsUpper_H", T::Strings, {"UpperCase", "Value"});
    storage_.ensureIndex("PropertyIntegers_H", T::Integers, {"Value"});
    storage_.ensureIndex("PropertyDateTimes_H", T::DateTimes, {"Value"});
    storage_.ensureIndex("ListValueMap_H", T::ListValues, {"Key", "Value"});
    storage_.ensureIndex("Attributes_Value", T::Attributes, {"Value"});
    storage_.ensureIndex("PropertyKeys_Key", T::Keys, {"Key"});
    storage_.ensureIndex("PropertyCategories_Name", T::Categories, {"Parent", "Name"});
    storage_.ensureIndex("Sets_Title", T::Sets, {"Title"});
    storage_.ensureIndex("Items_Identifier", T::Items, {"Identifier"});
    storage_.ensureIndex("PropertyStringLists_Values_Value", "PropertyStringLists_Values", {"Value", "_pos"});
    storage_.ensureIndex("Items_Properties_Index", "Items_Properties", {"Index"});
    storage_.ensureIndex("Sets_Members_Index", "Sets_Members", {"Index"});

    // Version row: the product name where an old layout had none, and the
    // readable copy that layouts before 6 lacked.
    if (version < 3 || storedName().empty()) {
        SqlQuery q = storage_.query("UPDATE \"Version\" SET Name = ? WHERE _row = 0");
        q.bindBlob(1, productName).run();
    }
    if (version < 6) {
        SqlQuery q = storage_.query("UPDATE \"Version\" SET Debug = ? WHERE _row = 0");
        q.bindText(1, productName).run();
    }
    // The row still holds this version, since only upgradeAfterDeclare raises it. Without that
    // second call an old storage stays marked as old.
    return version;
}

// Runs the steps in ascending order, each behind its own version limit, so a storage enters at the
// first step it lacks: version 8 starts with the attribute cleanup, while version 12 needs no
// conversion and only has its number set. Must follow declareViews, because the last removal drops
// the flat views whose rows were moved there.
void ContentTables::upgradeAfterDeclare(int32_t version)
{
    if (version >= kCurrentVersion)
        return;
    if (version < 2)
        storage_.exec("UPDATE \"PropertyKeys\" SET Category = -1");
    if (version < 7) {
        std::string structure = storage_.structure();
        if (removeFirst(structure, std::string(",") + kLockViewDescription))
            storage_.restructure(structure);
    }
    if (version < 8) {
        // Builds the user lists of the (key, text) pairs from the items' own entries. If item 4
        // has an entry with key 2, type 1 and value 17, the pair (2, 17) is found or appended and
        // item 4 becomes its user; a later item with the same pair reuses that row.
        const int32_t items = count(T::Items);
        for (int32_t item = 0; item < items; ++item) {
            for (const int32_t e : list(T::Items, "Properties", "Index", item)) {
                // An index without a row reads as type -1 and is passed over.
                const EntryRow row = entry(e);
                if (row.type == kTypeText)
                    addUser(T::ListValues, listValue(row.key, row.value), item);
            }
        }
    }
    if (version < 9) {
        const int32_t invalid = findAttributeByValue("Invalid File");
        if (invalid >= 0) {
            // This is a copy, so removeUser can shorten the stored list while the loop runs.
            const std::vector<int32_t> items = users(T::Attributes, invalid);
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                std::vector<int32_t> attributes = list(T::Items, "Attributes", "Index", *it);
                for (auto a = attributes.begin(); a != attributes.end(); ++a) {
                    if (*a == invalid) {
                        // erase invalidates the iterator, so the loop has to end here. One list
                        // entry goes for each user entry removed below, which keeps the two in
                        // step for an item listed twice. The attribute row itself stays, so the
                        // indices of other attributes hold.
                        attributes.erase(a);
                        setList(T::Items, "Attributes", "Index", *it, attributes);
                        break;
                    }
                }
                removeUser(T::Attributes, invalid, *it);
            }
        }
    }
    if (version < 12) {
        std::string structure = storage_.structure();
        bool changed = false;
        if (version <= 9) {
            // removeFirst stands left of the || so that it runs even when changed is already true;
            // the other way round, the first hit would suppress the later removals.
            changed = removeFirst(structure, ",Attributes_H[_H:I,_R:I]") || changed;
            changed = removeFirst(structure, ",PropertyKeys_H[_H:I,_R:I]") || changed;
        }
        changed = removeFirst(structure, std::string(",") + kOldEntriesDescription) || changed;
        changed = removeFirst(structure, std::string(",") + kOldStringsDescription) || changed;
        if (changed)
            storage_.restructure(structure);
    }
    // Written last, after every conversion, so the stored number does not claim a layout that is
    // still being built.
    setInteger(T::Version, "Value", 0, kCurrentVersion);
}

// The old rows keep their indices 0 to moved - 1, so references to them stay valid, and rows
// already in the blocked table move up by that amount. Emptying the old table at the end makes a
// second call return at the count check instead of inserting the rows twice.
void ContentTables::moveToFrontOf(const char* oldTable, const char* blockedTable,
                                  const std::vector<std::string>& columns)
{
    const int32_t moved = count(oldTable);
    if (moved == 0)
        return;
    const std::string blocked = quoted(blockedTable);
    const std::string blockedUsers = usedByTable(blockedTable);
    const std::string shift = std::to_string(moved);
    // Make room at the front: through negative rows, so that no two rows
    // ever share an index on the way.
    storage_.exec("UPDATE " + blocked + " SET _row = -_row - 1 - " + shift);
    // With 3 rows to insert, row 0 became -4 in the step before and now becomes 3; row 1 went to
    // -5 and becomes 4.
    storage_.exec("UPDATE " + blocked + " SET _row = -_row - 1");
    // The user entries follow their parent rows by the same amount. This has to happen before the
    // old users are inserted, or those would be shifted as well.
    storage_.exec("UPDATE " + blockedUsers + " SET _row = _row + " + shift);
    std::string names;
    for (const std::string& column : columns)
        names += ", " + sqlName(column);
    storage_.exec("INSERT INTO " + blocked + "(_row" + names + ") SELECT _row" + names + " FROM " + quoted(oldTable));
    storage_.exec("INSERT INTO " + blockedUsers + "(_row, Item) SELECT _row, Item FROM " + usedByTable(oldTable));
    storage_.exec("DELETE FROM " + quoted(oldTable));
    storage_.exec("DELETE FROM " + usedByTable(oldTable));
}

int32_t ContentTables::count(const char* table)
{
    return storage_.rowCount(table);
}

// A stored 0 and a missing row give the same answer; use contains where the difference matters.
int64_t ContentTables::integer(const char* table, const char* column, int32_t row)
{
    // SQL parameters can stand for values only, so table and column names are joined into the text
    // through sqlName and the row is bound.
    SqlQuery q = storage_.query("SELECT " + sqlName(column) + " FROM " + quoted(table) + " WHERE _row = ?");
    q.bind(1, row);
    return q.step() ? q.integer(0) : 0;
}

std::string ContentTables::bytes(const char* table, const char* column, int32_t row)
{
    SqlQuery q = storage_.query("SELECT " + sqlName(column) + " FROM " + quoted(table) + " WHERE _row = ?");
    q.bind(1, row);
    return q.step() ? q.bytes(0) : std::string();
}

// A row that does not exist matches nothing, so the call then changes nothing and reports nothing.
void ContentTables::setInteger(const char* table, const char* column, int32_t row, int64_t value)
{
    SqlQuery q = storage_.query("UPDATE " + quoted(table) + " SET " + sqlName(column) + " = ? WHERE _row = ?");
    q.bind(1, value).bind(2, row).run();
}

// Rows come back from SQL in no promised order, so the list order rests on _pos.
std::vector<int32_t> ContentTables::list(const char* table, const char* nested, const char* column, int32_t row)
{
    std::vector<int32_t> out;
    SqlQuery q = storage_.query("SELECT " + sqlName(column) + " FROM " + sqlName(std::string(table) + "_" + nested)
                                + " WHERE _row = ? ORDER BY _pos");
    q.bind(1, row);
    while (q.step())
        out.push_back(static_cast<int32_t>(q.integer(0)));
    return out;
}

// Replaces the whole list: the old entries go first, then the values get positions from 0, so {7,
// 9} is stored as 7 at 0 and 9 at 1. An empty vector leaves an empty list. Reference lists are not
// touched; the caller pairs this with addUser or removeUser.
void ContentTables::setList(const char* table, const char* nested, const char* column, int32_t row,
                            const std::vector<int32_t>& values)
{
    const std::string name = sqlName(std::string(table) + "_" + nested);
    {
        SqlQuery clear = storage_.query("DELETE FROM " + name + " WHERE _row = ?");
        clear.bind(1, row).run();
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        SqlQuery add = storage_.query("INSERT INTO " + name + "(_row, _pos, " + sqlName(column) + ") VALUES (?, ?, ?)");
        add.bind(1, row).bind(2, static_cast<int64_t>(i)).bind(3, values[i]).run();
    }
}

std::vector<int32_t> ContentTables::deadList(const char* table)
{
    std::vector<int32_t> out;
    SqlQuery q = storage_.query("SELECT \"Index\" FROM " + quoted(table) + " ORDER BY _row");
    while (q.step())
        out.push_back(static_cast<int32_t>(q.integer(0)));
    return out;
}

void ContentTables::appendDead(const char* table, int32_t index)
{
    SqlQuery q = storage_.query("INSERT INTO " + quoted(table) + "(_row, \"Index\") VALUES (?, ?)");
    // Rows are numbered from 0 without gaps, so the count is the next free row. takeFirstDead
    // renumbers to keep this true.
    q.bind(1, count(table)).bind(2, index).run();
}

int32_t ContentTables::takeFirstDead(const char* table)
{
    // Tested first because integer answers 0 for a missing row, and 0 is a valid index.
    if (count(table) == 0)
        return -1;
    const int32_t index = static_cast<int32_t>(integer(table, "Index", 0));
    {
        SqlQuery q = storage_.query("DELETE FROM " + quoted(table) + " WHERE _row = 0");
        q.run();
    }
    // The rows close up through negative numbers so that no two share an index on the way: 1 and 2
    // become -1 and -2, then 0 and 1. Row 0 must be gone by now, or it would end up as -1.
    storage_.exec("UPDATE " + quoted(table) + " SET _row = -_row");
    storage_.exec("UPDATE " + quoted(table) + " SET _row = -_row - 1");
    return index;
}

std::vector<int32_t> ContentTables::users(const char* table, int32_t row)
{
    std::vector<int32_t> out;
    SqlQuery q = storage_.query("SELECT Item FROM " + usedByTable(table) + " WHERE _row = ? ORDER BY Item");
    q.bind(1, row);
    while (q.step())
        out.push_back(static_cast<int32_t>(q.integer(0)));
    return out;
}

bool ContentTables::hasUsers(const char* table, int32_t row)
{
    // One matching entry settles the answer, so the list is not read in full.
    SqlQuery q = storage_.query("SELECT 1 FROM " + usedByTable(table) + " WHERE _row = ? LIMIT 1");
    q.bind(1, row);
    return q.step();
}

void ContentTables::addUser(const char* table, int32_t row, int32_t item)
{
    // A negative row means none, so a failed lookup can be passed straight in.
    if (row < 0)
        return;
    SqlQuery q = storage_.query("INSERT INTO " + usedByTable(table) + "(_row, Item) VALUES (?, ?)");
    q.bind(1, row).bind(2, item).run();
}

void ContentTables::removeUser(const char* table, int32_t row, int32_t item)
{
    if (row < 0)
        return;
    const std::string name = usedByTable(table);
    // Picks a single entry by rowid, so an item listed twice for a row stays listed once. Without
    // a match the inner query yields null and nothing is deleted.
    SqlQuery q = storage_.query("DELETE FROM " + name + " WHERE rowid = (SELECT rowid FROM " + name
                                + " WHERE _row = ? AND Item = ? LIMIT 1)");
    q.bind(1, row).bind(2, item).run();
}

EntryRow ContentTables::entry(int32_t row)
{
    EntryRow out;
    SqlQuery q = storage_.query("SELECT Key, Type, Value FROM \"PropertiesMap_B\" WHERE _row = ?");
    q.bind(1, row);
    if (q.step()) {
        out.key = static_cast<int32_t>(q.integer(0));
        out.type = static_cast<int32_t>(q.integer(1));
        out.value = static_cast<int32_t>(q.integer(2));
    }
    return out;
}

int32_t ContentTables::findListValue(int32_t key, int32_t stringRow)
{
    SqlQuery q = storage_.query("SELECT _row FROM \"ListValueMap\" WHERE Key = ? AND Value = ? ORDER BY _row LIMIT 1");
    q.bind(1, key).bind(2, stringRow);
    return q.step() ? static_cast<int32_t>(q.integer(0)) : -1;
}

// A new pair is appended at the row given by the count and has no users yet; the caller adds them.
int32_t ContentTables::listValue(int32_t key, int32_t stringRow)
{
    const int32_t found = findListValue(key, stringRow);
    if (found >= 0)
        return found;
    const int32_t row = count(T::ListValues);
    SqlQuery q = storage_.query("INSERT INTO \"ListValueMap\"(_row, Key, Value) VALUES (?, ?, ?)");
    q.bind(1, row).bind(2, key).bind(3, stringRow).run();
    return row;
}

int32_t ContentTables::findAttributeByValue(const std::string& text)
{
    SqlQuery q = storage_.query("SELECT _row FROM \"Attributes\" WHERE Value = ? ORDER BY _row LIMIT 1");
    // Bound as bytes to match the B column Value. The comparison is exact, so a text differing
    // only in case is not found.
    q.bindBlob(1, text);
    return q.step() ? static_cast<int32_t>(q.integer(0)) : -1;
}

} // namespace QV::DB
