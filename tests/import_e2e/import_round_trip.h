#pragma once
// The import round trip every converter family's end-to-end cases share: a
// source file written by a python3 script (the import tests' own builders,
// which lay out the bytes with `struct`), converted through the program's
// session with the import library (RunSampleImport against the built
// morvex64.so, which the first engine's start loads from beside the
// program), every ".zqi" the library reports loaded into a fresh engine as
// the program loads it, and what the engine then holds returned zone by
// zone.
//
// A family's case is one test: build the source, convert it with its type
// code, compare the loaded zones with a table taken from the source:
//
//   TEST_F(ImportRoundTrip, MyFormatZonesArriveAsWritten)
//   {
//       const fs::path source = buildSource("sampleimport/formats/x/tests/data/x.py", { "out.x" });
//       const auto instruments = convert(source, 230);
//       ASSERT_EQ(instruments.size(), 1u);
//       expectZones(instruments[0], { { .lowKey = 36, ... } });
//   }

#include "engine/import/foreign_path.h"
#include "tests/e2e/e2e_support.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace import_e2e {

namespace fs = std::filesystem;

// One zone as the loaded instrument holds it.
struct LoadedZone {
    int lowKey = 0;
    int highKey = 127;
    int lowVelocity = 1;
    int highVelocity = 127;
    int rootKey = 60;
    double tuneCents = 0.0; // the zone's tune factor in cents; equal within 0.05 cents
    int loopMode = 0;       // the first loop's engine mode (BLoop::kModeOff, kModeUntilEnd, ...)
    int loopStart = 0;      // its first frame; 0 when the loop is off
    int loopEnd = -1;       // its last frame (start + length - 1); -1 when the loop is off
    std::string sample;     // the file name of the zone's sample (the folder is in `samplePath`)
    int frames = 0;         // the sample's frame count as the engine read it
    int group = 0;          // the zone's group index
    fs::path samplePath = {}; // the sample's full path; not compared
    int64_t dataBytes = 0;    // the sample's data size as the engine holds it; not compared

    bool operator==(const LoadedZone& other) const;
};
void PrintTo(const LoadedZone& zone, std::ostream* out);

// One converted instrument file as loaded.
struct LoadedInstrument {
    fs::path file;
    std::vector<std::string> groups; // the group names, in order
    std::vector<LoadedZone> zones;   // in the instrument's zone order
};

class ImportRoundTrip : public e2e::ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the python3 script at `script` (relative to the source tree) with
    // `arguments`, in the test's folder (relative output paths land there);
    // fails the test when the script does. Answers the test's folder.
    fs::path runBuilder(const std::string& script, const std::vector<std::string>& arguments);
    // runBuilder, then the path `source` inside the test's folder, which the
    // script must have written.
    fs::path buildSource(const std::string& script, const std::vector<std::string>& arguments,
                         const std::string& source);

    // Converts `source` as the library's type `typeCode` for loading (the
    // program's conversion of a foreign file, instruments and samples into
    // one destination folder) and loads every instrument it reports, in the
    // reported order. A file that does not load fails the test and is left
    // out.
    std::vector<LoadedInstrument> convert(const fs::path& source, uint32_t typeCode);
    // The same for an item a listing describes (a sample inside a disk,
    // bank or container: its location words, size and name); the
    // destinations are set here.
    std::vector<LoadedInstrument> convert(MorvexWrapperData item);
    // The destination folder `convert` wrote into.
    fs::path converted() const { return dir / "converted"; }

    // The instrument's zones equal `expected`, field by field, in order.
    static void expectZones(const LoadedInstrument& instrument, const std::vector<LoadedZone>& expected);

private:
    // The engine whose start bound the library; the last engine's end lets
    // the library go, so it lives as long as the test.
    std::unique_ptr<zt::OfflineInstrument> host_;
};

} // namespace import_e2e
