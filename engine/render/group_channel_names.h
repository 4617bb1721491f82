#pragma once
// The names of a group's output channels, as the output routing and the
// group descriptions show them.
//
// Threads: reads the group's parameter blocks; control thread, or any thread
// while the group is not being edited. No allocation.

#include <cstdint>

class BGroup;

// The name of a surround speaker role (1 .. 19: "LF", "L", "R", "C", "S",
// "LS", "RS", "CS", "L2", "R2", "L3", "R3", "LC", "RC", "LH", "RH", "CC",
// "C2", "C3"); "?" for any other role.
const char* surroundChannelName(int32_t role) noexcept;

// The name of output channel `channel` of the group, or null.
// With a surround panner in one of the insert slots (the first one found):
// the role name of that speaker of the panner's layout; null for a channel
// the layout does not have. Otherwise by the group's channel count (a mono
// group with a stereo modeller in its chain leaves it as two channels):
// "C" for channel 0 of one channel, "L" and "R" for the two of a stereo
// group; null in every other case.
const char* groupChannelName(const BGroup& group, int32_t channel) noexcept;
