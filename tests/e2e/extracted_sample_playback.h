#pragma once
// The play-back half of the extracted-sample round trips: a sample file the
// extraction wrote becomes an instrument of its own by the import library's
// sample-file path (one zone over the whole keyboard, AddSliceSample), the
// instrument writer stores it as ".zqi", the program's loading reads it back
// and one note is played and measured.

#include "e2e_support.h"

#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

constexpr uint32_t kExtractRate = 48000;
constexpr uint32_t kExtractBlock = 512;
constexpr int32_t kToneFrames = 44100;

class ExtractedSamplePlayback : public ProgramTest {
protected:
    // The 16-bit little-endian words of a 440 Hz tone at 44.1 kHz, as sox
    // writes it.
    std::vector<uint8_t> toneWords()
    {
        const std::filesystem::path wav = soxTone(dir / "tone.wav", 440.0, kToneFrames, 44100);
        const std::vector<uint8_t> bytes = zt::readFile(wav);
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t data = text.find("data");
        if (data == std::string::npos || data + 8 > bytes.size()) {
            ADD_FAILURE() << "sox wrote no data chunk";
            return std::vector<uint8_t>(2 * kToneFrames, 0);
        }
        std::vector<uint8_t> words(bytes.begin() + std::ptrdiff_t(data + 8), bytes.end());
        words.resize(2 * kToneFrames, 0);
        return words;
    }

    // The sample file made an instrument and played at `key` for a second:
    // the measured frequency.
    double playedHz(const std::filesystem::path& sample, const std::string& name, int key)
    {
        morvex::CZantrel writer;
        EXPECT_EQ(morvex::AddSliceSample(writer, morvex::Utf8ToWide(sample.string()), 0, -1, true, 0, 0), 2);
        morvex::StringVector results;
        const std::filesystem::path folder = dir / "instruments";
        EXPECT_EQ(writer.AddParameters(morvex::Utf8ToWide(folder.string()), morvex::Utf8ToWide(name), 1, results), 2);
        if (results.size() != 1)
            return -1.0;
        const std::filesystem::path zqi = morvex::WideToUtf8(results.front());
        EXPECT_EQ(zqi.extension(), ".zqi");
        auto player = loadInstrument(zqi, kExtractRate, kExtractBlock);
        player->queueMidi(0, 0x90, uint8_t(key), 127);
        std::vector<float> out;
        while (out.size() < kExtractRate) {
            player->process(kExtractBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kExtractBlock);
        }
        return measureTone(out, kExtractRate).hz;
    }

    static double centsBetween(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
};

} // namespace e2e
