/*
 * Fills pooled event records from the editor request table: each gets one slot's values and a
 * fresh event id. The caller gets null when there is no table, the parameter slot is out of range
 * or the pool has no record left.
 */
#include "editor_requests.h"
#include "engine/model/engine.h"

#include <cstdint>

namespace {

// A record taken from its list back to its defaults; the list fields stay.
template <class T>
void resetPayload(T& record) noexcept
{
    // Assigning T() would wipe the links too and cut the record out of its list.
    const BRecordTail<T> tail = record.tail;
    record = T();
    record.tail = tail;
}

void copyValues(BEventHead& head, const BEditorRequest& request, int32_t id) noexcept
{
    head.first = id;
    for (int32_t i = 0; i < 3; ++i)
        head.second[i] = request.values[i];
}

} // namespace

BEventRecordE* BEngine::queueParameterNotification(int32_t slot) noexcept
{
    if (!editorRequests || slot < 0 || slot >= BEditorRequestTable::kParameterSlots)
        return nullptr;
    BEventRecordE* record = eventPools.e.allocate();
    if (!record)
        return nullptr;
    const BEditorRequest request = editorRequests->request(slot);
    resetPayload(*record);
    copyValues(record->head, request, nextEventId());
    // The record carries the address only, so the data behind it has to outlive the record's
    // reader.
    record->l0 = static_cast<int64_t>(reinterpret_cast<intptr_t>(request.data));
    return record;
}

BEventRecordF* BEngine::queueRefreshNotification() noexcept
{
    if (!editorRequests)
        return nullptr;
    BEventRecordF* record = eventPools.f.allocate();
    if (!record)
        return nullptr;
    const BEditorRequest request = editorRequests->request(BEditorRequestTable::kRefreshSlot);
    resetPayload(*record);
    copyValues(record->head, request, nextEventId());
    return record;
}
