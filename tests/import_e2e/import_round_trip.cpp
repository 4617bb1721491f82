/*
 * Sets up a test engine, builds source files with scripts, converts them and reads the results
 * back as plain values that tests can compare. The engine made in SetUp has to exist before a
 * conversion runs, because its start loads the import library. The conversion reports its results
 * to a callback, which gathers the paths of the instrument files; each path is then loaded into an
 * engine of its own and its zones are copied out. Problems along the way are mostly recorded as
 * non-fatal test failures, so later steps still run and add their own messages.
 */
#include "import_round_trip.h"

#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>

namespace import_e2e {

namespace {

constexpr uint32_t kRoundTripRate = 48000;
constexpr uint32_t kRoundTripBlock = 512;
// The type code of the program's own instruments in the library's results.
constexpr uint32_t kRoundTripInstrumentType = 271;

// morvex64.so where the build puts it: beside the program.
std::string roundTripLibraryPath()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / MORVEX64_RELATIVE_FOLDER / "morvex64.so")
        .lexically_normal()
        .string();
}

// The user pointer must be the std::vector<fs::path> that convert passes in, since the cast from
// void* is unchecked. Results of other type codes are skipped, and a null item list adds nothing.
int collectConvertedInstruments(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items != nullptr && i < count; ++i)
        if (items[i].typeCode == kRoundTripInstrumentType)
            static_cast<std::vector<fs::path>*>(user)->push_back(items[i].sourcePath);
    return 1;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each quote
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty text
// becomes '', which still counts as one argument.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

LoadedZone loadedZone(const BZone& zone)
{
    LoadedZone loaded;
    loaded.lowKey = zone.lowKey;
    loaded.highKey = zone.highKey;
    loaded.lowVelocity = zone.lowVelocity;
    loaded.highVelocity = zone.highVelocity;
    loaded.rootKey = zone.rootKey;
    // The zone stores a frequency factor: 1.0 gives 0 cents, 2.0 gives 1200 and 0.5 gives -1200.
    loaded.tuneCents = 1200.0 * std::log2(double(zone.zoneTune));
    const BLoop& loop = zone.loops[0];
    loaded.loopMode = loop.mode;
    // A loop that is off keeps whatever points the file held; they play no
    // part, so they are not compared.
    if (loop.mode != BLoop::kModeOff) {
        loaded.loopStart = loop.loopStart;
        // The end is the last frame inside the loop: a start of 100 and a length of 301 give 400.
        loaded.loopEnd = loop.loopStart + loop.loopLength - 1;
    }
    loaded.group = zone.groupIndex;
    // A zone without a sample keeps the defaults, an empty name and 0 frames, and so differs from
    // an expected zone that names one.
    if (zone.sample != nullptr) {
        std::string path;
        zone.sample->path.toStdString(path, BPath::kPosix);
        loaded.samplePath = path;
        EXPECT_FALSE(path.empty()) << "a zone's sample has a path";
        loaded.sample = loaded.samplePath.filename().string();
        loaded.frames = zone.sample->playback.frameCount;
        loaded.dataBytes = zone.sample->playback.dataSize;
    }
    return loaded;
}

} // namespace

// Tuning is compared with a tolerance because it comes out of a logarithm; the other compared
// fields must match exactly.
bool LoadedZone::operator==(const LoadedZone& other) const
{
    return lowKey == other.lowKey && highKey == other.highKey && lowVelocity == other.lowVelocity
        && highVelocity == other.highVelocity && rootKey == other.rootKey
        && std::abs(tuneCents - other.tuneCents) < 0.05 && loopMode == other.loopMode
        && loopStart == other.loopStart && loopEnd == other.loopEnd && sample == other.sample
        && frames == other.frames && group == other.group;
}

void PrintTo(const LoadedZone& zone, std::ostream* out)
{
    *out << "{keys " << zone.lowKey << "-" << zone.highKey << ", velocities " << zone.lowVelocity << "-"
         << zone.highVelocity << ", root " << zone.rootKey << ", tune " << std::fixed << std::setprecision(2)
         << zone.tuneCents << " ct, loop mode " << zone.loopMode << " " << zone.loopStart << "-" << zone.loopEnd
         << ", sample \"" << zone.sample << "\" of " << zone.frames << " frames, group " << zone.group << "}";
}

