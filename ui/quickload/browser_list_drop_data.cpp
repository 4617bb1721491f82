/*
 * Gives file drags one registered type id, finds the payload by that id and turns its records into
 * engine paths. find() casts unchecked, so no other payload class may use this id.
 */
#include "ui/quickload/browser_list_drop_data.h"

#include "ui/window/drag_drop.h"

BrowserListDropData::BrowserListDropData(uint32_t kind) : InternalPayload(typeId()), kind_(kind) {}

int32_t BrowserListDropData::typeId()
{
    static const int32_t id = QV::UIA::registerInternalType(kFormatName);
    return id;
}

const BrowserListDropData* BrowserListDropData::find(const QV::UIA::DragDropData& drag)
{
    return static_cast<const BrowserListDropData*>(drag.getInternalData(typeId()));
}

std::vector<BPath> BrowserListDropData::enginePaths() const
{
    std::vector<BPath> out;
    out.reserve(paths_.size());
    // Null records are skipped, so the result can be shorter than paths() and its indexes need not
    // match.
    for (const BrowserDragPath* record : paths_)
        if (record)
            out.push_back(record->path);
    return out;
}

uint16_t fileKindOfQuickLoadTree(int32_t treeKind) noexcept
{
    switch (treeKind) {
    case 0:
        return BrowserDragPath::kMultiFile;
    case 1:
        return BrowserDragPath::kBankFile;
    case 2:
        return BrowserDragPath::kInstrumentFile;
    default:
        return 0;
    }
}
