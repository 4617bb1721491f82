#pragma once
// The walks that write and read whole records: the record head, the item's
// frame (its own write and read) and its child list, with the walk hooks,
// the kind filter, the depth limit and deferred items.
//
// Every stored size and count is checked against the bytes its record has
// left before it is used; records nest no deeper than kMaxNestingDepth.

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/item.h"
#include "sound/qvsound/result.h"

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

// beforeWrite; the record head with the item's uuid; 12 when the item's own
// data was never loaded, else its write and, on success, its child list;
// the record size patched and afterWrite on every path. A stream that failed
// on the way makes the result 8.
Result writeRecord(Item& item, GP::Stream& stream, WriteContext& context);
// beforeWriteChildren; u32 1, the count; per entry key, tag, type number and
// the child's record, stopping at the first code above 1 (a child's 1 is not
// passed on); afterWriteChildren on every path.
Result writeChildren(Item& item, GP::Stream& stream, WriteContext& context);

// beforeRead; the record head (4 when its magic is wrong or its size does
// not fit the record around it); the stored uuid; the item's own read when it
// passes the filter, else its frame passed over and recorded as deferred;
// its child list when the depth is below maxDepth, else skipped with result
// 1; afterRead on every path.
Result readRecord(Item& item, GP::Stream& stream, ReadContext& context);
// beforeReadChildren; the old children deleted; the list (6 unless version
// 1); each child made by the global factory from the entry's (type number,
// tag), else generic from its frame heads (11 when neither makes one), read,
// and kept under its key (a repeated key keeps the first); on failure every
// child read is deleted again; afterReadChildren on every path.
Result readChildren(Item& item, GP::Stream& stream, ReadContext& context);
// The frame heads of the record at the stream's position, outermost first,
// down to the plain item's; the position is restored. Empty when the heads
// do not nest inside the record or never reach the plain item's frame.
FrameHeaderList peekFrameHeaders(GP::Stream& stream, const ReadContext& context);
// Reads a deferred item's own data from the position its record names
// (seeking from the stream's start), then the children's down `levels`
// levels. 14 when a deferred item has no record or the context no map.
Result loadDeferredItem(Item& item, GP::Stream& stream, ReadContext& context, uint32_t levels);

} // namespace QV::SOUND
