#pragma once
// What the database tab does with result items, for the lists and forms
// that show them. An item list holds content database item ids in row
// order.
//
// Threads: GUI thread.

#include <cstdint>
#include <vector>

namespace BRWS {

class BrowserResultsActions {
public:
    using ItemList = std::vector<int32_t>;

    virtual ~BrowserResultsActions() = default;
    // True when something was loaded.
    virtual bool load(const ItemList& items) = 0;
    // False for an empty list.
    virtual bool saveFiles(const ItemList& items) = 0;
    virtual void drag(const ItemList& items) = 0;
    virtual void edit() = 0;
    // Whether result items may be tagged now (asked while they are dragged
    // over an attribute list).
    virtual bool beginTagging() = 0;
};

} // namespace BRWS
