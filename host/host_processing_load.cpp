/*
 * Hands the engine the bridge's already smoothed load figure, without waiting or further scaling.
 */
#include "host/host_processing_load.h"

#include "varave/abcore/interface_base.h"

namespace QV::AB {

float HostProcessingLoad::processingLoadPercent() const noexcept
{
    return bridge_.smoothedLoad.load(std::memory_order_relaxed);
}

} // namespace QV::AB
