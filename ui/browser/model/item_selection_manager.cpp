/*
 * Wraps the map's virtual operations so that listeners hear of them, and lets the listener list
 * change during a notification. An override runs the base operation first and then
 * notifyListeners, so listeners see the finished state. While depth_ is above 0, a removal only
 * nulls its slot and additions wait in joining_; the end of the outermost walk settles both.
 */
#include "ui/browser/model/item_selection_manager.h"

#include <algorithm>

namespace BRWS {

namespace {

// The binary search needs address order without nulls, so this is called only outside a walk or
// once the nulls are erased.
void insertOrdered(std::vector<ItemSelectionManager::Listener*>& listeners, ItemSelectionManager::Listener* listener)
{
    const auto at = std::lower_bound(listeners.begin(), listeners.end(), listener);
    if (at == listeners.end() || *at != listener)
        listeners.insert(at, listener);
}

bool contains(const std::vector<ItemSelectionManager::Listener*>& listeners,
              const ItemSelectionManager::Listener* listener)
{
    // A linear search, since nulls left by removals break the order that a binary search needs.
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

} // namespace

void ItemSelectionManager::setAttribute(const std::string& text, bool on)
{
    ItemAttributesMap::setAttribute(text, on);
    notifyListeners();
}

void ItemSelectionManager::setProperty(int32_t property, bool on)
{
    ItemAttributesMap::setProperty(property, on);
    notifyListeners();
}

void ItemSelectionManager::setListValue(const std::string& keyName, const std::string& value, int32_t mode)
{
    ItemAttributesMap::setListValue(keyName, value, mode);
    notifyListeners();
}

void ItemSelectionManager::selectOnly(int32_t item)
{
    ItemAttributesMap::selectOnly(item);
    notifyListeners();
}

void ItemSelectionManager::addItem(int32_t item)
{
    ItemAttributesMap::addItem(item);
    notifyListeners();
}

void ItemSelectionManager::removeItem(int32_t item)
{
    ItemAttributesMap::removeItem(item);
    notifyListeners();
}

void ItemSelectionManager::setItems(const std::vector<int32_t>& items)
{
    ItemAttributesMap::setItems(items);
    notifyListeners();
}

void ItemSelectionManager::recount()
{
    ItemAttributesMap::recount();
    notifyListeners();
}

void ItemSelectionManager::clear()
{
    if (itemCount() == 0)
        return;
    ItemAttributesMap::clear();
    notifyListeners();
}

void ItemSelectionManager::addListener(Listener* listener)
{
    if (!listener)
        return;
    if (depth_ == 0)
        insertOrdered(listeners_, listener);
    else if (!contains(listeners_, listener) && !contains(joining_, listener))
        joining_.push_back(listener);
    // A direct call that does not raise depth_, so the listener may already be in the ordered list
    // when it reacts.
    listener->selectionChanged(*this);
}

void ItemSelectionManager::removeListener(Listener* listener)
{
    if (!listener)
        return;
    // Covers a listener added and removed within the same walk, which would otherwise join at its
    // end.
    std::erase(joining_, listener);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end())
        return;
    if (depth_ == 0) {
        listeners_.erase(found);
    } else {
        *found = nullptr;
        compaction_ = true;
    }
}

void ItemSelectionManager::notifyListeners()
{
    // The destructor also runs when a listener throws, so depth_ cannot stay raised. If a listener
    // changes the selection, depth_ goes from 1 to 2; the inner walk's end returns it to 1 and
    // leaves the lists alone, and the outer one's reaches 0 and tidies them.
    struct Depth {
        explicit Depth(ItemSelectionManager& owner) : owner(owner) { ++owner.depth_; }
        ~Depth()
        {
            if (--owner.depth_ > 0)
                return;
            if (owner.compaction_) {
                owner.compaction_ = false;
                std::erase(owner.listeners_, nullptr);
            }
            for (Listener* joined : owner.joining_)
                insertOrdered(owner.listeners_, joined);
            owner.joining_.clear();
        }
        ItemSelectionManager& owner;
    } depth(*this);
    // Nothing is inserted while a walk runs, so the positions stay valid.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (Listener* listener = listeners_[i])
            listener->selectionChanged(*this);
}

// addListener keeps a listener that is already in either list out of joining_, so none is counted
// twice.
std::size_t ItemSelectionManager::listenerCount() const
{
    return static_cast<std::size_t>(std::count_if(listeners_.begin(), listeners_.end(),
                                                  [](const Listener* l) { return l != nullptr; }))
        + joining_.size();
}

} // namespace BRWS
