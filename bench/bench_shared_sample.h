#pragma once
// The sample loader of the record benchmarks: every zone read plays the one
// sample item, without touching the disk.

#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/tree_services.h"

namespace bench {

class SharedSample final : public SER::TreeServices {
public:
    explicit SharedSample(BSamplePoolItem* item) : item_(item) {}
    int32_t loadZoneSample(BProgram&, BZone& zone, const BPath&, const PlaybackState*, bool) override
    {
        zone.attachSample(item_);
        return kLoaded;
    }

private:
    BSamplePoolItem* item_;
};

} // namespace bench
