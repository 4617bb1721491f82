/*
 * Moves automation arrays and texts between the model's containers and a stream. Both array
 * directions pass through a std::vector, the form the object list helpers take: reading fills the
 * vector and hands it to assignAutomation, writing first copies the array into one.
 */
#include "record_values.h"

#include "engine/serialisation/serializable.h"
#include "engine/serialisation/value_helpers.h"

#include <string>

namespace SER {

void assignAutomation(BHeapArray<BAutomationObject>& array, const std::vector<BAutomationObject>& list)
{
    // Elements are copied once the resize has succeeded, so at() is not asked for places the array
    // did not get.
    if (array.setCount(int32_t(list.size())) == kHeapOk)
        for (size_t i = 0; i < list.size(); ++i)
            *array.at(int32_t(i)) = list[i];
}

void readAutomationArray(QV::GP::Stream& stream, BHeapArray<BAutomationObject>& array, ReadContext& context)
{
    std::vector<BAutomationObject> list;
    readObjectList(stream, list, context);
    assignAutomation(array, list);
}

void writeAutomationArray(QV::GP::Stream& stream, const BHeapArray<BAutomationObject>& array, WriteContext& context)
{
    std::vector<BAutomationObject> list;
    list.reserve(size_t(array.elementCount()));
    for (int32_t i = 0; i < array.elementCount(); ++i)
        list.push_back(*array.at(i));
    writeObjectList(stream, list, context);
}

void readWideText(QV::GP::Stream& stream, BString& text)
{
    std::string utf8;
    readWideText(stream, utf8);
    text = utf8.c_str();
}

void writeWideText(QV::GP::Stream& stream, const BString& text)
{
    // The null test comes first because a std::string must not be built from a null pointer.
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
