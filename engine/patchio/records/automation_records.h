#pragma once
// The list readers that fill an instrument's automation and morph vectors.
// The records themselves are the classes' read and write
// (BAutomationObject: automation_records.cpp; the morph blocks:
// engine/serialisation/blocks/morph_blocks.h).
//
// Each list is a u32 count followed by that many object records; each
// element is read into a freshly constructed object, which is then appended,
// so an element keeps its constructed values where its record is silent.
// A count the rest of the stream cannot hold throws SER::BStreamBadRead
// before anything is read. Each returns the number of elements read.
//
// Threads: the thread of the read.

#include "engine/model/automation_object.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/serialisation/context.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <vector>

namespace SER {

uint32_t readAutomationRange(
    QV::GP::Stream& stream, std::vector<BAutomationObject>& list, ReadContext& context);
uint32_t readMorphGroupList(QV::GP::Stream& stream, std::vector<BDyxMorphGroup>& list, ReadContext& context);
uint32_t readMorphMapList(QV::GP::Stream& stream, std::vector<BDyxMorphMap>& list, ReadContext& context);

// An instrument's automation vector: a u32 count and, when it is not 0, the
// range above; the elements are appended. Written by writeAutomationList
// (value_helpers.h).
void readAutomationList(QV::GP::Stream& stream, std::vector<BAutomationObject>& list, ReadContext& context);

} // namespace SER
