#pragma once
// A sample file reader that counts header reads and can fail them, reading
// through the engine's own reader otherwise; and analysis parts that count
// what is computed. Installed for the life of the object.

#include "engine/files/file.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/sample.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/sample_readers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace voicestest {

inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class TestSampleReader final : public BSampleFileReader {
public:
    TestSampleReader() { setSampleFileReader(this); }
    ~TestSampleReader() override { setSampleFileReader(nullptr); }
    TestSampleReader(const TestSampleReader&) = delete;
    TestSampleReader& operator=(const TestSampleReader&) = delete;

    // A status the next header read answers instead of reading (0: read).
    int32_t failHeader = 0;
    int32_t headerReads = 0;

    int32_t readHeader(BSample& sample, int32_t kind, BFileBase& stream) override
    {
        ++headerReads;
        if (failHeader != 0)
            return failHeader;
        return defaultSampleFileReader().readHeader(sample, kind, stream);
    }

    int32_t readData(BSample& sample, int32_t kind, BFileBase& stream) override
    {
        return defaultSampleFileReader().readData(sample, kind, stream);
    }
};

// Analysis parts that count what is computed; `presentParts` bits say which
// are there already.
class TestSampleAnalysis final : public BSampleAnalysis {
public:
    TestSampleAnalysis() { setSampleAnalysis(this); }
    ~TestSampleAnalysis() override { setSampleAnalysis(nullptr); }
    TestSampleAnalysis(const TestSampleAnalysis&) = delete;
    TestSampleAnalysis& operator=(const TestSampleAnalysis&) = delete;

    uint32_t presentParts = 0;
    std::vector<int32_t> computed;

    bool present(const BSample&, int32_t part) override { return (presentParts >> part & 1u) != 0; }
    void compute(BSample&, int32_t part) override
    {
        computed.push_back(part);
        presentParts |= 1u << part;
    }
};

} // namespace voicestest
