#pragma once
// The clocks the standalone program's host runs: the MIDI clock, current
// from the start, and beside it the network clock on a Link timeline that
// stays disabled. Pass makeStandardClocks to the InterfaceQSA constructor.

#include "host/interface_qsa.h"

namespace QV::AB {

// Both clocks at `tempo`; the network clock hears the host's latency.
HostClocks makeStandardClocks(InterfaceBase& host, float tempo);

} // namespace QV::AB
