#pragma once
// Operations on an open SoundDatabase shared by the record, query and sort
// code. Callers hold the database critical section.

#include "database/item_set.h"
#include "database/property_value.h"

#include <cstdint>

namespace QV::DB {

class SoundDatabase;

namespace Store {

// The live items: every row below the Items count without the dead ones.
ItemSet liveItems(SoundDatabase& db);
// The item's entry for the key (-1 when none), through the value cache.
int32_t entryForKey(SoundDatabase& db, int32_t item, int32_t key);
// The value of an entry; the empty value for -1 or a row outside the table.
PropertyValue entryValue(SoundDatabase& db, int32_t entry);
// Drops the item from the sort orders, the value cache and both query caches.
void invalidateItem(SoundDatabase& db, int32_t item);
// The first string row whose Value is the text exactly, or -1.
int32_t findString(SoundDatabase& db, const std::string& text);

} // namespace Store
} // namespace QV::DB
