// The small questions the editor, the browser and the parameter getter ask
// the engine about the object model: each reads, checks every index it is
// given and answers a neutral value for anything missing.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"

#include <cmath>

int32_t BEngine::scriptControlCount(int32_t address, int32_t scriptSlot, int32_t kind) const noexcept
{
    if (kind < 0 || kind >= ScriptControlLists::kKinds)
        return 0;
    const ScriptProcessor* processor = ScriptProcessor::find(*this, address, scriptSlot);
    if (processor == nullptr || processor->controls == nullptr)
        return 0;
    return processor->controls->count(kind);
}

namespace {

// The loops the editor shows; a zone keeps one more record beyond them.
constexpr int32_t kEditorLoops = 8;

} // namespace

const BLoop* BEngine::zoneLoop(int32_t address, int32_t zone, int32_t loop) const noexcept
{
    if (loop < 0 || loop >= kEditorLoops)
        return nullptr;
    const BProgram* program = rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    return z != nullptr ? &z->loops[loop] : nullptr;
}

namespace {

// log2 as the display has always computed it, through the natural logarithm.
float octavesOfRatio(float ratio) noexcept { return std::log(ratio) * 1.442695f; }

} // namespace

float BEngine::groupTuneOctaves(const BGroup* group) noexcept
{
    return group != nullptr ? octavesOfRatio(group->tune) : 0.0f;
}

float BEngine::programTuneOctaves(const BProgram* program) noexcept
{
    return program != nullptr ? octavesOfRatio(program->tune) : 0.0f;
}
