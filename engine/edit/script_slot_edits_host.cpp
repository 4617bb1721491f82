// The engine's script host: help texts and listeners of released script
// processors, event statuses, the library-tab flag and linked script texts.

#include "script_slot_edits_host.h"

#include "engine/settings/content_libraries.h"
#include "engine/files/file.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/resource_container.h"

#include <string>

namespace {

// Library ids whose linked scripts lie in the library's own folder.
constexpr uint32_t kFirstLibraryId = 1;
constexpr uint32_t kLastLibraryId = 20479;

// A linked name comes from the instrument file: it names a file in the
// scripts folder and nothing outside it.
bool isPlainScriptName(const std::string& name) noexcept
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// `folder` + "scripts" + "<name>.TXT". The "Apply from..." menu offers
// every text file there whatever the letter case of its extension, so a
// file whose name differs from that only in case ("<name>.txt") is the one.
BPath scriptFileIn(BPath folder, const std::string& name)
{
    if (folder.isEmpty())
        return folder;
    folder.append(BPath("scripts", true));
    const std::string file = name + ".TXT";
    BPath exact = folder;
    exact.append(BPath(file.c_str()));
    if (exact.exists())
        return exact;
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, false, true) == BFolderScanner::kStarted)
        while (scanner.next() == BFolderScanner::kEntry)
            if (!scanner.isFolder() && textEqualsIgnoreCase(scanner.currentName().c_str(), file.c_str()))
                return scanner.currentPath();
    return exact;
}

// The whole file, when it is a plain file of at most the host's limit.
bool readWholeFile(const BPath& path, std::string& out)
{
    if (path.isEmpty())
        return false;
    BFile file;
    if (file.open(path, false, false) != 0)
        return false;
    const uint32_t size = file.size();
    if (int64_t(size) > BEngineScriptHost::kLinkedScriptLimit)
        return false;
    out.assign(size_t(size), '\0');
    return size == 0 || file.read(out.data(), size) == size;
}

// `folder` / "scripts" / "<name>.TXT" inside the container file `container`.
bool readFromContainer(const BPath& container, const char* folder, const std::string& name, std::string& out)
{
    if (container.isEmpty())
        return false;
    BFile file;
    if (file.open(container, false, false) != 0)
        return false;
    BPath inner;
    inner.addElement({folder, BPathElement::kFolder, 0});
    inner.addElement({"scripts", BPathElement::kFolder, 0});
    inner.addElement({name + ".TXT", BPathElement::kFile, 0});
    BMonolith::ItemInfo item;
    if (!BMonolith::locateItem(file, patchHeaderSize(file), inner, item)
        || int64_t(item.size) > BEngineScriptHost::kLinkedScriptLimit)
        return false;
    out.assign(size_t(item.size), '\0');
    return file.seekTo(item.offset) == 0
           && (item.size == 0 || file.read(out.data(), item.size) == item.size);
}

// The instrument's resource container `container` (an existing file): the
// "Resources" folder beside it when that exists, else the one inside it.
bool readFromResources(const BPath& container, const std::string& name, std::string& out)
{
    BPath beside = container.parent();
    if (!beside.isEmpty() && beside.append(BPath(kResourceFolderName, true)) && beside.exists())
        return readWholeFile(scriptFileIn(beside, name), out);
    return readFromContainer(container, kResourceFolderName, name, out);
}

// The "Resources" folder beside the instrument file `instrument`, when it
// exists: its "scripts" folder's "<name>.TXT".
bool readBesideInstrument(const BPath& instrument, const std::string& name, std::string& out)
{
    if (instrument.isEmpty())
        return false;
    BPath beside = instrument.parent();
    return !beside.isEmpty() && beside.append(BPath(kResourceFolderName, true)) && beside.exists()
           && readWholeFile(scriptFileIn(beside, name), out);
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

bool BEngineScriptHost::loadLinkedScriptText(int32_t address, int32_t slot, BString& text)
{
    const BProgram* program = address >= 0 ? engine_.rack().program(address) : nullptr;
    if (slot < 0 || slot >= BProgram::kScriptSlots || (address >= 0 && !program))
        return false;
    // The multi's slots link the scripts of the user's and the common
    // scripts folders, as an instrument without library or resources does.
    const BString& linked =
        program ? program->scriptSlots[slot].textFileName : engine_.rack().multiScriptSlots[slot].textFileName;
    const std::string name = linked.text() ? linked.text() : "";
    if (!isPlainScriptName(name))
        return false;
    std::string bytes;
    bool found = false;
    const BPath container = program ? program->resourceContainerPath : BPath();
    if (!container.isEmpty() && container.isFile() && container.exists()) {
        // An instrument with its own resources keeps its scripts there only.
        if (!readFromResources(container, name, bytes))
            return false;
        found = true;
    } else if (program && program->libraryID >= kFirstLibraryId && program->libraryID <= kLastLibraryId) {
        if (const auto library = lookUpContentLibrary(int32_t(program->libraryID), 0)) {
            found = readFromContainer(library->infoFile, "Info", name, bytes);
            if (!found && !library->folder.isEmpty()) {
                BPath info = library->folder;
                info.append(BPath("Info", true));
                found = readWholeFile(scriptFileIn(info, name), bytes);
            }
        }
    } else {
        found = readWholeFile(scriptFileIn(documentsFolder(), name), bytes);
    }
    if (!found)
        found = readWholeFile(scriptFileIn(commonProgramFilesFolder(), name), bytes);
    // The "Apply from..." menu also offers the scripts of the "Resources"
    // folder beside the instrument's file when it has no resource container
    // of its own: a script linked from there is read there.
    if (!found && program)
        found = readBesideInstrument(program->path, name, bytes);
    if (!found)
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
