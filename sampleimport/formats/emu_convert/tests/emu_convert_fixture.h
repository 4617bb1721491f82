#pragma once
// A session sandbox for the E-mu and Roland converter tests: banks built by
// tests/data/emu_convert_banks.py, conversions run through the session
// entry with the recording writer installed.

#include "sampleimport/formats/emu_convert/tests/recording_writer.h"
#include "sampleimport/session/tests/session_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

using drivers::RecordedProgram;
using drivers::RecordedZone;

class ConverterSession : public SessionTest {
protected:
    // Writes the job list into the data folder and runs `builder` (relative
    // to the source tree) on it.
    void build(const std::string& builder, const std::string& jobs)
    {
        const std::filesystem::path list = dataDir() / "jobs.json";
        zt::writeFile(list, jobs);
        const zt::CommandResult run = zt::runCommand("python3 '" + (zt::sourceDir() / builder).string() + "' '"
                                                     + list.string() + "' '" + dataDir().string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    void buildBanks(const std::string& jobs)
    {
        build("sampleimport/formats/emu_convert/tests/data/emu_convert_banks.py", jobs);
    }

    // Converts `path` as type `type`, named `name`, with the location words.
    Program convert(const std::u16string& path, int32_t type, const std::u16string& name, int32_t offset = 0,
                    int32_t part = 0)
    {
        Request request;
        request.path(path).name(name).type(type).translate(1).destProgram(u16(out() / "instruments"))
            .destSample(u16(out() / "samples"));
        request.record.offset = offset;
        request.record.part = part;
        Program program;
        session(request, program);
        return program;
    }

    std::filesystem::path out() const { return dir_.path() / "out"; }

    // The program names the writer closed, in order.
    std::vector<std::u16string> programNames() const
    {
        std::vector<std::u16string> names;
        for (const RecordedProgram& p : writers.log.programs)
            names.push_back(p.name);
        return names;
    }
    // The instrument files under `folder`, by file name.
    static std::vector<std::string> instrumentFiles(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.path().extension() == ".zqi")
                    names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    drivers::RecordWriters writers;
};

} // namespace morvex::test
