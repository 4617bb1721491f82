/*
 * Turns a tree of search criteria into the set of items that match it, and uses that set to build
 * sorted results or to narrow a browser's lists. Evaluation walks the tree recursively: a
 * criterion receives an input set and answers with a subset of it, the leaves being read from the
 * users recorded in the database tables. Sets kept in the criteria and text caches do not depend
 * on the input, so they are cut to it at every use. The entry points hold the database critical
 * section while they evaluate, and answer with an empty result when no database is open or
 * evaluation throws.
 */
#include "database/query.h"

#include "database/content_tables.h"
#include "database/database.h"
#include "database/query_vector.h"
#include "database/sound_database.h"
#include "database/store_internals.h"
#include "database/text_case.h"

#include <algorithm>

namespace QV::DB {

namespace {

// Search texts are matched by their first 1,023 bytes.
constexpr std::size_t kSearchLimit = 1023;

// Expects the item index in the query's first column. An item that comes up in several rows ends
// up in the set once.
ItemSet setOf(SqlQuery& q, int32_t count)
{
    ItemSet out(count);
    while (q.step())
        out.insert(static_cast<int32_t>(q.integer(0)));
    return out;
}

ItemSet usersOf(SoundDatabase& db, const char* table, int32_t row, int32_t count)
{
    ItemSet out(count);
    for (const int32_t item : db.tables().users(table, row))
        out.insert(item);
    return out;
}

// Cuts before changing case, so the limit counts bytes of the text as given, not of its upper-case
// form. The result is meant for comparison with the UpperCase columns, which makes the search
// ignore case.
std::string searchPattern(const std::string& text)
{
    return upperCaseText(cutAtCharacter(text, kSearchLimit));
}

// The items of text t under key k: the users of the pair (k, first row whose
// Value is t).
std::vector<int32_t> itemsOfText(SoundDatabase& db, int32_t key, const std::string& text)
{
    const int32_t row = Store::findString(db, text);
    // A text without a string row cannot be part of any stored value, so there is nothing more to
    // look up.
    if (row < 0)
        return {};
    const int32_t pair = db.tables().findListValue(key, row);
    return pair < 0 ? std::vector<int32_t>() : db.tables().users(T::ListValues, pair);
}

// An item's entry for a key as the string rows of a list; a text is a
// one-member list, anything else none.
std::vector<int32_t> entryAsList(SoundDatabase& db, int32_t entry)
{
    // Also covers an item that has no entry for the key, where the entry number passed in is not
    // in the table.
    if (!db.tables().contains(T::Entries, entry))
        return {};
    const EntryRow row = db.tables().entry(entry);
    if (row.type == kTypeText)
        return {row.value};
    if (row.type == kTypeTextList)
        return db.tables().list(T::StringLists, "Values", "Value", row.value);
    return {};
}

// Answers from the whole database without regard to the criterion's input; evaluateType intersects
// afterwards. A missing text list is treated as an empty one.
ItemSet valueMatch(SoundDatabase& db, const Query::Criterion& c, int32_t count)
{
    const std::vector<std::string> texts = c.values ? *c.values : std::vector<std::string>();
    ItemSet out(count);
    switch (c.mode) {
    case Query::kAnyValue:
        for (const std::string& text : texts)
            for (const int32_t item : itemsOfText(db, c.key, text))
                out.insert(item);
        return out;
    case Query::kAllValues: {
        // Starting from all live items means that an empty text list excludes nothing. A text that
        // is not stored gives an empty set and so empties the whole result.
        out = Store::liveItems(db);
        for (const std::string& text : texts) {
            ItemSet items(count);
            for (const int32_t item : itemsOfText(db, c.key, text))
                items.insert(item);
            out = out & items;
        }
        return out;
    }
    // Collects the items that use at least one of the texts, then drops those that also hold
    // something else. With texts A and B, items holding [A] or [A, B] stay, while [A, C] goes
    // because C is not among the rows.
    case Query::kOnlyValues: {
        std::vector<int32_t> rows;
        for (const std::string& text : texts) {
            for (const int32_t item : itemsOfText(db, c.key, text))
                out.insert(item);
            const int32_t row = Store::findString(db, text);
            // Rows are kept without duplicates because their number is compared with the length of
            // an item's list below. Giving the text A twice must count as one allowed row.
            if (row >= 0 && std::find(rows.begin(), rows.end(), row) == rows.end())
                rows.push_back(row);
        }
        for (const int32_t item : out.members()) {
            if (db.tables().integer(T::Items, "Identifier", item) == -1)
                continue;
            const std::vector<int32_t> held = entryAsList(db, Store::entryForKey(db, item, c.key));
            // The item got into the set by using one of the texts, so a single held value needs no
            // further check.
            if (held.size() == 1)
                continue;
            // A list longer than the number of allowed rows is rejected without comparing members:
            // three held values against two rows fail at once.
            bool keep = held.size() <= rows.size();
            for (std::size_t i = 0; keep && i < held.size(); ++i)
                keep = std::find(rows.begin(), rows.end(), held[i]) != rows.end();
            if (!keep)
                out.erase(item);
        }
        return out;
    }
    case Query::kEmptyList:
        if (texts.empty()) {
            SqlQuery q = db.tables().storage().query(
                "SELECT _row FROM \"PropertyStringLists\" p WHERE NOT EXISTS (SELECT 1 FROM "
                "\"PropertyStringLists_Values\" v WHERE v._row = p._row) ORDER BY _row LIMIT 1");
            if (q.step())
                return usersOf(db, T::StringLists, static_cast<int32_t>(q.integer(0)), count);
        }
        return out;
    default:
        return out;
    }
}

// Declared ahead because evaluateType and evaluateIn call each other for nested criteria.
ItemSet evaluateIn(SoundDatabase& db, const Query::Criterion& c, const ItemSet& input, int32_t& textCounter);

ItemSet evaluateType(SoundDatabase& db, const Query::Criterion& c, const ItemSet& input, int32_t& textCounter)
{
    // Sized for whichever is larger, the input or the item table, so that a set built here has
    // room for the items of both. An input made for 100 items and a table of 120 give 120.
    const int32_t count = std::max(input.itemCount(), db.tables().count(T::Items));
    const bool hasChildren = c.children && !c.children->empty();
    switch (c.type) {
    case Query::kAll: {
        // The result of one child is the input of the next, so later children only work on what is
        // left. With no children the input comes back unchanged.
        ItemSet current = input;
        if (c.children)
            for (const Query::Criterion& child : *c.children)
                current = evaluateIn(db, child, current, textCounter);
        return current;
    }
    case Query::kAny: {
        if (!hasChildren)
            return input;
        ItemSet matched = evaluateIn(db, c.children->front(), input, textCounter);
        for (std::size_t i = 1; i < c.children->size(); ++i) {
            // Items already matched are withheld from the later children, since another match
            // could not change the union. With input {1, 2, 3} and a first child matching {1}, the
            // second child is asked only about {2, 3}.
            const ItemSet candidates = input.minus(matched);
            matched = matched | evaluateIn(db, (*c.children)[i], candidates, textCounter);
        }
        return matched;
    }
    case Query::kNot:
        if (!hasChildren)
            return input;
        // Only the first child is evaluated; further children have no effect.
        return input.minus(evaluateIn(db, c.children->front(), input, textCounter));
    case Query::kEntry:
        if (!db.tables().contains(T::Entries, c.entry))
            return ItemSet(count);
        return input & usersOf(db, T::Entries, c.entry, count);
    case Query::kKeyText: {
        if (c.searchText.empty())
            return input;
        // Finds the strings that contain the pattern, then the (key, string) pairs for this key,
        // then the items using those pairs. An item with several matching values appears in
        // several rows, which setOf folds together.
        SqlQuery q = db.tables().storage().query(
            "SELECT u.Item FROM \"ListValueMap\" l JOIN \"ListValueMap_UsedBy\" u ON u._row = l._row "
            "WHERE l.Key = ? AND l.Value IN (SELECT _row FROM \"PropertyStrings_B\" WHERE instr(UpperCase, ?) > 0)");
        q.bind(1, c.key).bindBlob(2, searchPattern(c.searchText));
        return input & setOf(q, count);
    }
    case Query::kAttribute: {
        const int32_t attribute = db.tables().findAttributeByValue(c.attribute);
        if (attribute < 0)
            return ItemSet(count);
        return input & usersOf(db, T::Attributes, attribute, count);
    }
    case Query::kFullText: {
        if (c.searchText.empty())
            return input;
        // Counted before the cache lookup, so hits and misses both count. queryResult passes the
        // total to the text cache as its limit. An empty search text has already returned and is
        // not counted.
        ++textCounter;
        // The cached set was found over the whole tables, so it must be intersected with this
        // input before use.
        if (ItemSet* cached = db.textCache().find(c.searchText))
            return input & *cached;
        const std::string pattern = searchPattern(c.searchText);
        ItemSet found(count);
        // Property texts and attribute texts live in separate tables of the same shape; a match in
        // either one is enough.
        for (const char* table : {"PropertyStrings_B", "Attributes"}) {
            const std::string name = table;
            SqlQuery q = db.tables().storage().query("SELECT Item FROM " + sqlName(name + "_UsedBy")
                                                     + " WHERE _row IN (SELECT _row FROM " + sqlName(name)
                                                     + " WHERE instr(UpperCase, ?) > 0)");
            q.bindBlob(1, pattern);
            found = found | setOf(q, count);
        }
        // Stored before the intersection with the input, because the cache key is the search text
        // alone. Storing the narrowed set would give wrong answers to a later query with another
        // input.
        db.textCache().put(c.searchText, found);
        return input & found;
    }
    case Query::kValues:
        return input & valueMatch(db, c, count);
    case Query::kItems: {
        ItemSet listed(count);
        if (c.items)
            for (const int32_t item : *c.items)
                if (item >= 0 && item < count)
                    listed.insert(item);
        return input & listed;
    }
    default:
        return input;
    }
}

ItemSet evaluateIn(SoundDatabase& db, const Query::Criterion& c, const ItemSet& input, int32_t& textCounter)
{
    if (c.cacheNumber == 0)
        return evaluateType(db, c, input, textCounter);
    if (ItemSet* cached = db.criteriaCache().find(c.cacheNumber))
        return input & *cached;
    // Evaluated against all live items instead of the input, so the cached set holds for any later
    // input under the same number. Criteria that share a nonzero number must therefore mean the
    // same thing. Number 0 takes the direct path above and works on the input alone.
    const ItemSet result = evaluateType(db, c, Store::liveItems(db), textCounter);
    db.criteriaCache().put(c.cacheNumber, result);
    return input & result;
}

} // namespace

// ------------------------------------------------------------------ builders

Query::Criterion Query::Criterion::attributeCriterion(const std::string& text)
{
    Criterion c;
    c.type = kAttribute;
    c.attribute = text;
    return c;
}

Query::Criterion Query::Criterion::node(int32_t type, const Criterion& first, const Criterion& second)
{
    return node(type, std::make_shared<std::vector<Criterion>>(std::vector<Criterion>{first, second}));
}

Query::Criterion Query::Criterion::node(int32_t type, CriterionList children)
{
    Criterion c;
    c.type = type;
    c.children = std::move(children);
    return c;
}

Query::Criterion Query::Criterion::both(const Criterion& first, const Criterion& second)
{
    return node(kAll, first, second);
}

// Resolves the value to an entry number now, through the database instance; evaluation later uses
// only that number. The criterion is therefore tied to the database whose entry was looked up.
Query::Criterion Query::Criterion::entryCriterion(int32_t key, const PropertyValue& value)
{
    Criterion c;
    c.type = kEntry;
    c.entry = Database::instance().valueEntry(key, value);
    return c;
}

Query::Criterion Query::Criterion::fullText(const std::string& text)
{
    Criterion c;
    c.type = kFullText;
    c.searchText = text;
    return c;
}

Query::Criterion Query::Criterion::valuesCriterion(int32_t key, const std::string& text, int32_t mode)
{
    Criterion c;
    c.type = kValues;
    c.key = key;
    c.mode = mode;
    c.values = std::make_shared<std::vector<std::string>>(std::vector<std::string>{text});
    return c;
}

Query::Criterion Query::Criterion::itemsCriterion(std::vector<int32_t> items)
{
    Criterion c;
    c.type = kItems;
    c.items = std::make_shared<std::vector<int32_t>>(std::move(items));
    return c;
}

// Gives one criterion per text in the same order, ready to be the children of a node. The node's
// type decides whether an item needs all of the attributes or just one.
Query::CriterionList Query::Criterion::attributeCriteria(const std::vector<std::string>& texts)
{
    auto list = std::make_shared<std::vector<Criterion>>();
    for (const std::string& text : texts)
        list->push_back(attributeCriterion(text));
    return list;
}

Query::CriterionList Query::Criterion::entryCriteria(const std::vector<int32_t>& entries)
{
    auto list = std::make_shared<std::vector<Criterion>>();
    for (const int32_t entry : entries) {
        Criterion c;
        c.type = kEntry;
        c.entry = entry;
        list->push_back(c);
    }
    return list;
}

// Splits the texts into separate single-text criteria, so the parent node decides how they combine
// instead of a mode.
Query::CriterionList Query::Criterion::valueCriteria(int32_t key, const std::vector<std::string>& texts)
{
    auto list = std::make_shared<std::vector<Criterion>>();
    for (const std::string& text : texts)
        list->push_back(valuesCriterion(key, text, kAnyValue));
    return list;
}

// ------------------------------------------------------------ running queries

ItemSet Database::evaluate(const Query::Criterion& criterion, const ItemSet& input, int32_t& textCounter)
{
    // Held until return because evaluation reads the tables and both reads and fills the shared
    // caches. narrowList calls in here with the section already held, so the lock must allow the
    // same thread to enter again.
    QV::GP::ScopedCriticalSection hold(databaseLock());
    SoundDatabase* db = currentSoundDatabase();
    if (!db)
        return ItemSet(input.itemCount());
    try {
        return evaluateIn(*db, criterion, input, textCounter);
    } catch (...) {
        return ItemSet(input.itemCount());
    }
}

std::shared_ptr<Query::Vector::Worker> Database::queryResult(const Query& query)
{
    QV::GP::ScopedCriticalSection hold(databaseLock());
    SoundDatabase* db = currentSoundDatabase();
    if (!db)
        return std::make_shared<Query::Vector::EmptyWorker>();
    try {
        const ItemSet all = Store::liveItems(*db);
        int32_t textCounter = 0;
        const Query::Criterion root = query.root();
        const ItemSet result = evaluateIn(*db, root, all, textCounter);
        // Built while the section is held, because the constructor reads item values and updates
        // the cached sort orders.
        auto worker = std::make_shared<VectorWorker>(*db, result, query.sortKeys());
        // Set after the evaluation, when the number of full-text criteria reached is known. A
        // query that ran two of them passes 2.
        db->textCache().setLimit(static_cast<std::size_t>(textCounter));
        return worker;
    } catch (...) {
        return std::make_shared<Query::Vector::EmptyWorker>();
    }
}

// The callback never receives a null result: a closed database or an exception yields an empty
// worker.
void Database::runQuery(const Query& query, Query::Callback& callback)
{
    // Built under the critical section; delivered after leaving it.
    std::shared_ptr<Query::Vector::Worker> result = queryResult(query);
    callback.queryFinished(std::move(result));
}

// ------------------------------------------------------------------ ItemScope

ItemScope::ItemScope() : items_(Database::instance().liveItems()) {}

// The set is replaced even when nothing matches. As evaluation only returns subsets of its input,
// a scope that has become empty stays empty and later narrowings answer false too.
bool ItemScope::narrow(const Query::Criterion& criterion)
{
    int32_t unused = 0;
    items_ = Database::instance().evaluate(criterion, items_, unused);
    return !items_.empty();
}

template <class List, class Unused>
bool ItemScope::narrowList(const Query::Criterion& criterion, List& list, Unused unused)
{
    // Keeps the section across both steps, so the elements are tested against the same database
    // state that the criterion was evaluated on.
    QV::GP::ScopedCriticalSection hold(databaseLock());
    if (!narrow(criterion))
        return false;
    SoundDatabase* db = currentSoundDatabase();
    if (!db)
        return false;
    // Runs after narrow has replaced items_, so a test that reads items_ sees the narrowed set.
    std::erase_if(list, [&](const auto& element) { return unused(*db, element); });
    return true;
}

bool ItemScope::narrowAttributes(const Query::Criterion& criterion, std::vector<std::string>& texts)
{
    return narrowList(criterion, texts, [&](SoundDatabase& db, const std::string& text) {
        const int32_t attribute = db.tables().findAttributeByValue(text);
        return attribute < 0 || !items_.meets(db.tables().users(T::Attributes, attribute));
    });
}

// Each entry is judged by its key and text: the users of the lowest-numbered text entry with that
// pair decide, which need not be the entry itself.
bool ItemScope::narrowEntries(const Query::Criterion& criterion, std::vector<int32_t>& entries)
{
    return narrowList(criterion, entries, [&](SoundDatabase& db, int32_t entry) {
        if (!db.tables().contains(T::Entries, entry))
            return true;
        const int32_t key = db.tables().entry(entry).key;
        const int32_t row = Store::findString(db, Store::entryValue(db, entry).text());
        SqlQuery q = db.tables().storage().query(
            "SELECT _row FROM \"PropertiesMap_B\" WHERE Key = ? AND Type = 1 AND Value = ? ORDER BY _row LIMIT 1");
        q.bind(1, key).bind(2, row);
        // The query is stepped only when the text has a string row. Otherwise the result is -1 and
        // the entry is dropped from the list.
        const int32_t textEntry = row >= 0 && q.step() ? static_cast<int32_t>(q.integer(0)) : -1;
        return textEntry < 0 || !items_.meets(db.tables().users(T::Entries, textEntry));
    });
}

bool ItemScope::narrowValues(const Query::Criterion& criterion, int32_t key, std::vector<std::string>& texts)
{
    return narrowList(criterion, texts, [&](SoundDatabase& db, const std::string& text) {
        return !items_.meets(itemsOfText(db, key, text));
    });
}

} // namespace QV::DB
