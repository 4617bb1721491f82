// The script panel's poll of a slot's redraw request.

#include "engine/model/engine.h"
#include "engine/script/script_processor.h"

#include <atomic>

int32_t BEngine::takeScriptUiChanged(int32_t address, int32_t scriptSlot) noexcept
{
    // The flags belong to the slot's processor; the poll is the one place
    // outside the script thread that clears them. A control-parameter write
    // and a control's new value or text (an assignment, set_text, a menu
    // item's value) both need the shown controls read again.
    auto* processor = const_cast<ScriptProcessor*>(ScriptProcessor::find(*this, address, scriptSlot));
    if (!processor)
        return 0;
    const uint8_t parameters = std::atomic_ref<uint8_t>(processor->uiChanged).exchange(0, std::memory_order_acq_rel);
    const uint8_t values =
        std::atomic_ref<uint8_t>(processor->uiValuesChanged).exchange(0, std::memory_order_acq_rel);
    return parameters != 0 || values != 0 ? 1 : 0;
}
