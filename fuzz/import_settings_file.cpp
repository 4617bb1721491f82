// The import library's settings file: the input as "morvex.ini" beside the
// host program, read afresh for every input, and looked up by the keys the
// library asks for, by a key in another letter case and by one that is
// missing.

#include "fuzz_support.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/settings_file.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzz::scratchFolder() + "/host");
    SetAppPathOverride(Utf8ToWide(fuzz::scratchFolder() + "/host/program"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeScratchFile("host/morvex.ini", data, size);
    ResetSettingsForTests();
    for (const char16_t* key : { u"CopySamples", u"copysamples", u"", u"missing key" })
        ReadIniValue(key);
    return 0;
}
