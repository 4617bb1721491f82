#pragma once
// The surround panner's point lists and the catalogue of built-in speaker
// set-ups they can be filled from.
//
// The catalogue itself belongs to the surround panner effect, which
// registers it at start-up; until then (and in tests that register none)
// every id is unknown. An unknown id changes nothing.
//
// Threads: register before any block is reset or read, take the catalogue
// away only when no reader runs; filling runs on the control thread.

#include <cstdint>

// One speaker or source of a surround layout: room coordinates 0..1 (x left
// to right, y front to back) and a flags byte (the speaker's role).
struct SurroundPoint {
    float x = 0.0f;
    float y = 0.0f;
    uint8_t flags = 0;
};

// Up to 16 points and the count in use (0..16 in a consistent list).
struct SurroundPointList {
    static constexpr int32_t kCapacity = 16;
    SurroundPoint points[kCapacity];
    int32_t count = 0;
};

class SpeakerCatalogue {
public:
    virtual ~SpeakerCatalogue() = default;
    // Copies the set-up with the id into the list's first entries and sets
    // the count to its speaker count; false, leaving the list unchanged,
    // when no set-up has the id.
    virtual bool fill(SurroundPointList& list, int32_t id) const = 0;
};

// Installs the catalogue (null takes it away).
void setSpeakerCatalogue(const SpeakerCatalogue* catalogue) noexcept;
const SpeakerCatalogue* speakerCatalogue() noexcept;

// Fills the list from the registered catalogue's set-up with the id; false,
// changing nothing, when the id is unknown or no catalogue is registered.
bool fillSpeakerSetup(SurroundPointList& list, int32_t id);
// The same operation under the name the panner's read fix-up uses.
inline bool applySpeakerPreset(SurroundPointList& list, int32_t id)
{
    return fillSpeakerSetup(list, id);
}
