#pragma once
// What the wave-view control tests share: a real engine with instrument 0
// built from a stereo 1 kHz sine that python3 writes (its zone current and
// at a zoom the test picks), the sample-edit operations of the engine with
// every call written to a log, and the controls bound to the instrument as
// the wave form form binds them.

#include "graph_test_support.h"

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_view.h"

#include "engine/edit/zone_display_caches.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "testsupport/instrument_builder/instrument_builder.h"
#include "testsupport/instrument_builder/offline_instrument.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace sampleviewtest {

// What the tests draw the controls over.
inline constexpr uint32_t kBackground = 0xFF101010u;

// A 16-bit WAV of a 1 kHz sine (amplitude 0.5) written by python3's wave
// and struct modules; false when python3 could not write it.
inline bool writeSine(const std::filesystem::path& file, int32_t frames, int32_t channels, int32_t rate = 48000)
{
    const std::string script = "import math, struct, wave, sys\n"
                               "w = wave.open(sys.argv[1], 'wb')\n"
                               "n, c, r = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
                               "w.setnchannels(c); w.setsampwidth(2); w.setframerate(r)\n"
                               "v = [int(16383 * math.sin(2 * math.pi * 1000 * i / r)) for i in range(n)]\n"
                               "w.writeframes(b''.join(struct.pack('<' + 'h' * c, *([s] * c)) for s in v))\n"
                               "w.close()\n";
    const auto source = file.parent_path() / "sine.py";
    zt::writeFile(source, script);
    return zt::runCommand("python3 '" + source.string() + "' '" + file.string() + "' " + std::to_string(frames) +
                          " " + std::to_string(channels) + " " + std::to_string(rate))
               .exitCode == 0;
}

// The engine's operations, each call also written to `log` ("name
// arguments").
class RecordingSampleEditOps final : public SampleEditOps {
public:
    int32_t computeDisplayPeaks(BEngine& e, BWaveformOverviewRequest& r, int32_t capacity) override
    {
        note("peaks", {r.firstFrame, r.columns, r.framesPerColumn, capacity});
        return real().computeDisplayPeaks(e, r, capacity);
    }
    void computeDensityImage(BEngine& e, int32_t a, int32_t z, int32_t w, int32_t h, const float** image) override
    {
        note("density", {w, h});
        real().computeDensityImage(e, a, z, w, h, image);
    }
    int32_t setLoopStart(BEngine& e, int32_t a, int32_t z, int32_t l, int32_t f, bool fw, bool s, bool live) override
    {
        note("setLoopStart", {l, f, fw, s, live});
        return real().setLoopStart(e, a, z, l, f, fw, s, live);
    }
    int32_t setLoopLength(BEngine& e, int32_t a, int32_t z, int32_t l, int32_t n, bool fw, bool s, bool live) override
    {
        note("setLoopLength", {l, n, fw, s, live});
        return real().setLoopLength(e, a, z, l, n, fw, s, live);
    }
    int32_t setLoopMode(BEngine& e, int32_t a, int32_t z, int32_t l, int32_t m) override
    {
        note("setLoopMode", {l, m});
        return real().setLoopMode(e, a, z, l, m);
    }
    int32_t resetLoop(BEngine& e, int32_t a, int32_t z, int32_t l) override
    {
        note("resetLoop", {l});
        return real().resetLoop(e, a, z, l);
    }
    int32_t setSampleStart(BEngine& e, int32_t a, int32_t z, int32_t f, bool live, bool snap) override
    {
        note("setSampleStart", {f, live, snap});
        return real().setSampleStart(e, a, z, f, live, snap);
    }
    int32_t setSampleEnd(BEngine& e, int32_t a, int32_t z, int32_t o, bool live, bool snap) override
    {
        note("setSampleEnd", {o, live, snap});
        return real().setSampleEnd(e, a, z, o, live, snap);
    }
    void setSampleSelectionStart(BEngine& e, int32_t a, int32_t z, int32_t f, bool snap) override
    {
        note("selectionStart", {f, snap});
        real().setSampleSelectionStart(e, a, z, f, snap);
    }
    void setSampleSelectionLength(BEngine& e, int32_t a, int32_t z, int32_t n, bool snap) override
    {
        note("selectionLength", {n, snap});
        real().setSampleSelectionLength(e, a, z, n, snap);
    }
    void setSampleEditCursor(BEngine& e, int32_t a, int32_t z, int32_t f, bool snap) override
    {
        note("cursor", {f, snap});
        real().setSampleEditCursor(e, a, z, f, snap);
    }
    void addSlice(BEngine& e, int32_t a, int32_t z, int32_t f) override
    {
        note("addSlice", {f});
        real().addSlice(e, a, z, f);
    }
    void removeSlice(BEngine& e, int32_t a, int32_t z, int32_t s) override
    {
        note("removeSlice", {s});
        real().removeSlice(e, a, z, s);
    }
    void moveSlice(BEngine& e, int32_t a, int32_t z, int32_t s, int32_t f, bool live) override
    {
        note("moveSlice", {s, f, live});
        real().moveSlice(e, a, z, s, f, live);
    }
    void selectSlices(BEngine& e, int32_t a, int32_t z, int32_t s, int32_t m) override
    {
        note("selectSlices", {s, m});
        real().selectSlices(e, a, z, s, m);
    }
    void toggleSliceFlag(BEngine& e, int32_t a, int32_t z, int32_t s) override
    {
        note("toggleSliceFlag", {s});
        real().toggleSliceFlag(e, a, z, s);
    }
    bool exportSlicesAsMidi(BEngine& e, int32_t a, int32_t z, const BPath& path, const std::string& name,
                            const std::vector<uint16_t>& keys, int32_t num, int32_t den, double tempo) override
    {
        note("exportSlicesAsMidi", {int32_t(keys.size()), num, den});
        return failExport ? false : real().exportSlicesAsMidi(e, a, z, path, name, keys, num, den, tempo);
    }
    void instrumentChanged(BEngine& e, int32_t a, int32_t kind, int32_t x, int32_t y) override
    {
        note("instrumentChanged", {kind, x, y});
        real().instrumentChanged(e, a, kind, x, y);
    }
    void lockSlot(BEngine& e, int32_t slot) override
    {
        note("lockSlot", {slot});
        real().lockSlot(e, slot);
    }
    void releaseSlot(BEngine& e, int32_t slot) override
    {
        note("releaseSlot", {slot});
        real().releaseSlot(e, slot);
    }
    void waitUntilIdle(BEngine& e) override
    {
        note("waitUntilIdle", {});
        real().waitUntilIdle(e);
    }

