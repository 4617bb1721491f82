#pragma once
// The ticked items of the database browser's attribute lists: each item is
// a row form with a caption switch (the item's text; on while the user has
// it switched on) and, beside it, an indicator label whose picture frame
// shows the item's tick state. The passes below run over all items of a
// list when the query, the layout or the list's contents change.
//
// Threads: GUI thread.

#include "ui/browser/model/set_containers.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV::QGL {
class Control;
class Form;
class LabelControl;
class ResourceManager;
class SwitchControl;
}

namespace QV::UIA {
class Picture;
}

namespace QV::GP {
struct Rect;
}

namespace QV::DB {
class Database;
}

namespace BRWS {

class BrowserTickedListItem {
public:
    // Tick states: not in the query, in it under the owner shown, in it
    // under another owner.
    static constexpr int32_t kNotTicked = 0;
    static constexpr int32_t kTickedHere = 1;
    static constexpr int32_t kTickedElsewhere = 2;
    // Kinds: an ordinary row, a row that creates a new entry.
    static constexpr int32_t kItemRow = 0;
    static constexpr int32_t kCreateRow = 1;

    BrowserTickedListItem() = default;
    explicit BrowserTickedListItem(int32_t rowId) : rowId(rowId) {}
    // Removes the row form attach made from its container (which deletes it).
    virtual ~BrowserTickedListItem();
    BrowserTickedListItem(const BrowserTickedListItem&) = delete;
    BrowserTickedListItem& operator=(const BrowserTickedListItem&) = delete;

    virtual int32_t kind() const { return kItemRow; }
    virtual bool isCreateNewRow() const { return kind() == kCreateRow; }
    // A create-new row shows no tick mark.
    virtual bool hasTickLabel() const { return !isCreateNewRow(); }
    virtual void setCaption(const std::string& text);

    // Builds the row in `container` (the owning list's inner form): a
    // sub-form control of id `rowId` embedding form resource `formId`, as
    // wide as the container, whose `captionId` "Switch" is the caption and
    // whose `tickId` "Label" is the tick mark (removed from the row form for
    // a row without one). The caption shows `caption`; the tick is 0. A
    // second attach builds the row again.
    void attach(QV::QGL::Form& container, const std::string& caption, int32_t formId, int32_t captionId,
                int32_t tickId);
    QV::QGL::Form* container() const noexcept { return container_; }

    int32_t tickState() const noexcept { return tickState_; }
    // Stores the state and shows it: the indicator's frame becomes the
    // state and the caption's second inset makes room for it while the
    // state is not 0. Nothing when the state is unchanged.
    void applyTickState(int32_t state);

    QV::QGL::Control* rowControl = nullptr;
    QV::QGL::SwitchControl* caption = nullptr;
    QV::QGL::LabelControl* indicator = nullptr; // may be absent
    int32_t baseTextInset = 0;
    int32_t tickTextInset = 0;
    // The key of an item keyed by id (the text is the caption's).
    int32_t id = 0;
    // The row control's id.
    int32_t rowId = 0;

    // The caption switch's text; empty without one.
    const std::string& text() const;

private:
    void detachRow();

    int32_t tickState_ = kNotTicked;
    QV::QGL::Form* container_ = nullptr;
};

using TickedItems = std::vector<BrowserTickedListItem*>;

// The owner each key of the current query is under, and the owner shown.
template <class Key, class Compare = std::less<Key>>
struct TickMap {
    std::map<Key, int32_t, Compare> owners;
    int32_t shownOwner = 0;
};

// Value ids are ordered unsigned.
using ValueIdTickMap = TickMap<uint32_t>;
// Texts bytewise, the shorter first on a common start (std::string's order).
using TextTickMap = TickMap<std::string>;
using IdTickMap = TickMap<int32_t>;

void resetTickStates(const TickedItems& items);
// The key is the content database's value id of (attribute, item text);
// a text the store lacks is not in the query.
void tickItemsByValueId(const TickedItems& items, const ValueIdTickMap& map, QV::DB::Database& database,
                        int32_t attribute);
void tickItemsByText(const TickedItems& items, const TextTickMap& map);
void tickItemsById(const TickedItems& items, const IdTickMap& map);

// The captions of the switched-on items go into the set (once each).
void collectSwitchedOnTexts(const TickedItems& items, std::set<std::string>& texts);
// Switches on, in list order, each item whose caption is in the set and
// takes the caption out of it: of two items of one text only the first.
// What is left names items that are gone.
void restoreSwitchedOnTexts(const TickedItems& items, std::set<std::string>& texts);

// A row control takes the rectangle, and its row form the width, so the
// tick mark anchored to the row's right end stays in view.
void placeRowControl(QV::QGL::Control& control, const QV::GP::Rect& rect);
// Every row control gets that width.
void fitRowsToWidth(const TickedItems& items, int32_t width);

// Draws an item's row control into the list's row rectangle, clipped to it
// (and to the clip the picture already has); the control takes the
// rectangle first.
void drawRowControl(QV::UIA::Picture& picture, QV::QGL::Control& control, const QV::GP::Rect& rect);
// The height of the row form `formId` as its resource makes it; -1 when the
// resource cannot be read.
int32_t rowFormHeight(QV::QGL::ResourceManager* resources, int32_t formId);

// The first id of [first, last) whose container is named `name`; `last`
// when none is.
std::vector<int32_t>::const_iterator findContainerByName(std::vector<int32_t>::const_iterator first,
                                                         std::vector<int32_t>::const_iterator last,
                                                         SetContainersBase& registry, const std::string& name);

} // namespace BRWS
