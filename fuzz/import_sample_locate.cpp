// The import library's sample locator over a found file: the input after
// its first byte is written as the referenced sample (".wav", ".aif", ".s"
// or without an extension) and handed to LocateAndConvertSample from an
// ".akp" source (found as given, then converted) or an ".exs" source (taken
// in place after its head check), for a WAV, AIFF or ".ebl" target; the
// whole input is also read as the mount table that tells an optical medium.
// The first byte picks: bits 0-1 the extension, bits 2-3 the sample type,
// bit 4 the source.

#include "fuzz_support.h"

#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

void noPause(int32_t) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzz::scratchFolder() + "/out");
    // A reference found nowhere would otherwise wait a second before its
    // answer (there is no presenter: the dialog answers a cancel).
    SetLocatorSleep(&noPause);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    static const char* const extensions[] = { ".wav", ".aif", "", ".s" };
    static const int32_t sampleTypes[] = { 198, 199, 303, 198 };
    const std::u16string found =
        Utf8ToWide(fuzz::writeScratchFile(std::string("found") + extensions[pick & 3], data + 1, size - 1));
    const std::u16string scratch = Utf8ToWide(fuzz::scratchFolder());

    std::u16string reference = found;
    std::u16string result;
    StringVector searchFolders;
    LocateAndConvertSample(nullptr, reference, result, u"Converted", 1, scratch + u"/out", scratch + u"/",
                           scratch + u"/Program.akp", (pick & 0x10) != 0 ? 225 : 232, 271, nullptr, searchFolders,
                           sampleTypes[(pick >> 2) & 3]);

    SetMountTableForTests(Utf8ToWide(fuzz::writeScratchFile("mounts", data, size)));
    std::u16string mountPoint;
    GetDriveKind(scratch, mountPoint);
    SetMountTableForTests(u"");
    return 0;
}
