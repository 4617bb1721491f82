#pragma once
// The output ports the engine offers its host: the rack's output strips
// walked in order, a strip of 1 .. 8 channels as one port, a wider strip as
// one port per channel, and the first strip without channels as the
// "unassigned" port.
//
// Threads: the host's control thread, while the output section is not being
// changed (the strips are read as they are).

#include <cstdint>
#include <string>

class BEngine;

// The program-wide host flavour; 2 gives the port names the product prefix
// "Zt. " ("T4 " when the program runs as its sibling drum product). Set once
// at start by the application shell.
extern int32_t gHostFlavour;
extern bool gRunsAsDrumProduct;

struct BHostOutputPort {
    int32_t channelCount = 0;
    bool active = false;
    std::string name = "<error>";
};

// Port `port` (0-based) among the rack's output strips, of which only as
// many as fit into the host's `hostChannels` output channels are offered:
// - a strip with channels gives its channel count (1 for each port of a
//   wider strip), active, and its name; a one-channel port of a strip of
//   more than 2 channels is named "<name> [k]" with k its channel 1 .. n;
// - a port at or past the first strip without channels, or past the
//   channels the host has, is the inactive "<prefix> unassigned [k]", k
//   counting from 1 there;
// - a negative port, or one past 128 strips that all have channels, keeps
//   the default: no channels, inactive, "<error>".
BHostOutputPort hostOutputPortInfo(const BEngine& engine, int32_t port, int32_t hostChannels);

// The port of the strip channel that the output mapping puts on host output
// `output` (0 .. 127), as hostOutputPortInfo names it, and in `position` the
// channel's place in that port (0 for the one-channel ports of a wider
// strip). The strips' channels are counted as partitionOfChannel counts
// them; when no strip channel is mapped to `output`, the default (no
// channels) with position 0.
BHostOutputPort hostOutputSourceInfo(const BEngine& engine, int32_t output, int32_t& position);
