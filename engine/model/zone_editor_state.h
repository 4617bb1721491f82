#pragma once
// The editor's view of one zone (a member of BZone): selection, the editor
// tab, zoom, the loop and envelope shown, the kit-cell position. The zone's
// reset leaves it alone.
//
// Threads: control thread (the editor).

#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/blocks/quick_browse_data.h"

#include <cstdint>

struct BZoneEditorState {
    int8_t reserved0[2] = {0, 0};
    bool selected = false;
    bool secondFlag = true;
    int8_t reserved1 = 0;
    int8_t curEditorTab = 0;
    int16_t reserved2 = 0;
    int64_t reserved3 = 0;
    int32_t zoomScaleX = 1;
    int32_t reserved4 = 0;
    // The wave view's zoom at its last fit to the view width: the most
    // frames per pixel the view zooms out to.
    int32_t zoomReference = 1;
    int16_t selectedLoopIdx = -1;
    int16_t zleIdxDisplayed = -1;
    int64_t reserved6 = 0;
    float zoomScaleY = 1.0f;
    int64_t reserved7 = 0;
    int32_t zorazidMapPos = -1;
    int32_t zorazidMapPosGrabStart = -1;
    int32_t grooveBoxID = -1;
    int8_t reserved8 = 0;
    int16_t reserved9 = 0;
    BNoteValue noteValue;
    QuickBrowseData quickBrowse;
    int32_t reserved10 = 0;
    // The sample editor's marked range and edit cursor, in frames of the
    // zone's sample; a length of 0 marks nothing. Not stored.
    int32_t selectionStart = 0;
    int32_t selectionLength = 0;
    int32_t editCursor = 0;
    // How the loop setters snap loop points: kLoopSnapNone, kLoopSnapZero
    // (to a zero crossing) or kLoopSnapMatch (to a crossing of the other
    // loop point's value with its slope). Not stored.
    static constexpr int16_t kLoopSnapNone = 0;
    static constexpr int16_t kLoopSnapZero = 1;
    static constexpr int16_t kLoopSnapMatch = 2;
    int16_t loopSnapMode = kLoopSnapNone;
    // The mapping editor's values of the zone at the start of a drag, in
    // the order low key, high key, low velocity, high velocity, root key,
    // low-key fade, high-key fade, low-velocity fade, high-velocity fade;
    // -1 marks a value the running drag leaves alone. Not stored.
    static constexpr int32_t kMapDragValues = 9;
    int16_t mapDragSnapshot[kMapDragValues] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Frames a pixel of mouse travel moves a loop end by in the loop-seam
    // view, times 0.02 (the panel keeps it). Not stored.
    float seamDragScale = 1.0f;
    // The wave view (not stored): the zoom was fitted to the view width
    // (cleared when the editor is resized or left, so that the next
    // refresh fits again); the sample's frames changed under the view; the
    // relative scroll position (offset over the content extent) and the
    // first visible frame and vertical centre offset it stands for.
    bool zoomFitted = false;
    bool sampleChanged = false;
    float scrollFractionX = 0.0f;
    float scrollFractionY = 0.0f;
    int32_t firstVisibleFrame = 0;
    int32_t verticalCentreOffset = 0;
    // The sample editor page (not stored): per zone envelope slot, drawing
    // on its grid is on; the unit of the selection edits (0 frames, 1
    // tenths of milliseconds); the jump target without a selection.
    uint16_t penToolMask = 0;
    int16_t selectionUnit = 0;
    int32_t playbackPosition = 0;
};
