// The REX loop-library binding against stand-in libraries built beside the
// test program: the names tried in order, the version check, the exports,
// the load count, the wrappers while nothing is loaded, and the sizes the
// wrappers refuse. The program's own start-up on Linux finds no library.
#include "app/rex_library_binding.h"

#include "engine/samples/rex_library.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/slice_markers.h"
#include "engine/samples/tests/sample_file_fixtures.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

fs::path stub(const std::string& variant)
{
    return fs::read_symlink("/proc/self/exe").parent_path() / ("rex_stub_" + variant + ".so");
}

// Whether a file of the folder is mapped into this process.
bool mapped(const fs::path& folder)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(folder.string()) != std::string::npos)
            return true;
    return false;
}

class RexLibraryBinding : public ::testing::Test {
protected:
    void TearDown() override
    {
        while (rexLibraryLoadCount() > 0)
            unloadRexLibrary();
    }
    // The stub `variant` installed under the library name `name`.
    void install(const std::string& variant, const char* name) { fs::copy_file(stub(variant), dir / name); }
    std::string log() const { return fs::exists(logFile) ? zt::readTextFile(logFile) : std::string(); }

    zt::TempDir dir;
    fs::path logFile = dir / "calls.log";
    zt::ScopedEnv logEnv{"REX_STUB_LOG", logFile.c_str()};
};

TEST_F(RexLibraryBinding, TriesTheThreeNamesInOrderAndOnlyTheReleaseNameLoadsOnTheThirdTry)
{
    EXPECT_EQ(loadRexLibraryFrom(dir.path().string()), kRexNotFound);
    EXPECT_EQ(rexLibraryLoadCount(), 0);

    // A file by the first name that is no library at all is passed over.
    zt::writeFile(dir / "REX Shared Library 64 Debug.so", std::string("not a shared object"));
    install("good", "REX Shared Library 64.so");
    EXPECT_EQ(loadRexLibraryFrom(dir.path().string()), kRexOk);
    EXPECT_EQ(rexLibraryLoadCount(), 1);
    EXPECT_TRUE(RexLibrary::instance().isLoaded()) << "the engine's reader is given the library";
    EXPECT_EQ(log(), "open\n");

    // The engine reads a REX loop through it.
    zt::writeFile(dir / "loop.rx2", voicestest::stubRexFile(2, {100, 50}));
    SliceInfo rex;
    EXPECT_EQ(readSampleMarkers(diskPath(dir / "loop.rx2"), rex), SampleMarkerKind::kRex);
    EXPECT_EQ(rex.frames, 150);

    // The debug name, once a library, wins over the release name.
    unloadRexLibrary();
    fs::remove(dir / "REX Shared Library 64 Debug.so");
    install("old", "REX Shared Library 64 Debug.so");
    EXPECT_EQ(loadRexLibraryFrom(dir.path().string()), kRexTooOld);
}

TEST_F(RexLibraryBinding, AcceptsOneSevenUpToTwoAndFreesARefusedLibrary)
{
    const struct {
        const char* variant;
        int32_t code;
    } cases[] = {{"old", kRexTooOld},          // 1.6.9
                 {"new", kRexTooNew},          // 2.0
                 {"no_tempo", kRexCannotLoad}, // lacks "REXSetPreviewTempo"
                 {"open_fails", kRexCannotLoad},
                 {"good", kRexOk}};            // 1.7.14
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        zt::TempDir folder;
        fs::copy_file(stub(c.variant), folder / "REX Shared Library 64.so");
        EXPECT_EQ(loadRexLibraryFrom(folder.path().string()), c.code);
        EXPECT_EQ(RexLibrary::instance().isLoaded(), c.code == kRexOk);
        EXPECT_EQ(mapped(folder.path()), c.code == kRexOk) << "a refused library is unloaded";
        unloadRexLibrary();
        EXPECT_FALSE(mapped(folder.path()));
    }
    // Without its "REXFileVersion" a library has no version: too old.
    zt::TempDir folder;
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "engine" / "samples"
                      / "stub_rex_library.so",
                  folder / "REX Shared Library 64.so");
    EXPECT_EQ(loadRexLibraryFrom(folder.path().string()), kRexTooOld);
}

