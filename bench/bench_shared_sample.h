#pragma once
// The sample loader of the record benchmarks: one stereo sample item of
// 100,000 frames at 44.1 kHz, which every zone read plays without touching
// the disk. Installed as the tree services while it lives; the benchmark
// deletes the instruments that use the item before it goes.

#include "engine/paths/path.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"

namespace bench {

class SharedSample final : public SER::TreeServices {
public:
    SharedSample() : item_(BSamplePoolItem::create(BPath("/bench/sample.wav")))
    {
        item_->playback.describe(2, 44100, 2, 100000, 0, 0, 60, 1.0f, 1, -1);
        SER::setTreeServices(this);
    }
    ~SharedSample() override
    {
        SER::setTreeServices(nullptr);
        BSamplePoolItem::destroy(item_);
    }
    SharedSample(const SharedSample&) = delete;
    SharedSample& operator=(const SharedSample&) = delete;

    BSamplePoolItem* item() const { return item_; }

    int32_t loadZoneSample(BProgram&, BZone& zone, const BPath&, const PlaybackState*, bool, bool) override
    {
        zone.attachSample(item_);
        return kLoaded;
    }

private:
    BSamplePoolItem* item_;
};

} // namespace bench
