#pragma once
// A writer that keeps what a converter hands it: the zones, the wave map's
// entries, the zone-index option, the source type and the programs it is
// asked to close. AddParameters with its write-now flag stores a small
// placeholder "<folder>/<name>.zqi" and reports it, as the real writer
// reports the instrument it stores.
//
// Writers made by RecordingWriter::make (the factory a converter's
// GetClassObj is given in tests) keep their record in recordings(), which
// outlives them.

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace morvex::test {

struct WriterRecord {
    std::vector<CZantrelStruct> zones;
    std::vector<WaveMapEntry> waves;
    int32_t waveMapCalls = 0;
    int32_t zoneIndexOption = -1;
    int32_t sourceType = 0;
    int32_t targetType = 0;
    std::vector<std::u16string> programFolders;
    std::vector<std::u16string> programNames;
};

class RecordingWriter : public CSampler {
public:
    explicit RecordingWriter(WriterRecord& record) : record_(record) {}

    static std::deque<WriterRecord>& recordings()
    {
        static std::deque<WriterRecord> all;
        return all;
    }
    static std::unique_ptr<CSampler> make() { return std::make_unique<RecordingWriter>(recordings().emplace_back()); }

    void SetTargetType(const int32_t* type) override { record_.targetType = type ? *type : 0; }
    int32_t AddParameters(const std::u16string& folder, const std::u16string& name, int32_t writeNow,
                          StringVector& results) override
    {
        record_.programFolders.push_back(folder);
        record_.programNames.push_back(name);
        if (writeNow == 0 || record_.zones.empty())
            return 2;
        const std::u16string path = AddPathSeparator(folder) + name + u".zqi";
        ByteArray placeholder;
        placeholder.Allocate(4);
        placeholder.CopyString(0, "ZQI.", 4);
        if (SaveFileReplace(path, placeholder) != 2)
            return 1;
        results.push_back(path);
        return 2;
    }
    int32_t AddSample(CZantrelStruct& zone) override
    {
        record_.zones.push_back(zone);
        return answer;
    }
    int32_t WriteFile(const std::u16string&, const std::u16string&, StringVector&) override { return 2; }
    int32_t AddWaveMap(const CWaveMap& map) override
    {
        ++record_.waveMapCalls;
        record_.waves.clear();
        for (int32_t i = 0; i < map.GetLen(); ++i)
            record_.waves.emplace_back(map.Get(i, CWaveMap::kName), map.Get(i, CWaveMap::kName2), map.GetValue(i),
                                       map.Get(i, CWaveMap::kPath));
        return map.GetLen();
    }
    int32_t AddWave(const std::u16string&, const std::u16string&, const std::u16string&) override { return 0; }
    int32_t GetCount() override { return static_cast<int32_t>(record_.waves.size()); }
    void SetSamplesByIndex(const uint8_t* value) override
    {
        if (value)
            record_.zoneIndexOption = *value;
    }
    uint8_t GetSamplesByIndex() override { return static_cast<uint8_t>(record_.zoneIndexOption); }
    void SetSourceFileType(const int32_t* type) override { record_.sourceType = type ? *type : 0; }
    uint8_t SetOptions(const CImportOptions*) override { return 0; }

    int32_t answer = 2;

private:
    WriterRecord& record_;
};

} // namespace morvex::test
