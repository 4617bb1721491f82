#pragma once
// A sandbox for one import session test: a program folder (where the
// settings file and the images next to the program are looked for), a log
// and install folder for the options, a fresh session log and fresh
// process-wide session state, and a program side that copies every callback
// it receives, as the program does.

#include "sampleimport/session/session_entry.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/host_callbacks.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace morvex::test {

namespace abi = super_private_interface_to_sample_import_lib;

inline std::string utf8(const char16_t* text) { return text != nullptr ? WideToUtf8(text) : std::string("<null>"); }

// One result record as the program copies it.
struct Item {
    std::string path, name, reference, destProgram, destSample, aux;
    int32_t part = 0, volume = 0, offset = 0, size = 0, typeCode = 0;
    uint8_t hasContent = 0, isContainer = 0;
};

// The program's three callbacks, each copying what it gets.
struct Program {
    int titleCalls = 0;
    std::vector<std::string> titleNames;
    std::string title;
    int progressCalls = 0;
    std::vector<int32_t> progressCounts;
    std::vector<int32_t> progressExtras;
    int resultCalls = 0;
    bool resultNull = false;
    int32_t resultCount = -1;
    std::vector<Item> items;
    // Called inside the progress and result callbacks, while the library's
    // records live.
    std::function<void(abi::CProgressInfo*, int32_t)> duringProgress;
    std::function<void()> duringResult;

    static int32_t onTitle(abi::CPrepareInfo* info, void* user)
    {
        Program& program = *static_cast<Program*>(user);
        ++program.titleCalls;
        program.titleNames.clear();
        for (int32_t i = 0; i < info->count; ++i)
            program.titleNames.push_back(utf8(info->names[i]));
        program.title = utf8(info->title);
        return 5;
    }
    static int32_t onProgress(abi::CProgressInfo* slots, int32_t count, int32_t extra, void* user)
    {
        Program& program = *static_cast<Program*>(user);
        ++program.progressCalls;
        program.progressCounts.push_back(count);
        program.progressExtras.push_back(extra);
        if (program.duringProgress)
            program.duringProgress(slots, count);
        return 5;
    }
    static int32_t onResult(abi::CSamplerObject* items, int32_t count, void* user)
    {
        Program& program = *static_cast<Program*>(user);
        ++program.resultCalls;
        program.resultNull = items == nullptr;
        program.resultCount = count;
        program.items.clear();
        for (int32_t i = 0; items != nullptr && i < count; ++i) {
            const abi::CSamplerObject& o = items[i];
            program.items.push_back({ utf8(o.path), utf8(o.name), utf8(o.reference), utf8(o.DestProgramPath),
                                      utf8(o.DestSamplePath), utf8(o.auxText), o.part, o.volume, o.offset, o.size,
                                      o.typeCode, o.hasContent, o.isContainer });
        }
        if (program.duringResult)
            program.duringResult();
        return 5;
    }
};

// A request record whose texts live as long as the holder.
class Request {
public:
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    Request& path(const std::u16string& text) { record.path = keep(text); return *this; }
    Request& name(const std::u16string& text) { record.name = keep(text); return *this; }
    Request& reference(const std::u16string& text) { record.reference = keep(text); return *this; }
    Request& destProgram(const std::u16string& text) { record.DestProgramPath = keep(text); return *this; }
    Request& destSample(const std::u16string& text) { record.DestSamplePath = keep(text); return *this; }
    Request& type(int32_t code) { record.typeCode = code; return *this; }
    Request& translate(uint8_t value) { record.translate = value; return *this; }
    abi::CSamplerObject record {};

private:
    char16_t* keep(const std::u16string& text) { return texts_.emplace_back(text).data(); }
    std::deque<std::u16string> texts_;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        std::filesystem::create_directories(programDir());
        std::filesystem::create_directories(dataDir());
        SetAppPathOverride(u16(programDir() / "zantrel"));
        ResetSettingsForTests();
        ResetSessionLogForTests();
        ResetSessionForTests();
        logFolder_ = u16(dir_.path() / "appdata");
        options.logFolder = logFolder_.data();
        options.installFolder = logFolder_.data();
    }
    ~SessionTest() override
    {
        SetAppPathOverride(u"");
        ResetSettingsForTests();
        ResetSessionLogForTests();
        ResetSessionForTests();
    }

    std::filesystem::path programDir() const { return dir_.path() / "program"; }
    std::filesystem::path dataDir() const { return dir_.path() / "data"; }
    std::filesystem::path tempFolder() const { return dir_.path() / "appdata" / "Morvex Temp"; }

    // Writes the settings file next to the program (read once per process,
    // so the table is forgotten).
    void settings(const std::string& text)
    {
        zt::writeFile(programDir() / "morvex.ini", text);
        ResetSettingsForTests();
    }

    int32_t session(Request& request, Program& program, bool withResult = true)
    {
        return abi::GetSamplerObject(nullptr, &request.record, &options, Program::onTitle, Program::onProgress,
                                     withResult ? Program::onResult : nullptr, &program);
    }

    // The session log's lines so far.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        const std::u16string path = SessionLogPath();
        if (path.empty())
            return lines;
        const std::vector<uint8_t> bytes = zt::readFile(WideToUtf8(path));
        std::string text(bytes.begin(), bytes.end());
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    bool logHas(const std::string& line) const
    {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    zt::TempDir dir_;
    abi::CImportOptions options {};

private:
    std::u16string logFolder_;
};

} // namespace morvex::test
