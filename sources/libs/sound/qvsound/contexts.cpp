/*
 * Holds the options and running state of one read of an item tree. The filter decides whose own
 * data is read now, the deferred map remembers where passed-over data lies, and the record end
 * bounds how much may still be read. The map is reached through a raw pointer, which starts at the
 * context's own map.
 */
#include "sound/qvsound/contexts.h"

#include "sound/qvsound/item.h"

#include "varave/gp/stream.h"

namespace QV::SOUND {

ReadContext::ReadContext()
    : owned_(std::make_unique<DeferredItemMap>())
    , deferredItems_(owned_.get())
{
}

ReadContext::ReadContext(const DeferredItemMap& map)
    : owned_(std::make_unique<DeferredItemMap>(map))
    , deferredItems_(owned_.get())
{
}

ReadContext::~ReadContext() = default;

void ReadContext::setFilter(uint32_t typeNumber, uint32_t tag, uint32_t mode)
{
    filterKinds.clear();
    filterMode = mode;
    if (mode != kReadAll)
        filterKinds.insert({ typeNumber, tag });
}

bool ReadContext::passesFilter(const Item& item) const
{
    if (unpackedBufferDepth > 0 || &item == hiddenRootBeingRead
        || (filterMode != kReadAllBut && filterMode != kReadOnly))
        return true;
    bool hit = false;
    for (const auto& [typeNumber, tag] : filterKinds) {
        if (item.isKindOf(typeNumber, tag)) {
            hit = true;
            break;
        }
    }
    return filterMode == kReadOnly ? hit : !hit;
}

bool ReadContext::recordDeferred(const Item* item, uint64_t framePosition, uint64_t frameRestSize,
    const ItemRecordHeader& header, uint32_t depthAtItem)
{
    if (!deferredItems_)
        return false;
    (*deferredItems_)[item] = DeferredRecord { framePosition, frameRestSize, header, depthAtItem };
    return true;
}

void ReadContext::lendDeferredItems(DeferredItemMap* map)
{
    // Only the raw pointer is kept, so a lent map has to outlive its use by this context.
    deferredItems_ = map;
    owned_.reset();
}

uint64_t ReadContext::bytesLeft(GP::Stream& stream) const
{
    GP::IStorage* storage = stream.storage();
    const int64_t position = storage ? storage->position() : -1;
    if (position < 0)
        return 0;
    if (recordEnd == kUnbounded)
        return kUnbounded;
    // A position past the end gives 0 instead of wrapping: with recordEnd 100, position 60 leaves
    // 40 and position 120 leaves 0.
    return recordEnd > uint64_t(position) ? recordEnd - uint64_t(position) : 0;
}

} // namespace QV::SOUND
