#pragma once
// The content database's queries: a tree of criteria (QV::DB::Query::
// Criterion) plus sort keys, evaluated over item sets from the reference
// lists alone (Database::evaluate, Database::runQuery), the result vectors
// handed to callbacks, and QV::DB::ItemScope, the narrowing state of the
// browser's attribute columns.
//
// Criteria and queries are plain values whose lists are shared between
// copies; a shared list must not be written by two threads at once.

#include "database/item_set.h"
#include "database/property_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV::DB {

class Query {
public:
    // Criterion types.
    enum Type : int32_t {
        kNone = 0,         // the input
        kAll = 1,          // each child narrows the previous child's result
        kAny = 2,          // the union of the children
        kNot = 3,          // the input minus the first child's matches
        kEntry = 4,        // the users of a property entry
        kKeyText = 6,      // a text inside one key's values
        kAttribute = 7,    // the users of an attribute text (exact)
        kFullText = 8,     // property texts or attributes containing a text
        kValues = 9,       // property values of one key, by mode
        kItems = 10,       // the listed items
    };
    // Modes of a kValues criterion.
    enum Mode : int32_t { kAnyValue = 0, kAllValues = 1, kOnlyValues = 2, kEmptyList = 3 };

    struct Criterion;
    using CriterionList = std::shared_ptr<std::vector<Criterion>>;

    struct Criterion {
        CriterionList children;
        int32_t type = kNone;
        int32_t key = -1;
        int32_t entry = -1;
        std::string attribute;
        std::string searchText;
        int32_t mode = kAnyValue;
        std::shared_ptr<std::vector<std::string>> values;
        std::shared_ptr<std::vector<int32_t>> items;
        int32_t cacheNumber = 0; // 0: not cached

        // The builders.
        static Criterion attributeCriterion(const std::string& text);
        static Criterion node(int32_t type, const Criterion& first, const Criterion& second);
        static Criterion node(int32_t type, CriterionList children);
        static Criterion both(const Criterion& first, const Criterion& second);
        // Finds or adds the entry (Database::valueEntry).
        static Criterion entryCriterion(int32_t key, const PropertyValue& value);
        static Criterion fullText(const std::string& text);
        static Criterion valuesCriterion(int32_t key, const std::string& text, int32_t mode);
        static Criterion itemsCriterion(std::vector<int32_t> items);
        static CriterionList attributeCriteria(const std::vector<std::string>& texts);
        static CriterionList entryCriteria(const std::vector<int32_t>& entries);
        static CriterionList valueCriteria(int32_t key, const std::vector<std::string>& texts);
    };

    // Sorting: by the entry of `key` (-1: by item index); an item whose
    // value equals `noValue` (same kind, same value) counts as having none.
    struct SortKey {
        int32_t key = -1;
        PropertyValue noValue;
        bool descending = false;
    };
    using SortKeys = std::shared_ptr<std::vector<SortKey>>;

    // A result: item indices in sort order. Read-only once built; any
    // thread.
    class Vector {
    public:
        class Worker {
        public:
            virtual ~Worker() = default;
            // The item at a position from 0 to size-1; -1 outside.
            virtual int32_t at(int32_t position) const = 0;
            virtual int32_t size() const = 0;
            // The position of an item, or -1.
            virtual int32_t indexOf(int32_t item) const = 0;
        };
        class EmptyWorker : public Worker {
        public:
            int32_t at(int32_t) const override { return -1; }
            int32_t size() const override { return 0; }
            int32_t indexOf(int32_t) const override { return -1; }
        };
    };

    // Receives a finished result, outside the database critical section.
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void queryFinished(std::shared_ptr<Vector::Worker> result) = 0;
    };

    // Keeps the result it is handed; an empty worker until then.
    class SimpleCallback : public Callback {
    public:
        void queryFinished(std::shared_ptr<Vector::Worker> result) override { this->result = std::move(result); }
        std::shared_ptr<Vector::Worker> result = std::make_shared<Vector::EmptyWorker>();
    };

    Query() = default;
    // The criterion is copied, the sort keys shared.
    Query(const Criterion& root, SortKeys sortKeys) : root_(root), sortKeys_(std::move(sortKeys)) {}

    const Criterion& root() const { return root_; }
    const SortKeys& sortKeys() const { return sortKeys_; }

private:
    Criterion root_;
    SortKeys sortKeys_;
};

// The browser's attribute columns: an item set, all live items at first,
// that each narrowing replaces by the items its criterion matched. Each
// narrowing answers false (list untouched) when nothing matched, else
// removes from the list what no matched item uses and answers true.
class ItemScope {
public:
    // All live items of the open database (empty when closed).
    ItemScope();

    const ItemSet& items() const { return items_; }

    bool narrowAttributes(const Query::Criterion& criterion, std::vector<std::string>& texts);
    bool narrowEntries(const Query::Criterion& criterion, std::vector<int32_t>& entries);
    bool narrowValues(const Query::Criterion& criterion, int32_t key, std::vector<std::string>& texts);

private:
    bool narrow(const Query::Criterion& criterion);
    // Narrows, then drops the elements `unused(db, element)` answers true for.
    template <class List, class Unused>
    bool narrowList(const Query::Criterion& criterion, List& list, Unused unused);

    ItemSet items_;
};

} // namespace QV::DB
