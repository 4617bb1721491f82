#pragma once
// The connection service as the service engine starts and stops it at
// initialisation and de-initialisation.

#include "services/engine/engine_parts.h"

namespace QV::Pelvar {

class NetworkEngineWorker : public EngineWorker {
public:
    // False when the service was started already.
    bool start(unsigned maxThreads) override;
    // Refused (the service keeps running) while connections live.
    void stop() override;
};

} // namespace QV::Pelvar
