#pragma once
// A target writer that counts the zones and samples a converter hands it
// and writes nothing, for the converter benchmarks (installed with
// SetWriterFactory(&bench::CountingWriter::make)), and the arguments of
// one converter call.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class CountingWriter : public morvex::CSampler {
public:
    static inline int64_t zones = 0;
    static inline int64_t samples = 0;
    static std::unique_ptr<morvex::CSampler> make() { return std::make_unique<CountingWriter>(); }

    void SetTargetType(const int32_t*) override {}
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, morvex::StringVector&) override
    {
        return 2;
    }
    int32_t AddSample(morvex::CZantrelStruct&) override
    {
        ++zones;
        return 2;
    }
    int32_t WriteFile(const std::u16string&, const std::u16string&, morvex::StringVector&) override { return 2; }
    int32_t AddWaveMap(const morvex::CWaveMap& map) override
    {
        samples += map.GetLen();
        return map.GetLen();
    }
    int32_t AddWave(const std::u16string&, const std::u16string&, const std::u16string&) override { return 0; }
    int32_t GetCount() override { return 0; }
    void SetSamplesByIndex(const uint8_t*) override {}
    uint8_t GetSamplesByIndex() override { return 0; }
    void SetSourceFileType(const int32_t*) override {}
    uint8_t SetOptions(const morvex::CImportOptions*) override { return 0; }
};

// The arguments a converter takes by reference besides its source and
// folders, fresh for each call, with the counters reset.
struct ConverterCall {
    ConverterCall()
    {
        CountingWriter::zones = 0;
        CountingWriter::samples = 0;
    }
    super_private_interface_to_sample_import_lib::CProgressInfo* slots = nullptr;
    morvex::CProgressContext context;
    super_private_interface_to_sample_import_lib::CImportOptions options {};
    morvex::SamplerObjectList results;
    morvex::ScratchList scratch;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
};

} // namespace bench
