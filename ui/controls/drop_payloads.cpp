/*
 * Reads the browser's module and automation drags into plain numbers. Both readers fetch the
 * record through browserPayload, check its words, and write their outputs only on success, so a
 * refused drag leaves the caller's values as they were.
 */
#include "ui/controls/drop_payloads.h"

#include "app/ui_class_registry.h"

#include "ui/window/drag_drop.h"

namespace {

constexpr int32_t kModuleDropFormat = 1;
constexpr int32_t kAutomationDropFormat = 3;
constexpr int32_t kMidiControllerCount = 128;
constexpr int32_t kHostParameterCount = 1024;

const BrowserDropPayload* browserPayload(const QV::UIA::DragDropData& drag, int32_t format)
{
    // An id of 0 counts as no format and matches no drag.
    const int32_t typeId = gDropFormatIds[format];
    if (typeId == 0)
        return nullptr;
    return dynamic_cast<const BrowserDropPayload*>(drag.getInternalData(typeId));
}

} // namespace

bool BrowserDropPayload::word(std::size_t index, int32_t& out) const noexcept
{
    if (index == 0) {
        out = typeId();
        return true;
    }
    // words_ lacks the type id, so indices are one higher: with two words, index 2 is the last
    // valid one.
    if (index > words_.size())
        return false;
    out = words_[index - 1];
    return true;
}

bool readModuleDrop(const QV::UIA::DragDropData& drag, int32_t& code)
{
    const BrowserDropPayload* payload = browserPayload(drag, kModuleDropFormat);
    int32_t word = 0;
    if (!payload || !payload->word(1, word) || (uint32_t(word) & 0xFF000000u) != 0)
        return false;
    code = word;
    return true;
}

bool readAutomationDrop(const QV::UIA::DragDropData& drag, int32_t& source, int32_t& kind)
{
    const BrowserDropPayload* payload = browserPayload(drag, kAutomationDropFormat);
    int32_t index = 0;
    int32_t sourceKind = 0;
    if (!payload || !payload->word(1, index) || !payload->word(2, sourceKind))
        return false;
    // Any other kind gets limit 0, which no index passes. Index 128 fails for kind 1 but passes
    // for kind 2.
    const int32_t limit = sourceKind == 1 ? kMidiControllerCount : sourceKind == 2 ? kHostParameterCount : 0;
    if (index < 0 || index >= limit)
        return false;
    source = index;
    kind = sourceKind;
    return true;
}
