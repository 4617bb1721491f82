/*
 * Carries script values between the running processors and the program's script slots around a
 * write or a read, and keeps the generation count. prepareWrite fills the slots before they are
 * written, prepareRead empties them before the payload arrives, and finishRead has the engine's
 * object sync rebuild from the result.
 */
#include "engine/model/snapshot.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"

#include <atomic>
#include <cstring>

namespace {
// Wraps to 0 after 4294967295, so compare two readings for difference, not order.
std::atomic<uint32_t> gSnapshots{0};
}

BSnapshot::BSnapshot(BProgram* owner)
    : program(owner)
{
    gSnapshots.fetch_add(1, std::memory_order_acq_rel);
}

BSnapshot::~BSnapshot() = default;

uint32_t BSnapshot::counter() noexcept { return gSnapshots.load(std::memory_order_acquire); }

void BSnapshot::noteFilesChanged() noexcept { gSnapshots.fetch_add(1, std::memory_order_acq_rel); }

uint16_t BSnapshot::chunkId() const { return SER::ChunkId::BSnapshot; }
uint16_t BSnapshot::version() const { return SER::ChunkVersion::BSnapshot; }

void BSnapshot::setIdentifier(const uint8_t* identifier)
{
    if (!identifier) {
        attachment.reset();
        return;
    }
    // The block is made once and then overwritten, so a pointer from identifier() stays valid
    // until null clears it.
    if (!attachment)
        attachment = std::make_unique<std::array<uint8_t, 16>>();
    std::memcpy(attachment->data(), identifier, 16);
}

void BSnapshot::prepareWrite(SER::WriteContext&)
{
    if (!program)
        return;
    for (int32_t i = 0; i < kScriptSlots; ++i) {
        ScriptProcessor* processor = program->scriptProcessors[i];
        if (!processor)
            continue;
        std::vector<BString>& stored = program->scriptSlots[i].storedVariables;
        std::vector<std::string> values;
        processor->collectPersistentValues(values, true);
        // Without this a second write would append to the first: three values would become six.
        stored.clear();
        for (const std::string& v : values)
            stored.emplace_back(v.c_str());
    }
}

void BSnapshot::prepareRead(SER::ReadContext&)
{
    if (!program)
        return;
    // A slot without a processor keeps its stored variables.
    for (int32_t i = 0; i < kScriptSlots; ++i)
        if (program->scriptProcessors[i])
            program->scriptSlots[i].storedVariables.clear();
}

void BSnapshot::finishRead(uint16_t, SER::ReadContext&)
{
    // A program outside an engine has no sync to call.
    if (!program || !program->engine())
        return;
    if (BObjectSync* sync = program->engine()->objectSync())
        sync->resyncProgram(*program);
}
