#pragma once
// ContentTables: the data storage of the content database as tables. Holds
// the view descriptions of the current layout (version 13), declares them on
// an open storage with the steps that bring layouts 1 to 12 up to date, and
// offers the row-level operations every store operation is made of.
//
// Rows are 32-bit indices from 0; -1 is none. A row that is not in its table
// reads as none (0, empty). Reference lists ("UsedBy") are kept in ascending
// item order by the stored form itself.
//
// Threads: under the database critical section only.

#include "database/sql_storage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QV::DB {

// The storage files: the data storage, the earlier layout's name for it, and
// the suffix of the lock storage beside the data storage.
inline constexpr const char* kDataStorageFileName = "zantreldb2_56";
inline constexpr const char* kOldDataStorageFileName = "zantreldb";
inline constexpr const char* kLockStorageSuffix = "Lock";

inline constexpr int32_t kCurrentVersion = 13;

// The data storage's views, in declaration order.
inline constexpr std::array<const char*, 14> kDataViewDescriptions = {
    "Version[Value:I,Name:B,Debug:S]",
    "Items[Identifier:I,Properties[Index:I],Attributes[Index:I]]",
    "Attributes[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]",
    "PropertiesMap_B[_B[Key:I,Type:I,Value:I,UsedBy[Item:I]]]",
    "PropertyCategories[Parent:I,Name:B]",
    "PropertyKeys[Key:B,Category:I,UsedBy[Item:I]]",
    "PropertyStrings_B[_B[Value:B,UpperCase:B,Debug:S,UsedBy[Item:I]]]",
    "PropertyIntegers[Value:I,UsedBy[Item:I]]",
    "PropertyDateTimes[Value:B,UsedBy[Item:I]]",
    "PropertyStringLists[Values[Value:I],UsedBy[Item:I]]",
    "ListValueMap[Key:I,Value:I,UsedBy[Item:I]]",
    "Sets[Title:B,Debug:S,Members[Index:I]]",
    "DeadItems[Index:I]",
    "DeadAttributes[Index:I]",
};
inline constexpr const char* kLockViewDescription = "Lock[PID:I,Name:B,Debug:S]";

// Property value kinds (the `Type` of a property entry).
enum : int32_t { kTypeInteger = 0, kTypeText = 1, kTypeDateTime = 2, kTypeTextList = 3 };

// Table names of the views above, as the row operations take them.
namespace T {
inline constexpr const char* Version = "Version";
inline constexpr const char* Items = "Items";
inline constexpr const char* Attributes = "Attributes";
inline constexpr const char* Entries = "PropertiesMap_B";
inline constexpr const char* Categories = "PropertyCategories";
inline constexpr const char* Keys = "PropertyKeys";
inline constexpr const char* Strings = "PropertyStrings_B";
inline constexpr const char* Integers = "PropertyIntegers";
inline constexpr const char* DateTimes = "PropertyDateTimes";
inline constexpr const char* StringLists = "PropertyStringLists";
inline constexpr const char* ListValues = "ListValueMap";
inline constexpr const char* Sets = "Sets";
inline constexpr const char* DeadItems = "DeadItems";
inline constexpr const char* DeadAttributes = "DeadAttributes";
} // namespace T

// One property entry's columns.
struct EntryRow {
    int32_t key = -1;
    int32_t type = -1;
    int32_t value = -1;
};

class ContentTables {
public:
    explicit ContentTables(SqlStorage& storage) : storage_(storage) {}

    SqlStorage& storage() { return storage_; }

    // Declares every view (and the hash maps and lookup indexes) for a
    // storage whose stored version is `version`, with the declaration-stage
    // steps; a storage without version row gets (13, product, product) and
    // counts as current. Answers the stored version.
    int32_t declareViews(const std::string& productName);
    // The steps after declaration for a stored version below 13, ending with
    // the version set to 13. The caller commits.
    void upgradeAfterDeclare(int32_t version);
    // Version row: the stored version (0 without row) and `Name`.
    int32_t storedVersion();
    std::string storedName();

    // Rows of a top-level table.
    int32_t count(const char* table);
    bool contains(const char* table, int32_t row) { return row >= 0 && row < count(table); }
    // An integer or byte column of one row; 0 or empty outside the table.
    int64_t integer(const char* table, const char* column, int32_t row);
    std::string bytes(const char* table, const char* column, int32_t row);
    void setInteger(const char* table, const char* column, int32_t row, int64_t value);

    // A nested list in order (Items' Properties and Attributes, Sets'
    // Members, a string list's Values, the dead lists' rows).
    std::vector<int32_t> list(const char* table, const char* nested, const char* column, int32_t row);
    void setList(const char* table, const char* nested, const char* column, int32_t row,
                 const std::vector<int32_t>& values);
    // The single-column dead lists (DeadItems, DeadAttributes): their Index
    // values in row order, appended or removed at the front.
    std::vector<int32_t> deadList(const char* table);
    void appendDead(const char* table, int32_t index);
    // Removes the first row and renumbers the others; answers its Index or -1.
    int32_t takeFirstDead(const char* table);

    // Reference lists.
    std::vector<int32_t> users(const char* table, int32_t row);
    bool hasUsers(const char* table, int32_t row);
    void addUser(const char* table, int32_t row, int32_t item);
    void removeUser(const char* table, int32_t row, int32_t item);

    EntryRow entry(int32_t row);
    // ListValueMap pair (key, string row): found, or appended when asked.
    int32_t findListValue(int32_t key, int32_t stringRow);
    int32_t listValue(int32_t key, int32_t stringRow);
    // The first attribute whose Value is the text exactly, or -1.
    int32_t findAttributeByValue(const std::string& text);
    // Inserts the rows of an old flat view at the front of a blocked one.
    void moveToFrontOf(const char* oldTable, const char* blockedTable, const std::vector<std::string>& columns);

private:
    SqlStorage& storage_;
};

} // namespace QV::DB