void ImportRoundTrip::SetUp()
{
    ProgramTest::SetUp();
    // The program's start: its services, then the first engine, whose start
    // loads the import library from beside the program.
    setSampleImportLibraryPath(roundTripLibraryPath());
    // The library path has to be set before this engine is made, as its start is what reads it.
    host_ = std::make_unique<zt::OfflineInstrument>(kRoundTripRate, kRoundTripBlock);
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << roundTripLibraryPath();
}

// Undoes SetUp in reverse: the engine goes first, while the path and the base fixture's state are
// still in place.
void ImportRoundTrip::TearDown()
{
    host_.reset();
    setSampleImportLibraryPath("");
    ProgramTest::TearDown();
}

fs::path ImportRoundTrip::runBuilder(const std::string& script, const std::vector<std::string>& arguments)
{
    // Debian's interpreter, whatever else the path holds.
    std::string command = (fs::exists("/usr/bin/python3") ? "/usr/bin/python3 " : "python3 ")
        + shellQuoted((zt::sourceDir() / script).string());
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    // With && a failed cd also gives a non-zero exit code, and the script never runs in the wrong
    // folder.
    const zt::CommandResult made = zt::runCommand("cd " + shellQuoted(dir.path().string()) + " && " + command + " 2>&1");
    EXPECT_EQ(made.exitCode, 0) << command << ": " << made.output;
    return dir.path();
}

fs::path ImportRoundTrip::buildSource(const std::string& script, const std::vector<std::string>& arguments,
                                      const std::string& source)
{
    const fs::path file = runBuilder(script, arguments) / source;
    EXPECT_TRUE(fs::is_regular_file(file)) << script << " wrote no " << source;
    return file;
}

std::vector<LoadedInstrument> ImportRoundTrip::convert(const fs::path& source, uint32_t typeCode)
{
    MorvexWrapperData item;
    item.sourcePath = source.string();
    item.typeCode = typeCode;
    return convert(std::move(item));
}

// The item is taken by value, so the destinations set here don't reach the caller's copy.
std::vector<LoadedInstrument> ImportRoundTrip::convert(MorvexWrapperData item)
{
    item.translate = 1;
    item.destProgramPath = converted().string();
    item.destSamplePath = converted().string();
    SampleImportFlags flags;
    flags.convert = true;
    std::vector<fs::path> files;
    EXPECT_TRUE(RunSampleImport(item, flags, nullptr, nullptr, collectConvertedInstruments, &files));

    std::vector<LoadedInstrument> instruments;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(file.extension(), ".zqi");
        // This engine lives for one pass of the loop, so everything a test needs is copied into
        // loaded before it goes.
        const std::unique_ptr<zt::OfflineInstrument> engine = e2e::loadInstrument(file, kRoundTripRate, kRoundTripBlock);
        const BProgram* program = engine->instrument().rack().program(0);
        if (program == nullptr)
            continue;
        LoadedInstrument loaded;
        loaded.file = file;
        for (int32_t g = 0; g < program->groupCount(); ++g)
            loaded.groups.push_back(program->group(g)->name);
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            loaded.zones.push_back(loadedZone(*program->zone(z)));
        instruments.push_back(std::move(loaded));
    }
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
    return instruments;
}

void ImportRoundTrip::expectZones(const LoadedInstrument& instrument, const std::vector<LoadedZone>& expected)
{
    SCOPED_TRACE(instrument.file.string());
    // A differing count ends only this helper, before the loop could index past the shorter list;
    // the calling test carries on.
    ASSERT_EQ(instrument.zones.size(), expected.size()) << ::testing::PrintToString(instrument.zones);
    for (std::size_t z = 0; z < expected.size(); ++z)
        EXPECT_EQ(instrument.zones[z], expected[z]) << "zone " << z;
}

} // namespace import_e2e
