#pragma once
// Value helpers the program tree records share beyond the serialisation's
// own: texts kept as BString stored as wide strings, and the end-of-section
// stream checks.
//
// Threads: the reading or writing thread.

#include "engine/text/bstring.h"
#include "engine/memory/heap_mem.h"
#include "engine/model/automation_object.h"
#include "engine/serialisation/context.h"
#include "varave/gp/stream.h"

#include <vector>

namespace SER {

// The automation arrays of groups, rack slots and instruments stored as an
// object list (u32 count, then the counted records). Reading replaces the
// array's elements; an array the pool cannot grow keeps what it had.
void readAutomationArray(QV::GP::Stream& stream, BHeapArray<BAutomationObject>& array, ReadContext& context);
void writeAutomationArray(QV::GP::Stream& stream, const BHeapArray<BAutomationObject>& array, WriteContext& context);
// Replaces the array's elements by copies of the list's.
void assignAutomation(BHeapArray<BAutomationObject>& array, const std::vector<BAutomationObject>& list);

// A wide string into a BString (as UTF-8).
void readWideText(QV::GP::Stream& stream, BString& text);
// A BString as a wide string; a null text is stored empty.
void writeWideText(QV::GP::Stream& stream, const BString& text);
// BStreamBadRead / BStreamBadWrite when the stream has failed.
void checkRead(const QV::GP::Stream& stream);
void checkWrite(const QV::GP::Stream& stream);

} // namespace SER
