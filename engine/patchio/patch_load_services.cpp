/*
 * Holds the installed loader in one atomic pointer; while that is null, callers get a shared
 * default object.
 */
#include "patch_load_services.h"

#include <atomic>

namespace {

std::atomic<PatchLoadServices*> gPatchLoadServices{nullptr};

} // namespace

int32_t PatchLoadServices::loadPatchFile(BEngine&, const BPath&, int32_t, bool) { return kNoLoader; }

int32_t PatchLoadServices::loadPatchFileInteractive(BEngine&, const BPath&, int32_t, bool) { return kNoLoader; }

PatchLoadServices& patchLoadServices()
{
    static PatchLoadServices defaults;
    // Acquire pairs with the setter's release store, so whatever was written to the object before
    // installing is visible here.
    PatchLoadServices* services = gPatchLoadServices.load(std::memory_order_acquire);
    return services ? *services : defaults;
}

// Passing null brings the defaults back.
void setPatchLoadServices(PatchLoadServices* services) { gPatchLoadServices.store(services, std::memory_order_release); }
