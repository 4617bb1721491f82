#pragma once
// A driver's list of collected zone models, for formats whose driver reads
// a whole instrument before it hands each zone to the writer's AddSample.
//
// Threads: the calling conversion's thread.

#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace morvex {

using ZoneList = std::vector<std::unique_ptr<CZantrelStruct>>;

// Runs `convert` on a fresh model and appends the model when it answered 2;
// otherwise the list stays as it was. The converter's result.
template <class Convert>
int32_t CollectZone(ZoneList& zones, Convert&& convert)
{
    auto zone = std::make_unique<CZantrelStruct>();
    const int32_t result = std::forward<Convert>(convert)(*zone);
    if (result == 2)
        zones.push_back(std::move(zone));
    return result;
}

} // namespace morvex
