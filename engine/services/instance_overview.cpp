/*
 * Gathers the load, voice and event figures of the process's engines and lays them out as text.
 * collectInstanceStatistics fills a vector in the order forEachEngine visits the engines, and
 * formatInstanceOverview numbers the entries by their place in it.
 */
#include "instance_overview.h"

#include "engine/model/engine_services.h"

#include <atomic>
#include <cstdio>

std::string formatInstanceOverview(const std::vector<BEngineStatistics>& engines)
{
    std::string text;
    char line[160];
    int32_t number = 1;
    for (const BEngineStatistics& e : engines) {
        // The number is padded to at least two digits: 7 gives "#07", 100 gives "#100".
        std::snprintf(line, sizeof line, "#%02d: CPU: %.02f %% (%.02f %%)\n", number, double(e.cpuLoad),
                      double(e.peakCpuLoad));
        text += line;
        std::snprintf(line, sizeof line, "#%02d: Voices: %d\n", number, e.voices);
        text += line;
        std::snprintf(line, sizeof line, "#%02d: Voices killed (CPU / DFD overload): %d / %d\n", number,
                      e.voicesKilledCpu, e.voicesKilledDisk);
        text += line;
        std::snprintf(line, sizeof line, "#%02d: Process Buffer: %d Samples\n", number, e.processBufferFrames);
        text += line;
        std::snprintf(line, sizeof line, "#%02d: Events (Note / Ctrl): %d / %d\n\n", number, e.noteEvents,
                      e.controllerEvents);
        text += line;
        ++number;
    }
    text += "\nTotal:\n\n";
    return text;
}

void BEngine::collectInstanceStatistics(std::vector<BEngineStatistics>& out, bool resetPeaks)
{
    out.clear();
    forEachEngine([&](BEngine& engine) {
        // The whole record is copied first, then the fields that need a fresher or atomic read are
        // overwritten in the copy.
        out.push_back(engine.statistics);
        // The voices sounding now, as the header's voice meter counts them.
        out.back().voices = engine.activeVoiceCount;
        // The render writes the two loads while this runs.
        out.back().cpuLoad = std::atomic_ref<float>(engine.statistics.cpuLoad).load(std::memory_order_relaxed);
        std::atomic_ref<float> peak(engine.statistics.peakCpuLoad);
        out.back().peakCpuLoad = peak.load(std::memory_order_relaxed);
        // The caller's copy already holds the old peak and kill counts, so clearing them here
        // starts a new period without changing what is reported.
        if (resetPeaks) {
            peak.store(0.0f, std::memory_order_relaxed);
            engine.statistics.voicesKilledCpu = 0;
            engine.statistics.voicesKilledDisk = 0;
        }
    });
}
