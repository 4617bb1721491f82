#pragma once
// A session test of the kit and map converters: sources written by the
// sample-item tests' struct builder, converted through the session entry
// with a writer that records the zones it is handed and a locator that
// records each sample it is asked for (and answers as told).

#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/tests/session_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

class KitSession : public SessionTest {
protected:
    KitSession()
    {
        located().clear();
        answer() = 2;
        RecordingWriter::recordings().clear();
        previousFactory_ = SetWriterFactory(RecordingWriter::make);
        previousLocator_ = SetSampleLocator(recordLocate);
    }
    ~KitSession() override
    {
        SetWriterFactory(previousFactory_);
        SetSampleLocator(previousLocator_);
    }

    // The references the locator was asked for, in order.
    static std::vector<std::u16string>& located()
    {
        static std::vector<std::u16string> all;
        return all;
    }
    // What the locator answers.
    static int32_t& answer()
    {
        static int32_t value = 2;
        return value;
    }

    void build(const std::string& arguments)
    {
        const std::filesystem::path script = zt::sourceDir() / "sampleimport/formats/items/tests/data/items_builder.py";
        const zt::CommandResult run = zt::runCommand("python3 '" + script.string() + "' " + arguments + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    std::string data() const { return "'" + dataDir().string() + "'"; }
    std::filesystem::path out() const { return dir_.path() / "out"; }

    // Converts `source` as `type` into out()/<folder> (no sub-folder of the
    // source's name); the result list the program got.
    Program convert(const std::filesystem::path& source, int32_t type, const std::string& folder = "instruments")
    {
        options.noFolderForSource = 1;
        Request request;
        request.path(u16(source)).type(type).translate(1).destProgram(u16(out() / folder)).destSample(
            u16(out() / "samples"));
        Program program;
        program.duringProgress = [this](abi::CProgressInfo* slots, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                if (slots[i].text != nullptr && slots[i].text[0] != 0)
                    texts.push_back(utf8(slots[i].text));
        };
        session(request, program);
        return program;
    }
    // The one writer the conversion made.
    const WriterRecord& writer() const
    {
        EXPECT_EQ(RecordingWriter::recordings().size(), 1u);
        return RecordingWriter::recordings().back();
    }

    std::vector<std::string> texts; // the progress texts shown, in order

private:
    static int32_t recordLocate(void*, std::u16string& reference, std::u16string& result, const std::u16string&,
                                int32_t, const std::u16string&, const std::u16string&, const std::u16string&, int32_t,
                                int32_t, const CImportOptions*, StringVector&, int32_t)
    {
        located().push_back(reference);
        result = reference;
        return answer();
    }
    WriterFactory previousFactory_ = nullptr;
    SampleLocator previousLocator_ = nullptr;
};

} // namespace morvex::test
