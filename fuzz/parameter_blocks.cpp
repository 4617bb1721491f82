// The parameter blocks of modulators and effects: the input is one object
// chunk, read by the block kind whose chunk id it carries, in both byte
// orders and with the snapshot merge flag off and on.
// Covers the effect slot block with its sub-blocks, the internal and external
// modulators with their targets and shapings, envelopes, LFO, arpeggiator,
// glide, envelope follower, the morph blocks, the quick-browse record and the
// three slot arrays with their pool.

#include "fuzz_support.h"
#include "name_tables.h"

#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/serialisation/blocks/par_arp.h"
#include "engine/serialisation/blocks/par_env.h"
#include "engine/serialisation/blocks/par_env_follower.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_glide.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/blocks/par_lfo.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/blocks/quick_browse_data.h"
#include "engine/serialisation/blocks/speaker_setups.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "engine/memory/pool_mem.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace {

// Two set-ups, so that a stored set-up id can fill the panner's points.
class Catalogue : public SpeakerCatalogue {
public:
    bool fill(SurroundPointList& list, int32_t id) const override
    {
        if (id != 3 && id != 16)
            return false;
        list.count = id == 3 ? 2 : 3;
        for (int32_t i = 0; i < list.count; ++i)
            list.points[i] = { 0.25f * float(i), 0.0f, uint8_t(i + 2) };
        return true;
    }
};

const fuzz::NameTables gNames;
const Catalogue gCatalogue;

BPoolMem& pool()
{
    static BPoolMemInstance<PMThreadSync::None> instance;
    return instance;
}

void readChunk(SER::BSerializable& block, const uint8_t* data, size_t size, int32_t order, bool merge)
{
    fuzz::MemoryReader stream(data, size, order);
    SER::ReadContext context(nullptr, BPath(), 0x5612, 0, 0x05060600);
    context.mergeShaping = merge;
    try {
        SER::readObjectChunk(stream, block, context);
    } catch (const SER::BSerError&) {
    }
}

// The chunk id at the start of the input in the byte order; 0 when cut.
uint16_t storedChunkId(const uint8_t* data, size_t size, int32_t order)
{
    if (size < 2)
        return 0;
    return order == QV::GP::Stream::kLittleEndian ? uint16_t(data[0] | data[1] << 8)
                                                  : uint16_t(data[0] << 8 | data[1]);
}

// Reads the chunk into a block of the kind when the chunk is that kind's, as
// the block's owner does; other kinds would only refuse the chunk id.
template <class Block>
void offer(
    const uint8_t* data, size_t size, int32_t order, bool merge, const std::function<void(Block&)>& prepare)
{
    static const uint16_t id = Block().chunkId();
    if (id != storedChunkId(data, size, order))
        return;
    auto block = std::make_unique<Block>();
    prepare(*block);
    readChunk(*block, data, size, order, merge);
}

template <class Array> void offerArray(const uint8_t* data, size_t size, int32_t order, bool merge)
{
    static const uint16_t id = Array(&pool()).chunkId();
    if (id != storedChunkId(data, size, order))
        return;
    Array array(&pool());
    readChunk(array, data, size, order, merge);
    // A second read into the slots the first one filled.
    readChunk(array, data, size, order, merge);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    SER::setNameTables(&gNames);
    setSpeakerCatalogue(&gCatalogue);
    pool().reserve(1024 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const int32_t order : { QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian }) {
        for (const bool merge : { false, true }) {
            offer<BParFX>(data, size, order, merge, [](BParFX& b) { b.setDefaults(); });
            offer<BParInternalMod>(data, size, order, merge, [](BParInternalMod& b) { b.reset(); });
            offer<BParExternalMod>(data, size, order, merge, [](BParExternalMod& b) { b.reset(); });
            offer<BParEnv>(data, size, order, merge, [](BParEnv& b) { b.reset(); });
            offer<BParLFO>(data, size, order, merge, [](BParLFO& b) { b.reset(); });
            offer<BParArp>(data, size, order, merge, [](BParArp& b) { b.reset(); });
            offer<BParGlide>(data, size, order, merge, [](BParGlide& b) { b.reset(); });
            offer<BParEnvF>(data, size, order, merge, [](BParEnvF& b) { b.reset(); });
            offer<BDyxMorphGroup>(data, size, order, merge, [](BDyxMorphGroup&) {});
            offer<BDyxMorphMap>(data, size, order, merge, [](BDyxMorphMap&) {});
            offer<QuickBrowseData>(data, size, order, merge, [](QuickBrowseData&) {});
            offerArray<BEffectSlotArray>(data, size, order, merge);
            offerArray<BInternalModSlotArray>(data, size, order, merge);
            offerArray<BExternalModSlotArray>(data, size, order, merge);
        }
    }
    return 0;
}
