// The engine's script host: help texts and listeners of released script
// processors, event statuses, the library-tab flag and linked script texts.

#include "script_slot_edits_host.h"

#include "engine/base/content_libraries.h"
#include "engine/base/path.h"
#include "engine/base/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// Library ids whose linked scripts lie in the library's own folder.
constexpr uint32_t kFirstLibraryId = 1;
constexpr uint32_t kLastLibraryId = 20479;

// `folder` + "scripts" + "<name>.TXT".
BPath scriptFileIn(BPath folder, const std::string& name)
{
    if (folder.isEmpty())
        return folder;
    folder.append(BPath("scripts", true));
    folder.append(BPath((name + ".TXT").c_str()));
    return folder;
}

// The whole file, when it is a plain file of at most `limit` bytes.
bool readWholeTextFile(const BPath& path, int64_t limit, std::string& out)
{
    std::string native;
    if (!path.toString(native, BPath::kNativeStyle) || native.empty())
        return false;
    std::ifstream in(native, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > limit)
        return false;
    out.assign(size_t(size), '\0');
    in.seekg(0);
    if (size > 0 && !in.read(out.data(), size))
        return false;
    return true;
}

} // namespace

BEngineScriptHost::~BEngineScriptHost()
{
    if (engine_.scriptHost() == this)
        engine_.setScriptHost(nullptr);
}

void BEngineScriptHost::removeScriptHelpTexts(int32_t address, int32_t slot)
{
    engine_.removeScriptControlHelp(address, slot);
}

void BEngineScriptHost::removeScriptListeners(int32_t address, int32_t slot)
{
    BEngine* engine = &engine_;
    engine_.jobQueue().runSync([engine, address, slot]() noexcept { engine->removeListeners(address, slot); });
}

int32_t BEngineScriptHost::getEventStatus(int32_t address, int32_t eventId)
{
    return engine_.eventStatus(address, eventId);
}

void BEngineScriptHost::setInstrumentLibraryTabFlag(int32_t address, uint8_t value)
{
    if (BProgram* program = address >= 0 ? engine_.rack().program(address) : nullptr)
        program->libraryTabFlag = value;
}

bool BEngineScriptHost::linkedScriptPlaces(int32_t address, const std::string& name, BPath& first,
                                           BPath& fallback) const
{
    const BProgram* program = address >= 0 ? engine_.rack().program(address) : nullptr;
    if (!program || name.empty())
        return false;
    first.clear();
    if (program->libraryID >= kFirstLibraryId && program->libraryID <= kLastLibraryId) {
        if (const auto library = lookUpContentLibrary(int32_t(program->libraryID), 0)) {
            BPath info = library->folder;
            if (!info.isEmpty())
                info.append(BPath("Info", true));
            first = scriptFileIn(info, name);
        }
    } else {
        first = scriptFileIn(documentsFolder(), name);
    }
    fallback = scriptFileIn(commonProgramFilesFolder(), name);
    return !first.isEmpty() || !fallback.isEmpty();
}

bool BEngineScriptHost::loadLinkedScriptText(int32_t address, int32_t slot, BString& text)
{
    const BProgram* program = address >= 0 ? engine_.rack().program(address) : nullptr;
    if (!program || slot < 0 || slot >= BProgram::kScriptSlots)
        return false;
    const BString& linked = program->scriptSlots[slot].textFileName;
    const std::string name = linked.text() ? linked.text() : "";
    BPath first;
    BPath fallback;
    if (!linkedScriptPlaces(address, name, first, fallback))
        return false;
    std::string bytes;
    if (!readWholeTextFile(first, kLinkedScriptLimit, bytes) && !readWholeTextFile(fallback, kLinkedScriptLimit, bytes))
        return false;
    if (bytes.empty() || bytes.back() != '\n')
        bytes += '\n';
    text = bytes.c_str();
    return true;
}

// ---------------------------------------------------------------------------
// The engine's own host

ScriptHost* BEngine::installOwnScriptHost(BEngine& engine)
{
    auto* host = new BEngineScriptHost(engine);
    engine.setScriptHost(host);
    return host;
}

void BEngine::deleteOwnScriptHost(ScriptHost* host) noexcept { delete host; }
