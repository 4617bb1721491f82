#pragma once
// What the browser's module and automation drags carry, as the program's
// parameter controls read it.
//
// Both drags are internal ones ("BrowserDropFormatModule" and
// "BrowserDropFormatAutomation", the ids gDropFormatIds[1] and [3]) whose
// payload is a BrowserDropPayload: a record of 32-bit words, the first of
// which is the payload's type id. A module drag holds the modulation action
// code in its second word; an automation drag the source index (a MIDI
// controller or a host parameter) in its second and the source kind (1
// MIDI controller, 2 host parameter) in its third.
//
// The words come from outside the control: the readers refuse what the
// engine must not be handed.
//
// Threads: GUI thread.

#include "ui/window/clipboard_format.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QV::UIA {
class DragDropData;
}

class BrowserDropPayload : public QV::UIA::InternalPayload {
public:
    // `words` are the words after the type id.
    BrowserDropPayload(int32_t typeId, std::vector<int32_t> words) : InternalPayload(typeId), words_(std::move(words))
    {
    }
    // Word `index` of the record (0: the type id); false when the record is
    // shorter.
    bool word(std::size_t index, int32_t& out) const noexcept;

private:
    std::vector<int32_t> words_;
};

// The modulation action code of a module drag: false for another drag, a
// record without the word, or a code with bits above the action byte.
bool readModuleDrop(const QV::UIA::DragDropData& drag, int32_t& code);
// The source of an automation drag: false for another drag, a record
// without both words, a kind other than 1 and 2, or a source outside 0 ..
// 127 (kind 1) or 0 .. 1023 (kind 2).
bool readAutomationDrop(const QV::UIA::DragDropData& drag, int32_t& source, int32_t& kind);
