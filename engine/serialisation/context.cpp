#include "engine/serialisation/context.h"

#include "engine/serialisation/engine_access.h"

namespace SER {

Context::Context(int32_t fileVersion_, int32_t libraryId_) : fileVersion(fileVersion_), libraryId(libraryId_) {}

Context::~Context() = default;

void Context::attachProgress(LoadProgressSink& sink)
{
    auto glue = std::make_unique<ProgressGlue>(sink);
    abort_ = glue.get();
    observer_ = std::move(glue);
}

ReadContext::ReadContext(EngineAccess* engine_, int32_t fileVersion_, int32_t libraryId_, int32_t fileProgramVersion_)
    : Context(fileVersion_, libraryId_), fileProgramVersion(fileProgramVersion_), engine(engine_)
{
    slotMap.fill(-1);
}

BProgram* ReadContext::beginInstrument(int32_t address)
{
    currentAddress = address;
    currentGroup = -1;
    return engine ? engine->createInstrument(address) : nullptr;
}

WriteContext::WriteContext(EngineAccess* engine_, int32_t fileVersion_, int32_t libraryId_, int32_t pathMode_)
    : Context(fileVersion_, libraryId_), pathMode(pathMode_), engine(engine_)
{
}

} // namespace SER
