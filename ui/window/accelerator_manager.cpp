#include "ui/window/accelerator_manager.h"

namespace QV::UIA {

int32_t AcceleratorManagerImplMap::lookup(uint32_t code) const
{
    auto it = table_.find(code);
    if (it == table_.end())
        it = table_.find(code & kFallbackMask);
    return it == table_.end() ? 0 : it->second;
}

} // namespace QV::UIA
