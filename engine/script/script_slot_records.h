#pragma once
// ScriptSlotRecords: the script run time's answer to the editor's polls of a
// script slot (BScriptSlotRecords, engine/edit/engine_status_sources.h),
// read from the slot's processor: state byte 0 is its layout-changed flag
// (the panel rebuilds the slot's controls; cleared by the panel's refresh,
// BEngine::clearScriptRefreshRequest), byte 1 its values-changed flag (the
// panel re-reads the values) and byte 2 its init-started flag. A slot
// without a processor is missing.
//
// Every engine is made with one (BEngine's own records), so the polls
// answer what the scripts of its rack did.
//
// Threads: the flags are set by the script statements on the audio thread
// and by the editing operations; the polls read and clear them on the GUI
// thread, each as one atomic byte access. A set that meets a take may be
// seen one poll late, never lost for good.

#include "engine/edit/engine_status_sources.h"

class BEngine;

class ScriptSlotRecords final : public BScriptSlotRecords {
public:
    explicit ScriptSlotRecords(BEngine& engine) noexcept : engine_(engine) {}
    int32_t slotStateByte(int32_t address, int32_t slot, int32_t which, bool take) noexcept override;

private:
    BEngine& engine_;
};
