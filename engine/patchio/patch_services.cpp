/*
 * Gives the patch data code one place to reach the engine's hooks and the content-library
 * registry, with working defaults until something is installed. The services pointer is an atomic
 * that readers load without a lock, while the library lookup is a std::function and so is copied
 * and replaced under a mutex. The rest turns load outcomes into message boxes, scans a rack for
 * library ids and hands out the lock that repository writers share.
 */
#include "engine/patchio/patch_services.h"

#include "engine/text/bstring.h"
#include "engine/settings/content_libraries.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include "varave/gp/message_box.h"

#include <atomic>
#include <utility>

namespace SER {

void PatchServices::reportError(BEngine&, const char*) { }
void PatchServices::instrumentChanged(BEngine&, int32_t) { }

namespace {

std::atomic<PatchServices*>& installed()
{
    static std::atomic<PatchServices*> services{nullptr};
    return services;
}

std::mutex gLookupMutex;
ContentLibraryLookup gLookup;

} // namespace

PatchServices& patchServices()
{
    static PatchServices defaults;
    // The acquire load pairs with the release store in setPatchServices, so a thread that sees the
    // new pointer also sees the object as it was set up before it was installed.
    PatchServices* services = installed().load(std::memory_order_acquire);
    return services ? *services : defaults;
}

void setPatchServices(PatchServices* services)
{
    installed().store(services, std::memory_order_release);
}

ContentLibraryLookup setContentLibraryLookup(ContentLibraryLookup lookup)
{
    std::lock_guard<std::mutex> lock(gLookupMutex);
    return std::exchange(gLookup, std::move(lookup));
}

bool findContentLibrary(uint32_t libraryId, std::string& name)
{
    // Called outside the lock, so that a lookup may take its own time.
    ContentLibraryLookup lookup;
    {
        std::lock_guard<std::mutex> lock(gLookupMutex);
        lookup = gLookup;
    }
    if (lookup)
        return lookup(libraryId, name);
    const auto library = lookUpContentLibrary(static_cast<int32_t>(libraryId), 0);
    if (!library)
        return false;
    // On this path the name is written only on success; after a miss the caller's string keeps its
    // content.
    name = library->name;
    return true;
}

int32_t showLoadResult(int32_t outcome)
{
    const char* text = nullptr;
    int icon = QV::GP::MessageBoxIcon::error;
    switch (outcome) {
    case 3:
    case 5:
    case 7:
        text = kCorruptPatchMessage;
        break;
    case 4:
    case 8:
        text = kProgramTooOldMessage;
        icon = QV::GP::MessageBoxIcon::information;
        break;
    default:
        break;
    }
    if (text)
        BMessageBox().show(BString(text), icon, QV::GP::MessageBoxButtons::ok, 0);
    return outcome;
}

void instrumentLibraryIds(const BEngine& engine, int32_t slot, uint16_t& libraryId, uint32_t& flags)
{
    instrumentLibraryIds(engine.rack(), slot, libraryId, flags);
}

void instrumentLibraryIds(const BBank& rack, int32_t slot, uint16_t& libraryId, uint32_t& flags)
{
    libraryId = 0;
    flags = 0;
    const int32_t first = slot < 0 ? 0 : slot;
    const int32_t last = slot < 0 ? BBank::kSlotCount - 1 : slot;
    // Later finds overwrite earlier ones, and both outputs come from the same program. With id 5
    // in slot 0, none in slot 1 and id 9 in slot 2, a scan of the whole rack answers 9 and that
    // program's flags.
    for (int32_t s = first; s <= last; ++s) {
        const BProgramContainer* container = rack.slot(s);
        if (!container)
            continue;
        for (int16_t number : container->programList) {
            const BProgram* program = container->program(number);
            if (program && program->libraryID != 0) {
                // The header's library field is 16 bits wide.
                libraryId = uint16_t(program->libraryID);
                flags = program->loadingFlags;
            }
        }
    }
}

std::recursive_mutex& repositoryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace SER
