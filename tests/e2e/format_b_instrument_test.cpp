// The oldest instruments, text behind a generation-1 header, and the drum
// product's version-1 kits (the same text without header) load through the
// program's loader from files on disk and play: two zones over two WAV files
// that python3's wave module wrote.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/textpatch/text_patch_readers.h"
#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds a two-zone instrument on disk and checks that it can be loaded and heard in both file
// forms. The fixture writes two sine WAV files into the test directory; each test then writes the
// same instrument text beside them, once compressed behind a binary header and once bare. Both go
// through loadAndPlay, which loads the file into a new offline player, checks the group and the
// zones' samples, and returns the peak of a short note. The WAV files must exist before a load,
// because the text refers to them by relative path.
constexpr uint32_t kFormatBRate = 48000;
constexpr uint32_t kFormatBBlock = 512;

// A mono 16-bit sine of one second at `hz`, written by python3's wave.
void writeFormatBWave(const fs::path& file, double hz)
{
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // The peak of 16000 is about half of 16-bit full scale, far above the 0.01 that the tests ask
    // for.
    const std::string script = "import math, struct, sys, wave\n"
                               "w = wave.open(sys.argv[1], 'wb')\n"
                               "w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)\n"
                               "hz = float(sys.argv[2])\n"
                               "w.writeframes(b''.join(struct.pack('<h', int(16000 * math.sin(2 * math.pi * hz * i / 48000)))"
                               " for i in range(48000)))\n"
                               "w.close()\n";
    const fs::path scriptFile = file.parent_path() / "write_sine.py";
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before python runs it.
    std::ofstream(scriptFile) << script;
    // The single quotes keep a path with spaces as one argument, and 2>&1 puts python's error text
    // into the output that the assertion prints.
    const zt::CommandResult r
        = zt::runCommand(python + " '" + scriptFile.string() + "' '" + file.string() + "' " + std::to_string(hz) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << "python3 must write the WAV file: " << r.output;
}

// The instrument text: one group, two zones, one per sample file.
const char* const kInstrumentText = "# two sines\n"
                                    "Instrument 0.80 \"Sines\" 0 {\n"
                                    "  Settings { masterVolume = 0.8 midiChannel = 0 }\n"
                                    "  Group 0.80 \"sines\" 0 {\n"
                                    "    Settings { volume = 0.9 }\n"
                                    "  }\n"
                                    "  Zone 0.80 0 0 {\n"
                                    "    Settings { lowKey = 0 highKey = 63 rootKey = 57 lowVelocity = 1 highVelocity = 127 }\n"
                                    "    Sample { file = \"low.wav\" }\n"
                                    "  }\n"
                                    "  Zone 0.80 0 1 {\n"
                                    "    Settings { lowKey = 64 highKey = 127 rootKey = 69 lowVelocity = 1 highVelocity = 127 }\n"
                                    "    Sample { file = \"Samples\\high.wav\" }\n"
                                    "  }\n"
                                    "}\n";

// The 36-byte generation-1 header of an instrument, version 0x80, then the
// text packed by zlib.
std::string formatBGeneration1File(const std::string& text)
{
    std::string file(36, '\0');
    const uint32_t magic = 0x7FA89012;
    // Lowest byte first, so the file begins 12 90 A8 7F on a host of either byte order.
    for (int i = 0; i < 4; ++i)
        file[size_t(i)] = char(magic >> (8 * i));
    file[8] = char(0x80);
    // zlib reads size as the buffer's capacity and overwrites it with the packed length; the
    // resize below then cuts off the unused tail, which would otherwise follow the stream as zero
    // bytes.
    uLongf size = compressBound(uLong(text.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 6);
    packed.resize(size);
    return file + packed;
}

class FormatBInstrumentTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        installTextPatchReaders();
        // The sine script is written next to each WAV file, so this directory has to exist before
        // the second one is made.
        fs::create_directories(dir / "Samples");
        // 220 Hz is MIDI key 57 and 440 Hz key 69, the root keys that the text gives the two
        // zones.
        writeFormatBWave(dir / "low.wav", 220.0);
        writeFormatBWave(dir / "Samples" / "high.wav", 440.0);
    }

    // Loads `file` into slot 0 and plays `key` for a tenth of a second: the
    // peak of the left channel.
    float loadAndPlay(const fs::path& file, uint8_t key)
    {
        // A new player for each call, so a second load starts with no instrument or sounding note
        // from the first.
        zt::OfflineInstrument player(kFormatBRate, kFormatBBlock);
        EXPECT_EQ(LoadPatchFile(player.instrument(), 0, -1, e2e::enginePath(file), true, false, false, false, false,
                                nullptr),
                  PatchLoadResult::kLoaded)
            << file;
        const BProgram* program = player.instrument().rack().program(0);
        EXPECT_NE(program, nullptr);
        // EXPECT_NE does not end the function, so this return prevents a null dereference; the 0
        // also fails the caller's peak check.
        if (!program)
            return 0.0f;
        EXPECT_EQ(program->groupCount(), 1);
        EXPECT_EQ(program->zoneCount(), 2);
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            EXPECT_NE(program->zone(z)->sample, nullptr) << z;
        player.queueMidi(0, 0x90, key, 100);
        float peak = 0.0f;
        // Whole blocks only: 48000 / 10 is 4800 frames, which takes 10 blocks, or 5120 frames.
        for (uint32_t done = 0; done < kFormatBRate / 10; done += kFormatBBlock) {
            player.process(kFormatBBlock);
            for (uint32_t i = 0; i < kFormatBBlock; ++i)
                peak = std::max(peak, std::abs(player.output(0)[i]));
        }
        return peak;
    }
};

TEST_F(FormatBInstrumentTest, AGenerationOneInstrumentLoadsFromDiskAndPlays)
{
    const fs::path file = dir / "sines.zqi";
    std::ofstream(file, std::ios::binary) << formatBGeneration1File(kInstrumentText);
    // Key 57 lies in the lower zone (0 to 63) and key 69 in the upper (64 to 127), so the two
    // calls sound both samples.
    EXPECT_GT(loadAndPlay(file, 57), 0.01f);
    EXPECT_GT(loadAndPlay(file, 69), 0.01f);
    // The streamed text is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(FormatBInstrumentTest, AVersionOneKitWithoutHeaderLoadsAndPlays)
{
    const fs::path file = dir / "sines.tqk1";
    std::ofstream(file, std::ios::binary) << kInstrumentText;
    // Key 60 is in the lower zone, three semitones above its root of 57, so here the sample plays
    // away from its root key.
    EXPECT_GT(loadAndPlay(file, 60), 0.01f);
}

} // namespace
