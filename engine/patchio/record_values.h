#pragma once
// Value helpers the program tree records share beyond the serialisation's
// own: texts kept as BString stored as wide strings, and the end-of-section
// stream checks.
//
// Threads: the reading or writing thread.

#include "engine/base/bstring.h"
#include "varave/gp/stream.h"

namespace SER {

// A wide string into a BString (as UTF-8).
void readWideText(QV::GP::Stream& stream, BString& text);
// A BString as a wide string; a null text is stored empty.
void writeWideText(QV::GP::Stream& stream, const BString& text);
// BStreamBadRead / BStreamBadWrite when the stream has failed.
void checkRead(const QV::GP::Stream& stream);
void checkWrite(const QV::GP::Stream& stream);

} // namespace SER
