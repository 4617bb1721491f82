#include "host/host_clocks.h"

#include "host/link_timeline.h"
#include "host/master_clock_link.h"
#include "host/master_clock_midi.h"

#include <memory>

namespace QV::AB {

HostClocks makeStandardClocks(InterfaceBase& host, float tempo)
{
    HostClocks clocks;
    clocks.midi = std::make_shared<MasterClockMidi>(&host, tempo);
    auto network = std::make_shared<MasterClockLink>(&host, tempo, std::make_unique<LinkTimeline>(tempo));
    clocks.networkLatency = network.get();
    clocks.network = std::move(network);
    return clocks;
}

} // namespace QV::AB
