/*
 * Builds the rows of a ticked list and keeps their tick marks and switches in step with the query.
 * attach creates a row in a container form and finds its caption and indicator; the tick passes
 * then turn item keys into states through a TickMap and hand them to applyTickState. The container
 * owns the row control, while the item holds plain pointers that detachRow clears.
 */
#include "ui/browser/browser_ticked_items.h"

#include "database/database.h"
#include "database/property_value.h"

#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"

namespace BRWS {

namespace {

// text() returns a reference, so the empty answer needs a string that outlives the call.
const std::string kNoText;

// The state an item gets from the owner its key is under (absent: none).
template <class Map, class Key>
int32_t stateFor(const Map& map, const Key& key)
{
    // With owners {7: 2}, key 7 gives kTickedHere when shownOwner is 2 and kTickedElsewhere when
    // it is 3; key 8 gives kNotTicked.
    const auto found = map.owners.find(key);
    if (found == map.owners.end())
        return BrowserTickedListItem::kNotTicked;
    return found->second == map.shownOwner ? BrowserTickedListItem::kTickedHere
                                           : BrowserTickedListItem::kTickedElsewhere;
}

template <class KeyOf>
void tickEach(const TickedItems& items, KeyOf&& stateOf)
{
    // stateOf is not called for a create row, so its text or id cannot match a key of the query by
    // chance.
    for (BrowserTickedListItem* item : items)
        item->applyTickState(item->kind() == BrowserTickedListItem::kCreateRow ? BrowserTickedListItem::kNotTicked
                                                                               : stateOf(*item));
}

} // namespace

BrowserTickedListItem::~BrowserTickedListItem() { detachRow(); }

void BrowserTickedListItem::detachRow()
{
    // Removes the row only if the container still finds this very control under the id; a row
    // already gone, or another control with the same id, is left alone. The container is used
    // here, so it must still be alive when an attached item is destroyed.
    if (container_ && rowControl && container_->findControl(rowControl->id()) == rowControl)
        container_->removeControl(rowControl->id());
    container_ = nullptr;
    rowControl = nullptr;
    caption = nullptr;
    indicator = nullptr;
}

void BrowserTickedListItem::setCaption(const std::string& text)
{
    if (caption)
        caption->setTextString(text);
}

void BrowserTickedListItem::attach(QV::QGL::Form& container, const std::string& text, int32_t formId,
                                   int32_t captionId, int32_t tickId)
{
    detachRow();
    auto made = std::make_unique<QV::QGL::SubFormControl>();
    made->setFormClassName("Form");
    made->setFormId(formId);
    made->setId(rowId);
    // Ownership moves to the container here; the item keeps only the raw pointer.
    auto* row = static_cast<QV::QGL::SubFormControl*>(container.addControl(std::move(made)));
    container_ = &container;
    rowControl = row;
    QV::QGL::Form* form = row->embeddedForm();
    if (form)
        row->setRect({0, 0, form->width(), form->height()});
    caption = form ? dynamic_cast<QV::QGL::SwitchControl*>(form->findControl(captionId)) : nullptr;
    // Cleared because a second attach may build a row without an indicator, and the old inset
    // would otherwise remain.
    tickTextInset = 0;
    if (form && hasTickLabel()) {
        indicator = dynamic_cast<QV::QGL::LabelControl*>(form->findControl(tickId));
        // Measured while the form still has its resource width, before the widening below: a form
        // 200 wide with the indicator at 180 gives 20.
        if (indicator)
            tickTextInset = form->width() - indicator->rect().left;
    } else if (form) {
        form->removeControl(tickId);
    }
    if (container.width() != row->width()) {
        const QV::GP::Rect r = row->rect();
        placeRowControl(*row, {r.left, r.top, r.left + container.width(), r.bottom});
    }
    // The caption's inset without a tick mark, which applyTickState uses as its base.
    baseTextInset = caption ? caption->textItem().insets[1] : 0;
    setCaption(text);
    // Set directly, together with the inset and the frame: applyTickState returns early on an
    // unchanged state and would leave the new controls untouched.
    tickState_ = kNotTicked;
    if (indicator) {
        if (caption)
            caption->setTextInsetRight(baseTextInset);
        indicator->setFrame(kNotTicked);
    }
}

const std::string& BrowserTickedListItem::text() const { return caption ? caption->text() : kNoText; }

void BrowserTickedListItem::applyTickState(int32_t state)
{
    if (state == tickState_)
        return;
    // Stored before the indicator test, so tickState() is right for a row without an indicator
    // too.
    tickState_ = state;
    if (!indicator)
        return;
    // Computed from the base each time, so repeated changes do not add up: base 4 and tick inset
    // 20 give 24 when ticked and 4 when not.
    if (caption)
        caption->setTextInsetRight(baseTextInset + (state != kNotTicked ? tickTextInset : 0));
    indicator->setFrame(state);
}

void resetTickStates(const TickedItems& items)
{
    for (BrowserTickedListItem* item : items)
        item->applyTickState(BrowserTickedListItem::kNotTicked);
}

void tickItemsByValueId(const TickedItems& items, const ValueIdTickMap& map, QV::DB::Database& database,
                        int32_t attribute)
{
    tickEach(items, [&](const BrowserTickedListItem& item) {
        // The sign is tested before the cast, since -1 as uint32_t would become the key
        // 4294967295.
        const int32_t entry = database.findValueEntry(attribute, QV::DB::PropertyValue(item.text()));
        return entry < 0 ? BrowserTickedListItem::kNotTicked : stateFor(map, uint32_t(entry));
    });
}

void tickItemsByText(const TickedItems& items, const TextTickMap& map)
{
    tickEach(items, [&](const BrowserTickedListItem& item) { return stateFor(map, item.text()); });
}

void tickItemsById(const TickedItems& items, const IdTickMap& map)
{
    tickEach(items, [&](const BrowserTickedListItem& item) { return stateFor(map, item.id); });
}

void collectSwitchedOnTexts(const TickedItems& items, std::set<std::string>& texts)
{
    for (const BrowserTickedListItem* item : items)
        if (item->caption && item->caption->value() != 0)
            texts.insert(item->text());
}

void restoreSwitchedOnTexts(const TickedItems& items, std::set<std::string>& texts)
{
    for (BrowserTickedListItem* item : items) {
        if (!item->caption)
            continue;
        const auto found = texts.find(item->text());
        if (found == texts.end())
            continue;
        // Items whose text is not in the set keep their switch as it is; nothing is switched off
        // here.
        item->caption->setValue(1);
        texts.erase(found);
    }
}

void placeRowControl(QV::QGL::Control& control, const QV::GP::Rect& rect)
{
    if (control.rect() != rect)
        control.setRect(rect);
    // The row form follows, its controls by their anchors.
    auto* row = dynamic_cast<QV::QGL::SubFormControl*>(&control);
    QV::QGL::Form* form = row ? row->embeddedForm() : nullptr;
    // The form's width is compared on its own, as it can differ even when the control's rectangle
    // already matches. The form's height is kept.
    if (form && form->width() != rect.width())
        form->setSize(rect.width(), form->height());
}

void fitRowsToWidth(const TickedItems& items, int32_t width)
{
    for (BrowserTickedListItem* item : items)
        if (item->rowControl) {
            QV::GP::Rect rect = item->rowControl->rect();
            rect.right = rect.left + width;
            placeRowControl(*item->rowControl, rect);
        }
}

void drawRowControl(QV::UIA::Picture& picture, QV::QGL::Control& control, const QV::GP::Rect& rect)
{
    placeRowControl(control, rect);
    const QV::GP::Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    QV::GP::Rect clip = rect;
    if (savedActive)
        clip.intersect(savedClip);
    // Returns before the picture is changed, so there is nothing to restore; the control has still
    // taken its rectangle.
    if (clip.isEmpty())
        return;
    picture.setClipRect(clip);
    control.draw(picture);
    // Puts back the active flag as well as the rectangle, so a picture that had no clip ends
    // without one.
    picture.restoreClip(savedClip, savedActive);
}

int32_t rowFormHeight(QV::QGL::ResourceManager* resources, int32_t formId)
{
    // A throwaway form is loaded and opened just to be measured; no list or container is involved.
    QV::QGL::Form probe;
    probe.setResourceManager(resources);
    if (!probe.loadResource(formId))
        return -1;
    probe.open();
    const int32_t height = probe.height();
    probe.close();
    return height;
}

std::vector<int32_t>::const_iterator findContainerByName(std::vector<int32_t>::const_iterator first,
                                                         std::vector<int32_t>::const_iterator last,
                                                         SetContainersBase& registry, const std::string& name)
{
    for (; first != last; ++first) {
        // An id without a container is skipped and the search goes on.
        const AttributesContainerBase* container = registry.findContainer(*first);
        if (container && container->name == name)
            return first;
    }
    return last;
}

} // namespace BRWS
