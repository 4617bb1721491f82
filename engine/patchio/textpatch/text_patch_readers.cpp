/*
 * Connects the text-patch parsers to the loader through two process-wide service objects. A parser
 * handed out by the factory belongs to the caller, while readTextForm keeps its parser only for
 * the one call and returns that parser's result.
 */
#include "engine/patchio/textpatch/text_patch_readers.h"

#include "engine/model/engine.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"

std::unique_ptr<BPatchParser> BTextPatchReaders::makePatchParser(SER::EngineAccess& engine)
{
    return std::make_unique<BFormatBParser>(engine);
}

std::unique_ptr<BZ2PatchParser> BTextPatchReaders::makeZ2PatchParser(SER::EngineAccess& engine)
{
    return std::make_unique<BZ2PatchParser>(engine);
}

void installTextPatchReaders() noexcept
{
    // The function-local static outlives this call, so the registered pointer stays valid, and
    // installing again hands over the same object.
    static BTextPatchReaders readers;
    setTextPatchParserFactory(&readers);
}

bool BTextOutputConfigurations::readTextForm(BEngine& engine, const BPath& path)
{
    BZ2PatchParser parser(engine);
    return parser.loadOutputConfiguration(path);
}

void installTextOutputConfigurations() noexcept
{
    static BTextOutputConfigurations services;
    setOutputConfigurationServices(&services);
}
