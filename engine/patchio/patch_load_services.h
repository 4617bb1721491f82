#pragma once
// The patch loader's entries as the instrument interface and the preset
// files call them. The loader installs its implementation at start-up
// (setPatchLoadServices); until then, and in tests without one, the defaults
// below answer that nothing could be loaded.
//
// Threads: the thread that loads (host control or GUI thread), holding the
// locks its caller states.

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;

class PatchLoadServices {
public:
    // The answer of the defaults: no loader is installed.
    static constexpr int32_t kNoLoader = -1;

    virtual ~PatchLoadServices() = default;
    // Loads the patch file at `path` into rack slot `slot` (-1: where the
    // loader puts it). With `replaceRack` the file takes the place of the
    // whole rack; the load is staged, so the rack is replaced only when it
    // succeeds and stays whole otherwise. 0 on success, else the loader's
    // result.
    virtual int32_t loadPatchFile(BEngine& engine, const BPath& path, int32_t slot, bool replaceRack);
    // The editor's entry of the same load, which may ask the user (missing
    // samples, newer formats). Same results.
    virtual int32_t loadPatchFileInteractive(BEngine& engine, const BPath& path, int32_t slot, bool replaceRack);
};

// The installed services (the defaults when none is). Set once at start-up,
// or by a test; the caller keeps the object alive while it is installed.
PatchLoadServices& patchLoadServices();
void setPatchLoadServices(PatchLoadServices* services);
