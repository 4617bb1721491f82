#pragma once
// BRWS::ItemSelectionManager: the selection of the database tab, the item
// attributes map plus the listeners told after every change of the
// selection or of its pending edits (the attribute lists, the attribute
// class form, the tab). One per tab, created and owned by its query result.
//
// Listeners are kept ordered by address, each once, and called in that
// order. A listener may subscribe or unsubscribe (itself or others) while
// the listeners are being told, as a list destroyed by a selection change
// does: a removed listener is not called again, and one added meanwhile
// joins the set when the outermost notification ends (it was told on
// subscribing). A change made from inside a notification notifies again.
//
// Threads: the GUI thread only.

#include "ui/browser/model/item_attributes_map.h"

#include <cstdint>
#include <vector>

namespace BRWS {

class ItemSelectionManager : public ItemAttributesMap {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void selectionChanged(ItemSelectionManager& selection) = 0;
    };

    ItemSelectionManager() = default;

    // The map's operation, then one notification each.
    void setAttribute(const std::string& text, bool on) override;
    void setProperty(int32_t property, bool on) override;
    void setListValue(const std::string& keyName, const std::string& value, int32_t mode) override;
    void selectOnly(int32_t item) override;
    void addItem(int32_t item) override;
    void removeItem(int32_t item) override;
    // Also notifies when the selection stays the same.
    void setItems(const std::vector<int32_t>& items) override;
    void recount() override;
    // Nothing at all on an empty selection (no notification; edits stay).
    void clear() override;

    // Joins the set (once) and is told at once, new or not.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    void notifyListeners();

    std::size_t listenerCount() const;

private:
    std::vector<Listener*> listeners_; // by address; null while a walk runs
    std::vector<Listener*> joining_;   // added while a walk runs
    int32_t depth_ = 0;
    bool compaction_ = false;
};

} // namespace BRWS
