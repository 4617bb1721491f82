#pragma once
// The global pools (sized for a machine of 8 GiB) and one engine, built at
// the first call for the given processing-thread count and kept until the
// benchmark program ends. Later calls return the same engine whatever count
// they pass.

#include "engine/base/pool_mem.h"
#include "engine/base/preferences.h"
#include "engine/model/engine.h"

#include <cstdint>
#include <memory>

namespace bench {

inline BEngine& sharedEngine(int32_t processingThreads)
{
    struct Fixture {
        explicit Fixture(int32_t threads)
        {
            MemoryFacts facts;
            facts.pageSize = 4096;
            facts.totalPhysicalBytes = std::uint64_t(8) << 30;
            createGlobalPools(facts);
            gPreferences.numCPUsInUse = threads;
            engine = std::make_unique<BEngine>();
        }
        ~Fixture()
        {
            engine.reset();
            destroyGlobalPools();
        }
        std::unique_ptr<BEngine> engine;
    };
    static Fixture fixture(processingThreads);
    return *fixture.engine;
}

} // namespace bench
