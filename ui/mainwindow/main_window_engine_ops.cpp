#include "ui/mainwindow/main_window_engine_ops.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <array>

namespace {

// A stored name may hold no text at all.
std::string textOf(const BString& text) { return text.text() ? std::string(text.text()) : std::string(); }

} // namespace

bool EngineMainWindowOps::takeStatusMessage(std::string& text)
{
    BEngine* e = engine();
    if (!e)
        return false;
    std::array<char, 1024> buffer{};
    if (!e->takeStatusMessage(buffer.data(), buffer.size()))
        return false;
    text = buffer.data();
    return true;
}

int32_t EngineMainWindowOps::editedInstrument()
{
    BEngine* e = engine();
    return e ? e->rack().currentInstrument() : -1;
}

int32_t EngineMainWindowOps::selectedSlot()
{
    BEngine* e = engine();
    return e ? e->guiState.selectedSlot : -1;
}

int32_t EngineMainWindowOps::currentSlot()
{
    BEngine* e = engine();
    return e ? e->currentRackSlot() : 0;
}

int32_t EngineMainWindowOps::slotKind(int32_t slot, std::string& name)
{
    BEngine* e = engine();
    const BProgramContainer* container = e ? e->rack().slot(slot) : nullptr;
    if (!container)
        return BProgramContainer::kEmpty;
    if (container->kind() == BProgramContainer::kBank) {
        name = textOf(container->name);
        return BProgramContainer::kBank;
    }
    const BProgram* program = container->singleProgram();
    if (!program)
        return BProgramContainer::kEmpty;
    name = textOf(program->name);
    return BProgramContainer::kSingle;
}

bool EngineMainWindowOps::instrumentName(int32_t address, std::string& name)
{
    BEngine* e = engine();
    const BProgram* program = e ? e->rack().program(address) : nullptr;
    if (!program)
        return false;
    name = textOf(program->name);
    return true;
}

int32_t EngineMainWindowOps::newInstrument()
{
    BEngine* e = engine();
    return e ? e->newInstrument() : -1;
}

int32_t EngineMainWindowOps::newBank()
{
    BEngine* e = engine();
    return e ? e->newBank() : -1;
}

void EngineMainWindowOps::clearRack()
{
    if (BEngine* e = engine())
        e->clearRack();
}

void EngineMainWindowOps::selectSlotStep(int32_t direction)
{
    if (BEngine* e = engine())
        e->selectNextLoadedSlot(direction);
}

void EngineMainWindowOps::restart()
{
    if (BEngine* e = engine())
        e->restart();
}

void EngineMainWindowOps::resetPlayedMarks()
{
    if (BEngine* e = engine())
        e->resetPlayedMarks(-1, false);
}

void EngineMainWindowOps::purgeSamples(int32_t mode)
{
    if (BEngine* e = engine())
        e->purgeSamples(-1, false, mode);
}

int32_t EngineMainWindowOps::activeVoices()
{
    BEngine* e = engine();
    return e ? e->activeVoiceCount : 0;
}

int64_t EngineMainWindowOps::sampleMemory()
{
    BEngine* e = engine();
    return e ? e->sampleMemory(1, true, 0) : 0;
}

float EngineMainWindowOps::processingLoad()
{
    BEngine* e = engine();
    return e ? e->processingLoad() : 0.0f;
}

float EngineMainWindowOps::streamingLoad()
{
    BEngine* e = engine();
    return e ? e->streamingLoad() : 0.0f;
}

bool EngineMainWindowOps::takeProcessingOverload()
{
    BEngine* e = engine();
    return e && e->takeRenderOverloadFlag();
}

bool EngineMainWindowOps::takeStreamingOverload()
{
    BEngine* e = engine();
    return e && e->takeStreamOverloadFlag();
}
