// The import library's Triton module: the input (after its first byte,
// which picks the kind) as a ".pcg", ".ksc" or ".kmp" file in a scratch
// folder that also holds a KSC, a KMP and a small KSF beside it;
// SubDirs_Triton of it under every code of the module (locators taken from
// the input), and TritonToEXS of it with the real writer into a folder
// emptied on every run.

#include "fuzz_support.h"

#include "sampleimport/formats/triton/triton_conversion.h"
#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace morvex;

namespace {

void tritonFuzzWrite(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void tritonFuzzChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload)
{
    out.insert(out.end(), tag, tag + 4);
    const auto size = static_cast<uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
}

// A KSF of 16 frames named "Fuzz", and a KMP of one keymap record naming it.
std::vector<uint8_t> tritonFuzzKsf()
{
    std::vector<uint8_t> head(32, ' ');
    std::copy_n("Fuzz", 4, head.begin());
    std::vector<uint8_t> ksf;
    tritonFuzzChunk(ksf, "SMP1", head);
    std::vector<uint8_t> data { 0, 0, 0x7D, 0, 0x80, 0, 16, 0, 0, 0, 0, 16 };
    for (int i = 0; i < 32; ++i)
        data.push_back(static_cast<uint8_t>(i * 8));
    tritonFuzzChunk(ksf, "SMD1", data);
    return ksf;
}

std::vector<uint8_t> tritonFuzzKmp()
{
    std::vector<uint8_t> head(18, ' ');
    head[16] = 1;
    std::vector<uint8_t> kmp;
    tritonFuzzChunk(kmp, "MSP1", head);
    std::vector<uint8_t> keymap { 60, 127, 0, 0, 0, 0 };
    for (const char c : std::string("S.KSF\0\0\0\0\0\0\0", 12))
        keymap.push_back(static_cast<uint8_t>(c));
    tritonFuzzChunk(kmp, "RLP1", keymap);
    tritonFuzzChunk(kmp, "RLP2", { 0, 0, 0, 0 });
    return kmp;
}

std::u16string tritonFuzzWide(const std::string& text) { return Utf8ToWide(text); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string s = fuzz::scratchFolder();
    const std::string ksc = "A.KMP\r\nB.KMP\r\n";
    // Beside a PCG: its KSC and multisamples; beside a KSC and a KMP: theirs.
    for (const char* folder : { "/P/input", "/K/input" }) {
        tritonFuzzWrite(s + folder + "/A.KMP", tritonFuzzKmp());
        tritonFuzzWrite(s + folder + "/A/S.KSF", tritonFuzzKsf());
    }
    tritonFuzzWrite(s + "/P/input.ksc", std::vector<uint8_t>(ksc.begin(), ksc.end()));
    tritonFuzzWrite(s + "/M/input/S.KSF", tritonFuzzKsf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string s = fuzz::scratchFolder();
    static const char* const kinds[] = { "P/input.pcg", "K/input.ksc", "M/input.kmp" };
    static const int32_t codes[] = { kTritonPcgType, kTritonKscType, kTritonKmpType };
    const int kind = data[0] % 3;
    const std::u16string path = tritonFuzzWide(fuzz::writeScratchFile(kinds[kind], data + 1, size - 1));

    SamplerObjectPtr request = NewListingEntry(u"input", path);
    const int32_t offset = size >= 3 ? data[1] << 8 | data[2] : 0;
    for (const int32_t code : { 215, 216, 217, 327, 328, 329, 330, 331, 452, 496 }) {
        request->typeCode = code;
        request->offset = offset;
        request->size = 540;
        const uint8_t stop = static_cast<uint8_t>(size & 1);
        const SamplerObjectList listed = SubDirs_Triton(*request, &stop);
        // One level further down, as the browser and the conversion go.
        for (std::size_t i = 0; i < listed.size() && i < 8; ++i)
            SubDirs_Triton(*listed[i], nullptr);
    }

    const std::string out = s + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    for (const int32_t code : { codes[kind], kind == 0 ? kTritonProgramType : codes[kind] }) {
        request->typeCode = code;
        request->offset = kind == 0 ? 52 + (offset % 4) * 540 : 0;
        request->size = 540;
        std::u16string source = path;
        CProgressContext context;
        CProgressInfo* slots = nullptr;
        CImportOptions options {};
        options.writeAiff = (size >> 1) & 1;
        SamplerObjectList results;
        int32_t target = 271;
        uint8_t session = 1;
        CSampler* writer = nullptr;
        TritonToEXS(nullptr, source, request.get(), tritonFuzzWide(out), tritonFuzzWide(out), target, &writer, nullptr,
                    context, slots, &options, results, session);
        delete writer;
    }
    return 0;
}
