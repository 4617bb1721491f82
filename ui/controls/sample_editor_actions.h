#pragma once
// What the small transport forms of the wave view (the slice transport and
// the loop transport) ask of the sample-editor panel that owns them: its
// engine and zone, its slice and loop actions and the loop preview. The panel
// implements it; the forms hold it as their owner (null: they do nothing).
//
// Threads: GUI thread.

#include <cstdint>

class BEngine;
class BZone;

class SampleEditorActions {
public:
    // The slice transport's actions: 3 from its switch 3, 1 from its switch 4.
    static constexpr int32_t kSliceActionOne = 1;
    static constexpr int32_t kSliceActionThree = 3;

    virtual ~SampleEditorActions() = default;
    // The engine the panel edits; null while it has none.
    virtual BEngine* sampleEditorEngine() = 0;
    // The zone the panel shows; null while it shows none.
    virtual const BZone* sampleEditorZone() = 0;
    // The panel's slice action `action` for slice `slice`, with the event
    // record of the switch's change.
    virtual void sliceAction(int32_t action, int32_t slice, intptr_t event) = 0;
    // The panel's loop action for loop `loop` (0 .. 7).
    virtual void loopAction(int32_t loop, intptr_t event) = 0;
    // Starts the preview of loop `loop`, or stops the one that plays.
    virtual void toggleLoopPreview(int32_t loop) = 0;
};
