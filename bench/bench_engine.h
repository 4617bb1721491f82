#pragma once
// The global pools (sized for a machine of 8 GiB), made at the first call
// and kept until the benchmark program ends; and one engine on them, built at
// the first call for the given processing-thread count. Later calls return
// the same engine whatever count they pass.

#include "engine/dsp/interpolation_kernel.h"
#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"

#include <cstdint>
#include <memory>

namespace bench {

// Call before making any object that allocates from the pools: they are
// destroyed after every static made later.
inline void sharedPools()
{
    struct Pools {
        Pools()
        {
            MemoryFacts facts;
            facts.pageSize = 4096;
            facts.totalPhysicalBytes = std::uint64_t(8) << 30;
            createGlobalPools(facts);
        }
        ~Pools() { destroyGlobalPools(); }
    };
    static Pools pools;
}

inline BEngine& sharedEngine(int32_t processingThreads)
{
    struct Fixture {
        explicit Fixture(int32_t threads)
        {
            sharedPools();
            // The sinc readers' kernels, which the program builds before
            // any engine.
            buildInterpolationKernels();
            gPreferences.numCPUsInUse = threads;
            engine = std::make_unique<BEngine>();
        }
        std::unique_ptr<BEngine> engine;
    };
    static Fixture fixture(processingThreads);
    return *fixture.engine;
}

} // namespace bench
