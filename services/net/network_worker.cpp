/*
 * Passes the engine's start and stop to the process-wide Network, reducing the start code to a
 * bool.
 */
#include "services/net/network_worker.h"

#include "services/net/network.h"

namespace QV::Pelvar {

bool NetworkEngineWorker::start(unsigned maxThreads)
{
    return Network::instance().start(maxThreads) == 0;
}

void NetworkEngineWorker::stop()
{
    Network::instance().stop();
}

} // namespace QV::Pelvar
