// The script panel's poll of a slot's redraw request.

#include "engine/model/engine.h"
#include "engine/script/script_processor.h"

int32_t BEngine::takeScriptUiChanged(int32_t address, int32_t scriptSlot) noexcept
{
    // The flag belongs to the slot's processor; the poll is the one place
    // outside the script thread that clears it.
    auto* processor = const_cast<ScriptProcessor*>(ScriptProcessor::find(*this, address, scriptSlot));
    if (!processor)
        return 0;
    const int32_t changed = processor->uiChanged;
    processor->uiChanged = 0;
    return changed;
}
