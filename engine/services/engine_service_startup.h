#pragma once
// The engine services every engine of the process shares, as the program's
// start-up installs them: the import library, the "Script" request thread,
// the "Disk" streaming thread and the "BGLoading" loader thread. The first
// engine starts them in that order (engine_services.h), each start skipping
// what already exists; the last engine's destruction stops them: the
// loader, the streaming, the stream-request lock, the request thread, the
// service lock, the import library, then the resident samples are freed.
//
// Threads: control thread, before the first engine is made and after the
// last one is gone.

#include "engine/model/engine_services.h"

#include <atomic>
#include <cstdint>

// The import library as an engine service: the start loads and binds it
// (once per process while it stays bound; a missing file or export leaves
// foreign formats unavailable and nothing else), the stop lets it go.
class BImportLibraryService final : public BEngineService {
public:
    static BImportLibraryService& instance() noexcept;

    void start() override;
    void stop() override;
    // Starts so far (each one a load of the library when it was not bound).
    int32_t starts() const noexcept { return starts_.load(); }

private:
    std::atomic<int32_t> starts_{0};
};

// Registers the four services and the built-in speaker layouts, builds the
// parameter and modulation-target name maps and installs the readers of the text-form patches and output
// presets (`install` false: removes them all). Program start-up, before the
// first engine exists.
void installEngineServices(bool install = true) noexcept;

// The marker a thread's slot holds once its stack was locked into memory
// (lockThreadStackPages); 0 before.
inline constexpr uint32_t kStackLockedMarker = 0x3FE601A4u;
