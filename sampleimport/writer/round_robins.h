#pragma once
// Round robins of a converter's zone list, before the zones go to the
// writer: zones marked with a positive round-robin position (cycleClass) are
// gathered into cells of one mapping (key, velocity and key-switch ranges,
// release trigger, controller conditions), numbered 1, 2, 3 ... per cell,
// and, for the program's own target types, cells with fewer members than
// the fullest one are filled up with copies of their own members.
//
// Threads: the calling conversion's thread.

#include "sampleimport/writer/zone_list.h"

#include <cstdint>

namespace morvex {

// False, and the list unchanged, when no zone has a positive position.
// Otherwise the positions are renumbered and, when IsOwnFormatType(target),
// copies are appended after every zone that was there before, cell by cell
// in the order the cells were opened, each walking its original members
// cyclically; true. Zones with a position of 0 or below are left alone.
bool AssignRoundRobins(ZoneList& zones, int32_t target);

} // namespace morvex
