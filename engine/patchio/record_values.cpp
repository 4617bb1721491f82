/*
 * Moves texts between BString and the stream's wide strings by way of UTF-8, and turns a failed
 * stream into an exception.
 */
#include "engine/patchio/record_values.h"

#include "engine/serialisation/serializable.h"
#include "engine/serialisation/value_helpers.h"

#include <string>

namespace SER {

void readWideText(QV::GP::Stream& stream, BString& text)
{
    std::string utf8;
    readWideText(stream, utf8);
    // Assigned from a C string, so anything after an embedded zero is dropped.
    text = utf8.c_str();
}

void writeWideText(QV::GP::Stream& stream, const BString& text)
{
    stream.writeWideString(text.isNull() ? std::string() : std::string(text.text()));
}

void checkRead(const QV::GP::Stream& stream)
{
    if (streamFailed(stream))
        throw BStreamBadRead();
}

void checkWrite(const QV::GP::Stream& stream)
{
    if (streamFailed(stream))
        throw BStreamBadWrite();
}

} // namespace SER
