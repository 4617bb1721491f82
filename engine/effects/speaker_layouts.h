#pragma once
// The built-in speaker layouts of the surround panner: 42 rows, each an id
// (its row index), a name and up to 16 speakers (room position and role).
// The editor's surround panels, the output channel names and the panner's
// parameter block read them through the SpeakerCatalogue interface, which
// installSpeakerLayouts registers at program start-up.
//
// Threads: constant data, read from any thread.

#include "engine/serialisation/blocks/speaker_setups.h"

#include <cstdint>

class BSpeakerLayouts final : public SpeakerCatalogue {
public:
    static constexpr int32_t kLayoutCount = 42;

    static const BSpeakerLayouts& instance() noexcept;

    int32_t layoutCount() const noexcept { return kLayoutCount; }
    // Id and name of row `row`; -1 and null outside 0 .. 41.
    int32_t layoutId(int32_t row) const noexcept;
    const char* layoutName(int32_t row) const noexcept;
    // The role name of speaker `speaker` of the layout with id `id`
    // ("LF", "L", ...; "?" for a role without a name); null when no row
    // has the id or the layout has no such speaker.
    const char* speakerName(int32_t id, int32_t speaker) const noexcept;
    // The speaker count of the layout with id `id`; -1 for an unknown id.
    int32_t speakerCount(int32_t id) const noexcept;
    bool fill(SurroundPointList& list, int32_t id) const override;

    // The name of a speaker role (1 "LF" .. 19 "C3", any other "?").
    static const char* roleName(int32_t role) noexcept;
};

// Registers the layouts as the speaker catalogue (`install` false takes
// them away). Program start-up, before any parameter block is read.
void installSpeakerLayouts(bool install = true) noexcept;
