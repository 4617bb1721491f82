// Presenting a window's back buffer on an X server: a whole 1920 x 1080
// frame, and a frame's worth of small dirty rectangles, each with and
// without MIT-SHM (argument 1 and 0). Starts a private Xvfb; without one the
// benchmarks report an error and measure nothing.
#include "platform/window/window_styles.h"
#include "platform/x11/x11_backend.h"

#include "xvfb_server.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace pw = platform::window;

intptr_t plainProc(pw::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void present(benchmark::State& state, bool dirtyRectangles)
{
    // One server for the whole program: each benchmark connects anew.
    static zt::XvfbServer server("1920x1080x24");
    if (!server.running()) {
        state.SkipWithError(("no X server to present to: " + server.skipReason()).c_str());
        return;
    }
    platform::x11::X11Backend backend;
    if (!backend.open(server.display().c_str())) {
        state.SkipWithError("cannot connect to the private Xvfb");
        return;
    }
    backend.setUseSharedMemory(state.range(0) != 0);
    pw::WindowSystem& windows = backend.windows();
    pw::WindowCreation creation;
    creation.proc = &plainProc;
    creation.style = pw::WS_POPUP;
    creation.x = 0;
    creation.y = 0;
    creation.width = 1920;
    creation.height = 1080;
    const pw::WindowHandle window = windows.createWindow(creation);
    windows.showWindow(window, pw::SW_SHOWNA);
    pw::Surface* surface = windows.windowSurface(window);
    std::vector<uint32_t> pattern(1920 * 1080);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    surface->copyColour(0, 0, 1920, 1080, pattern.data(), 1920, 1080, 0, 0);
    int64_t pixels = 0;
    for (auto _ : state) {
        if (!dirtyRectangles) {
            windows.endPaint(window, {0, 0, 1920, 1080});
            pixels += 1920 * 1080;
            continue;
        }
        // 32 rectangles of 64 x 48 spread over the frame: what a moving
        // knob or a meter repaints.
        for (int32_t i = 0; i < 32; ++i) {
            const int32_t x = (i * 223) % (1920 - 64);
            const int32_t y = (i * 131) % (1080 - 48);
            windows.endPaint(window, {x, y, x + 64, y + 48});
        }
        pixels += 32 * 64 * 48;
    }
    state.counters["sharedMemory"] = backend.lastPresentUsedSharedMemory() ? 1 : 0;
    state.SetItemsProcessed(pixels);
    windows.destroyWindow(window);
}

void BM_PresentFullFrame(benchmark::State& state) { present(state, false); }
BENCHMARK(BM_PresentFullFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PresentDirtyRectangles(benchmark::State& state) { present(state, true); }
BENCHMARK(BM_PresentDirtyRectangles)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
