#pragma once
// HostProcessingLoad: the standalone host's processing load as the engine's
// status reads it (BEngine::processingLoad). The audio bridge measures every
// device block's processing time against the block's duration and smooths
// it (InterfaceBase::processBlock: 0.3 of the new block's figure and 0.7 of
// the old, at most 100); this answers that figure. The program's start
// (BApp::start) installs it on the engine once the host is started and
// takes it away before the host stops.
//
// Threads: any; one relaxed atomic read.

#include "engine/edit/engine_status_sources.h"

namespace QV::AB {

class InterfaceBase;

class HostProcessingLoad final : public BProcessingLoadSource {
public:
    // `bridge` outlives this object.
    explicit HostProcessingLoad(const InterfaceBase& bridge) noexcept : bridge_(bridge) {}
    float processingLoadPercent() const noexcept override;

private:
    const InterfaceBase& bridge_;
};

} // namespace QV::AB