    // The log lines that start with `name`.
    std::vector<std::string> calls(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(name, 0) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> log;
    bool failExport = false;

private:
    static SampleEditOps& real() { return engineSampleEditOps(); }
    void note(const char* name, std::initializer_list<int32_t> arguments)
    {
        std::string line = name;
        for (int32_t a : arguments)
            line += " " + std::to_string(a);
        log.push_back(line);
    }
};

// The form of graphtest with instrument 0 built from a sine of `frames`
// frames (stereo by default) at 48 kHz, its zone current at `zoom` frames a
// pixel.
class SampleViewTest : public graphtest::EngineGraphControlTest {
protected:
    void SetUp() override
    {
        EngineGraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!zt::haveProgram("python3"))
            GTEST_SKIP() << "python3 writes the sample";
        zt::startProgramServices();
    }
    void TearDown() override
    {
        program = nullptr;
        EngineGraphControlTest::TearDown();
    }
    // Builds the instrument; every test calls it first.
    void build(int32_t frames, int32_t channels = 2, int32_t zoom = 100)
    {
        const auto wav = temp / "sine.wav";
        ASSERT_TRUE(writeSine(wav, frames, channels));
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({wav});
        std::string error;
        program = zt::buildInstrument(*engine, recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        // The base lets the zones go before the engine and the pools.
        programs.push_back(program);
        zone = program->zone(0);
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(zone->sample, nullptr);
        ASSERT_EQ(zone->sample->playback.frameCount, frames);
        program->editor.masterZoneIdx = 0;
        zone->editorState.zoomScaleX = zoom;
    }
    // Binds a control's getters to this engine and instrument `address`.
    void bind(SampleViewBinding& binding)
    {
        binding.context = this;
        binding.engine = [](void* c) { return static_cast<SampleViewTest*>(c)->engine.get(); };
        binding.address = [](void* c) { return static_cast<SampleViewTest*>(c)->address; };
    }
    // Loop `index` active from `start` over `length` frames.
    void setLoop(int32_t index, int32_t start, int32_t length, int32_t mode = 3)
    {
        BLoop& loop = zone->loops[index];
        loop.mode = mode;
        loop.loopStart = loop.workingStart = start;
        loop.loopLength = loop.workingLength = length;
    }

    zt::TempDir temp;
    BProgram* program = nullptr;
    BZone* zone = nullptr;
    int32_t address = 0;
    RecordingSampleEditOps ops;
};

} // namespace sampleviewtest
