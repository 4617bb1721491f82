#pragma once
// (Apart from the samples folder's placeholder writer of the same idea.)
// The real instrument writer with a record of what a converter handed it:
// each zone's keys, velocities and group, each program closed and each
// document stored. Install it with RecordWriters while a test runs
// conversions (the converters make their writers through GetClassObj).

#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <string>
#include <vector>

namespace morvex::test::drivers {

struct RecordedZone {
    int32_t lowKey, highKey, lowVelocity, highVelocity;
    std::u16string group;
    std::u16string sample;
    int32_t tuneCents;
    int32_t programTune;
    int32_t midiChannel;
};

struct RecordedProgram {
    std::u16string name;
    int32_t writeNow;
    std::vector<RecordedZone> zones;
};

struct WriterRecord {
    std::vector<RecordedProgram> programs;
    std::vector<RecordedZone> open; // zones of the program not yet closed
    std::vector<std::u16string> documents; // WriteFile names, a program's own stores included
    int32_t writers = 0;
};

class RecordingWriter : public CZantrel {
public:
    static WriterRecord*& record()
    {
        static WriterRecord* current = nullptr;
        return current;
    }
    int32_t AddSample(CZantrelStruct& zone) override
    {
        const CWAVFileInfo& s = zone.sample;
        record()->open.push_back({ s.lowKey, s.highKey, s.lowVelocity, s.highVelocity, zone.groupName,
                                   zone.sampleFile, s.TuneCents(), zone.progTune, zone.midiChannel });
        return CZantrel::AddSample(zone);
    }
    int32_t AddParameters(const std::u16string& folder, const std::u16string& name, int32_t writeNow,
                          StringVector& results) override
    {
        record()->programs.push_back({ name, writeNow, record()->open });
        record()->open.clear();
        return CZantrel::AddParameters(folder, name, writeNow, results);
    }
    int32_t WriteFile(const std::u16string& folder, const std::u16string& name, StringVector& results) override
    {
        record()->documents.push_back(name);
        return CZantrel::WriteFile(folder, name, results);
    }
};

// Installs the recording writer for its lifetime.
class RecordWriters {
public:
    RecordWriters()
    {
        RecordingWriter::record() = &log;
        previous_ = SetWriterFactory([]() -> std::unique_ptr<CSampler> {
            ++RecordingWriter::record()->writers;
            return std::make_unique<RecordingWriter>();
        });
    }
    ~RecordWriters()
    {
        SetWriterFactory(previous_);
        RecordingWriter::record() = nullptr;
    }
    RecordWriters(const RecordWriters&) = delete;
    RecordWriters& operator=(const RecordWriters&) = delete;
    WriterRecord log;

private:
    WriterFactory previous_ = nullptr;
};

} // namespace morvex::test::drivers
