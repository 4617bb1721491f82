// The import library's front door as the program calls it: the input (after
// a first byte that picks the file's extension) identified, listed, and
// converted whole and item by item for its first listed items, into
// destination folders emptied before each input. The session log is
// written below the scratch folder.

#include "fuzz_support.h"
#include "import_front_door.h"

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace abi = super_private_interface_to_sample_import_lib;

namespace {

std::u16string wide(const std::string& text) { return morvex::Utf8ToWide(text); }

// What the program copies from a result record to ask for it again.
struct Listed {
    std::u16string path, name;
    int32_t part = 0, volume = 0, offset = 0, size = 0, typeCode = 0;
};

int32_t ignoreTitle(abi::CPrepareInfo*, void*) { return 0; }
int32_t ignoreProgress(abi::CProgressInfo*, int32_t, int32_t, void*) { return 0; }
int32_t keepResults(abi::CSamplerObject* items, int32_t count, void* user)
{
    auto& kept = *static_cast<std::vector<Listed>*>(user);
    kept.clear();
    for (int32_t i = 0; items != nullptr && i < count; ++i) {
        const abi::CSamplerObject& o = items[i];
        kept.push_back({o.path != nullptr ? std::u16string(o.path) : std::u16string(),
                        o.name != nullptr ? std::u16string(o.name) : std::u16string(), o.part, o.volume, o.offset,
                        o.size, o.typeCode});
    }
    return 0;
}

struct Session {
    std::u16string logFolder = wide(fuzz::scratchFolder() + "/appdata");
    std::u16string programs = wide(fuzz::scratchFolder() + "/out/instruments");
    std::u16string samples = wide(fuzz::scratchFolder() + "/out/samples");

    std::vector<Listed> run(const Listed& what, bool convert)
    {
        abi::CImportOptions options{};
        options.logFolder = logFolder.data();
        options.installFolder = logFolder.data();
        std::u16string path = what.path, name = what.name;
        abi::CSamplerObject request{};
        request.path = path.data();
        request.name = name.empty() ? nullptr : name.data();
        request.part = what.part;
        request.volume = what.volume;
        request.offset = what.offset;
        request.size = what.size;
        request.typeCode = what.typeCode;
        request.translate = convert ? 1 : 0;
        request.DestProgramPath = programs.data();
        request.DestSamplePath = samples.data();
        std::vector<Listed> results;
        abi::GetSamplerObject(nullptr, &request, &options, ignoreTitle, ignoreProgress, keepResults, &results);
        return results;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* extension = fuzz::kFrontDoorExtensions[data[0] % fuzz::kFrontDoorExtensionCount];
    // The outputs and the session log of the last input go, so that neither
    // grows over a run.
    std::filesystem::remove_all(fuzz::scratchFolder() + "/out");
    std::filesystem::remove_all(fuzz::scratchFolder() + "/appdata/Morvex Logs");
    const std::string file = fuzz::writeScratchFile(std::string("input") + extension, data + 1, size - 1);
    Session session;
    Listed source;
    source.path = wide(file);
    const std::vector<Listed> identified = session.run(source, false);
    if (identified.empty())
        return 0;
    source.typeCode = identified.front().typeCode;
    const std::vector<Listed> listed = session.run(source, false);
    session.run(source, true);
    for (size_t i = 0; i < listed.size() && i < fuzz::kFrontDoorItemsConverted; ++i)
        session.run(listed[i], true);
    return 0;
}
