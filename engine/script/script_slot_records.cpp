/*
 * Answers a poll for one state byte of a script slot: finds the slot's processor, picks one of
 * three flags in it and either reads it or takes it. The two BEngine functions create this object
 * for an engine and delete it.
 */
#include "engine/script/script_slot_records.h"

#include "engine/model/engine.h"
#include "engine/script/script_processor.h"

#include <atomic>

int32_t ScriptSlotRecords::slotStateByte(int32_t address, int32_t slot, int32_t which, bool take) noexcept
{
    // The processors are the rack's; the lookup only reads the slot tables.
    auto* processor = const_cast<ScriptProcessor*>(ScriptProcessor::find(engine_, address, slot));
    if (!processor)
        return -1;
    uint8_t* byte = nullptr;
    switch (which) {
    case 0: byte = &processor->uiLayoutChanged; break;
    case 1: byte = &processor->uiValuesChanged; break;
    case 2: byte = &processor->initStarted; break;
    // No flag can be mistaken for this -1, as an unsigned byte widens to 0 .. 255.
    default: return -1;
    }
    std::atomic_ref<uint8_t> flag(*byte);
    return take ? flag.exchange(0, std::memory_order_acq_rel) : flag.load(std::memory_order_acquire);
}

BScriptSlotRecords* BEngine::makeOwnScriptSlotRecords(BEngine& engine)
{
    auto* records = new ScriptSlotRecords(engine);
    engine.setScriptSlotRecords(records);
    return records;
}

void BEngine::deleteOwnScriptSlotRecords(BScriptSlotRecords* records) noexcept { delete records; }
