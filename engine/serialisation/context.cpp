#include "engine/serialisation/context.h"

#include "engine/serialisation/engine_access.h"

namespace SER {

namespace {

BPath libraryFolderOf(int32_t fileVersion, int32_t libraryId)
{
    // The library lookup goes by (id, sub-id); a context passes its file
    // version as the id, which keeps files of the program itself (versions
    // from 0x5101 up) apart from library files.
    BPath root;
    root.addElement({"", BPathElement::kLibrary, static_cast<uint16_t>(fileVersion)});
    BPath folder = root.rebaseOnLibrary(static_cast<uint16_t>(fileVersion), libraryId);
    if (folder.kind() == BPath::kLibraryRooted || folder.isEmpty() || !pathExists(folder))
        return BPath();
    return folder;
}

BPath supportFolderPath()
{
    BPath root;
    root.addElement({"", BPathElement::kFactoryRoot, 0});
    BPath folder = root.resolveFactoryRoot();
    return folder.kind() == BPath::kFactoryRooted ? BPath() : folder;
}

} // namespace

Context::Context(const BPath& filePath_, int32_t fileVersion_, int32_t libraryId_)
    : fileVersion(fileVersion_), libraryId(libraryId_), libraryFolder(libraryFolderOf(fileVersion_, libraryId_)),
      filePath(filePath_)
{
}

Context::~Context() = default;

void Context::attachProgress(LoadProgressSink& sink)
{
    auto glue = std::make_unique<ProgressGlue>(sink);
    abort_ = glue.get();
    observer_ = std::move(glue);
}

ReadContext::ReadContext(EngineAccess* engine_, const BPath& filePath_, int32_t fileVersion_, int32_t libraryId_,
                         int32_t fileProgramVersion_)
    : Context(filePath_, fileVersion_, libraryId_), fileProgramVersion(fileProgramVersion_), engine(engine_)
{
    slotMap.fill(-1);
}

BProgram* ReadContext::beginInstrument(int32_t address)
{
    currentAddress = address;
    currentGroup = -1;
    return engine ? engine->createInstrument(address) : nullptr;
}

WriteContext::WriteContext(EngineAccess* engine_, const BPath& filePath_, int32_t fileVersion_, int32_t libraryId_,
                           int32_t pathMode_)
    : Context(filePath_, fileVersion_, libraryId_), pathMode(pathMode_), engine(engine_),
      supportFolder(supportFolderPath())
{
    if (pathMode == 3 && libraryFolder.isEmpty())
        pathMode = 0;
}

} // namespace SER
