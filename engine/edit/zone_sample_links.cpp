// A zone's entry in the zone lists of the samples, moved without writing
// its sample pointer (which the audio thread reads).

#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"

void BZone::relinkSampleLocked(BSamplePoolItem* listedBy, BSamplePoolItem& item) noexcept
{
    if (listedBy == &item && isLinked())
        return;
    if (listedBy != nullptr && isLinked())
        releaseSample(*listedBy);
    item.appendZone(sampleLink);
    samplePool().noteChange();
}
