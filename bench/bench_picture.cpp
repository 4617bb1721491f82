// Picture copies at full-screen size (1920 x 1080) in each compositing mode,
// a tiled fill, and a nine-piece fill of a skin picture into a window-sized
// rectangle.
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using QV::UIA::Picture;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void fillPattern(Picture& picture, int32_t width, int32_t height, uint32_t alphaStep)
{
    picture.resize(width, height, true);
    uint32_t* p = picture.pixels();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            *p++ = (uint32_t((x + y) * alphaStep) & 0xFF) << 24 | uint32_t(x * 7 + y * 3) & 0xFFFFFF;
}

// 0: the source has no transparency (row copies); 1: "over" with straight
// alpha; 2: the destination is opaque (a window buffer).
void BM_CopyFullScreen(benchmark::State& state)
{
    const auto mode = state.range(0);
    Picture source;
    fillPattern(source, kWidth, kHeight, 3);
    source.setTransparent(mode == 0 ? 0 : 1);
    Picture destination;
    fillPattern(destination, kWidth, kHeight, 5);
    destination.setOpaque(mode == 2 ? 1 : 0);
    for (auto _ : state) {
        QV::UIA::copyPicture(destination, 0, 0, source, 0);
        benchmark::DoNotOptimize(destination.pixels());
        benchmark::ClobberMemory();
    }
    state.SetLabel(mode == 0 ? "verbatim" : mode == 1 ? "over" : "opaque destination");
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CopyFullScreen)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A 64 x 64 piece tiled over the whole screen, opaque.
void BM_TileFullScreen(benchmark::State& state)
{
    Picture source;
    fillPattern(source, 64, 64, 0);
    Picture destination;
    fillPattern(destination, kWidth, kHeight, 0);
    const QV::UIA::PictureCopier copier(destination);
    for (auto _ : state) {
        copier.tileRect(0, 0, kWidth, kHeight, source, 0, 0, 64, 64);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_TileFullScreen)->Unit(benchmark::kMicrosecond);

// A 48 x 48 transparent skin frame with 8-pixel borders drawn as nine
// pieces into the whole screen (a panel background), into an opaque buffer.
void BM_NinePieceFill(benchmark::State& state)
{
    Picture source;
    fillPattern(source, 48, 48, 11);
    source.setTransparent(1);
    source.setTopBottomBorders(true);
    source.setLeftRightBorders(true);
    source.setTopInset(8);
    source.setBottomInset(8);
    source.setLeftInset(8);
    source.setRightInset(8);
    Picture destination;
    fillPattern(destination, kWidth, kHeight, 0);
    destination.setOpaque(1);
    for (auto _ : state) {
        QV::UIA::drawPictureNinePiece(destination, {0, 0, kWidth, kHeight}, source, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_NinePieceFill)->Unit(benchmark::kMicrosecond);

} // namespace