TEST_F(RexLibraryBinding, LoadsCountAndTheLastUnloadClosesOnce)
{
    install("good", "REX Shared Library 64 Beta.so");
    EXPECT_EQ(loadRexLibraryFrom(dir.path().string()), kRexOk);
    EXPECT_EQ(loadRexLibraryFrom(dir.path().string()), kRexAlreadyLoaded);
    EXPECT_EQ(rexLibraryLoadCount(), 2);
    unloadRexLibrary();
    EXPECT_EQ(log(), "open\n");
    EXPECT_TRUE(mapped(dir.path()));
    unloadRexLibrary();
    EXPECT_EQ(log(), "open\nclose\n");
    EXPECT_FALSE(mapped(dir.path()));
    EXPECT_FALSE(RexLibrary::instance().isLoaded());
    unloadRexLibrary(); // nothing loaded: nothing closes
    EXPECT_EQ(log(), "open\nclose\n");
}

TEST_F(RexLibraryBinding, WrappersAnswerNotLoadedAndRefuseSizesOutsideTheirBounds)
{
    void* handle = reinterpret_cast<void*>(0x10);
    RexInfo info;
    RexSliceInfo slice;
    float buffer[4];
    float* outputs[] = {buffer};
    EXPECT_EQ(rexCreate(&handle, "x", 1), kRexNotLoaded);
    EXPECT_EQ(rexGetInfo(handle, sizeof info, &info), kRexNotLoaded);
    EXPECT_EQ(rexGetSliceInfo(handle, 0, sizeof slice, &slice), kRexNotLoaded);
    EXPECT_EQ(rexSetOutputSampleRate(handle, 44100), kRexNotLoaded);
    EXPECT_EQ(rexRenderSlice(handle, 0, 4, outputs), kRexNotLoaded);
    rexDelete(&handle);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x10)) << "nothing to give it back to";

    install("good", "REX Shared Library 64.so");
    ASSERT_EQ(loadRexLibraryFrom(dir.path().string()), kRexOk);
    // A loop whose slices claim a negative and an oversized length.
    const std::vector<uint8_t> bytes = voicestest::stubRexFile(1, {4, -3, INT32_MAX});
    handle = nullptr;
    ASSERT_EQ(rexCreate(&handle, bytes.data(), int32_t(bytes.size())), kRexOk);
    EXPECT_EQ(rexGetInfo(handle, sizeof info + 4, &info), kRexCallRefused) << "only records of our size";
    ASSERT_EQ(rexGetInfo(handle, sizeof info, &info), kRexOk);
    EXPECT_EQ(info.sliceCount, 3);
    ASSERT_EQ(rexSetOutputSampleRate(handle, 44100), kRexOk);
    EXPECT_EQ(rexGetSliceInfo(handle, 0, sizeof slice, &slice), kRexOk);
    EXPECT_EQ(slice.frameCount, 4);
    EXPECT_EQ(rexGetSliceInfo(handle, 1, sizeof slice, &slice), kRexCallRefused);
    EXPECT_EQ(rexGetSliceInfo(handle, 2, sizeof slice, &slice), kRexCallRefused);
    EXPECT_EQ(rexRenderSlice(handle, 0, -1, outputs), kRexCallRefused);
    EXPECT_EQ(rexRenderSlice(handle, 0, kRexMaxSliceFrames + 1, outputs), kRexCallRefused);
    EXPECT_EQ(rexRenderSlice(handle, 0, 4, outputs), kRexOk);
    EXPECT_FLOAT_EQ(buffer[3], 1.0f / 8.0f);
    rexDelete(&handle);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(RexLibraryBinding, TheProgramFindsNoLibraryInItsHelperFolder)
{
    const int32_t code = loadRexLibrary();
    EXPECT_TRUE(code == kRexNotFound) << code;
    EXPECT_FALSE(RexLibrary::instance().isLoaded());
}

} // namespace
