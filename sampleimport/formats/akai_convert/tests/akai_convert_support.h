/*
 * Runs a converter against a recording writer and lets the test look at what it was given.
 * AkaiConvertTest installs the KeepingWriter factory before each test; the converter's calls fill
 * a ConvertRecord, in which AddSample collects open zones and AddParameters closes them into an
 * instrument. Records, refused names and progress reports are static, so they are emptied before
 * each test and outlast the converter's own objects.
 */
#pragma once
// Fixtures of the Akai converter tests: sources written by
// data/akai_convert_builder.py (python3 struct, from the byte layouts) into
// a folder of the test's own, a writer that keeps every instrument it is
// asked to close with its zones, the progress a converter reports, and the
// converter settings in the settings store.

#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace morvex::test {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;

// File names and expected texts are UTF-8 in the tests and UTF-16 in the converters; these two
// cross between them.
inline std::u16string akaiWide(const fs::path& path) { return Utf8ToWide(path.string()); }
inline std::string akaiNarrow(const std::u16string& text) { return WideToUtf8(text); }

// One instrument the converter closed.
struct ClosedInstrument {
    std::string folder;
    std::string name;
    int32_t writeNow = 0;
    std::vector<CZantrelStruct> zones;
};

struct ConvertRecord {
    int32_t sourceType = 0;
    // AddWaveMap starts this list afresh and AddWave appends to it, so its content depends on the
    // order of those calls.
    std::vector<WaveMapEntry> waves; // the last wave map, then every AddWave
    int32_t waveMapCalls = 0;
    int32_t addWaveCalls = 0;
    std::vector<CZantrelStruct> open; // zones not yet closed
    std::vector<ClosedInstrument> closed;
    int32_t writeFileCalls = 0;
};

// The writer the converters get (SetWriterFactory). Its record outlives it.
// AddParameters with write-now stores "<folder>/<name>.zqi" and reports it;
// a name in `failing` answers 1 and stores nothing.
class KeepingWriter : public CSampler {
public:
    // A deque, because adding at its end leaves references to earlier records valid. Each writer
    // holds such a reference, which growth of a vector could break.
    static inline std::deque<ConvertRecord> records;
    // Compared with the instrument's name alone; the folder plays no part.
    static inline std::vector<std::string> failing;
    static std::unique_ptr<CSampler> make() { return std::make_unique<KeepingWriter>(records.emplace_back()); }

    // The record must stay in `records` while the writer lives, so the list may be cleared only
    // between conversions.
    explicit KeepingWriter(ConvertRecord& record) : record_(record) {}
    void SetTargetType(const int32_t*) override {}
    int32_t AddParameters(const std::u16string& folder, const std::u16string& name, int32_t writeNow,
        StringVector& results) override
    {
        // Takes the open zones before they are cleared, so the next instrument starts empty. This
        // comes before the check for refused names: a refused instrument is recorded too, with its
        // zones.
        ClosedInstrument instrument { akaiNarrow(folder), akaiNarrow(name), writeNow, record_.open };
        record_.open.clear();
        record_.closed.push_back(instrument);
        for (const std::string& refused : failing)
            if (refused == instrument.name)
                return 1;
        // Without write-now the call succeeds but adds no path to `results`; only the record shows
        // that it happened.
        if (writeNow == 0)
            return 2;
        const std::u16string path = AddPathSeparator(folder) + name + u".zqi";
        ByteArray bytes;
        // Four bytes are enough for a test that checks whether the file exists and is reported.
        bytes.Allocate(4);
        bytes.CopyString(0, "ZQI.", 4);
        if (SaveFileReplace(path, bytes) != 2)
            return 1;
        results.push_back(path);
        return 2;
    }
    int32_t AddSample(CZantrelStruct& zone) override
    {
        // A zone whose sample was not found is refused and stays out of the record, which lets
        // tests reach the case of a program without any converted zone.
        if (zone.sampleFile.empty())
            return 1;
        record_.open.push_back(zone);
        return 2;
    }
    int32_t WriteFile(const std::u16string&, const std::u16string&, StringVector&) override
    {
        // Only counted: no file is written and the zones still open stay where they are.
        ++record_.writeFileCalls;
        return 2;
    }
    int32_t AddWaveMap(const CWaveMap& map) override
    {
        ++record_.waveMapCalls;
        record_.waves.clear();
        for (int32_t i = 0; i < map.GetLen(); ++i)
            record_.waves.emplace_back(map.Get(i, CWaveMap::kName), map.Get(i, CWaveMap::kName2), map.GetValue(i),
                map.Get(i, CWaveMap::kPath));
        return map.GetLen();
    }
    int32_t AddWave(const std::u16string& name, const std::u16string& name2, const std::u16string& path) override
    {
        ++record_.addWaveCalls;
        // The index is the list's size before the entry is added, and the result is the size after
        // it: with three waves present the new one gets index 3 and the call returns 4.
        record_.waves.emplace_back(name, name2, static_cast<int32_t>(record_.waves.size()), path);
        return static_cast<int32_t>(record_.waves.size());
    }
    int32_t GetCount() override { return 0; }
    void SetSamplesByIndex(const uint8_t*) override {}
    uint8_t GetSamplesByIndex() override { return 0; }
    void SetSourceFileType(const int32_t* type) override { record_.sourceType = type ? *type : 0; }
    uint8_t SetOptions(const CImportOptions*) override { return 0; }

private:
    ConvertRecord& record_;
};

// The texts and fractions of every progress report.
struct AkaiProgress {
    // Static, because the callback is a plain function pointer and its lambda can capture no
    // object. A second AkaiProgress therefore empties what the first has gathered.
    static inline std::vector<std::string> texts;
    static inline std::vector<float> percents;

    AkaiProgress()
    {
        texts.clear();
        percents.clear();
        // 512 zeroed characters, so the text reads as empty before the first report. The size must
        // match `textCapacity` below.
        slot.text = static_cast<char16_t*>(std::calloc(512, sizeof(char16_t)));
        slot.active = 1;
        slots = &slot;
        context.slotCount = 1;
        context.textCapacity = 512;
        // Copies text and fraction at once, as the slot is reused for the next report, and answers
        // 0 each time.
        context.progressCallback = [](abi::CProgressInfo* s, int32_t, int32_t, void*) -> int32_t {
            texts.push_back(WideToUtf8(s[0].text));
            percents.push_back(s[0].percent);
            return 0;
        };
    }
    ~AkaiProgress() { std::free(slot.text); }
    // `slots` points at this object's own `slot`, and the destructor frees its text; a copy would
    // point into the other object and free the same buffer twice.
    AkaiProgress(const AkaiProgress&) = delete;
    AkaiProgress& operator=(const AkaiProgress&) = delete;

    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
};

// The converter settings under "Varnell Systems, Inc. Halvenor" (and, for
// "ForceEXSUnique", its spelling without the blank), removed when it goes.
class ConverterSetting {
public:
    // Writes the value into the current user's 64-bit view at once, so the object has to be alive
    // while the converter reads its settings. A failed write fails the test but lets it run on.
    ConverterSetting(const char* name, const char* value, bool noBlank = false)
        : name_(name), path_(noBlank ? "SOFTWARE\\Varnell Systems, Inc.Halvenor\\Setup"
                                     : "SOFTWARE\\Varnell Systems, Inc. Halvenor\\Setup")
    {
        namespace reg = platform::registry;
        reg::Key key;
        EXPECT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, path_, key), reg::Status::ok);
        EXPECT_EQ(key.setValue(name_, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(value))),
            reg::Status::ok);
    }
    ~ConverterSetting()
    {
        namespace reg = platform::registry;
        reg::Key key;
        // Removes the value only and leaves the key in place, since other settings alive at the
        // same time share it.
        if (reg::Key::open(reg::Hive::currentUser, reg::View::bits64, path_, true, key) == reg::Status::ok)
            key.deleteValue(name_);
    }
    ConverterSetting(const ConverterSetting&) = delete;
    ConverterSetting& operator=(const ConverterSetting&) = delete;

private:
    std::string name_;
    std::string path_;
};

// The test's folder, its sources, the destinations and the options.
class AkaiConvertTest : public ::testing::Test {
protected:
    AkaiConvertTest()
    {
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "samples");
        install_ = akaiWide(dir / "install");
        // `options` keeps a bare pointer into `install_`, so that string must not be changed or
        // moved while the options are in use.
        options.installFolder = install_.data();
        // Resets first, so that the log opened next belongs to this test's folder and logLines()
        // sees no lines of an earlier test.
        ResetSessionLogForTests();
        OpenSessionLog(u"Akai converter test", akaiWide(dir / "logs"));
    }
    void SetUp() override
    {
        KeepingWriter::records.clear();
        KeepingWriter::failing.clear();
        SetWriterFactory(&KeepingWriter::make);
    }
    void TearDown() override
    {
        // Takes the factory out again, so tests that run later in the same process do not get a
        // recording writer.
        SetWriterFactory(nullptr);
        ResetSessionLogForTests();
    }

    // Writes the jobs (a JSON list, "out" relative to the folder).
    void build(const std::string& jobs)
    {
        zt::writeFile(dir / "jobs.json", jobs);
        // "2>&1" brings the script's error messages into `run.output`, which the assertion prints.
        // A failed ASSERT leaves only this method; the calling test goes on unless it checks for
        // fatal failures.
        const zt::CommandResult run = zt::runCommand("python3 '"
            + (zt::sourceDir() / "sampleimport/formats/akai_convert/tests/data/akai_convert_builder.py").string()
            + "' '" + (dir / "jobs.json").string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // A mono 16-bit WAV of `frames` frames made by sox.
    void soxWav(const std::string& name, int frames, int channels = 1)
    {
        // The "s" behind the number makes sox count samples instead of seconds: 100 frames become
        // "100s".
        const zt::CommandResult made = zt::runCommand("sox -r 44100 -n -b 16 -c " + std::to_string(channels) + " '"
            + (dir / name).string() + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    // The session log's lines since the test began.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        const std::vector<uint8_t> bytes = zt::readFile(WideToUtf8(SessionLogPath()));
        const std::string text(bytes.begin(), bytes.end());
        std::size_t start = 0;
        // Takes only lines closed by CR LF: "a", "b" closed and "c" left open give two lines, a
        // and b.
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // Needs a conversion that got as far as creating its writer; with no record there is no last
    // element to refer to.
    static const ConvertRecord& made() { return KeepingWriter::records.back(); }
    std::vector<std::string> resultNames() const
    {
        std::vector<std::string> names;
        for (const SamplerObjectPtr& item : results)
            names.push_back(WideToUtf8(item->name));
        return names;
    }

    zt::TempDir dir;
    abi::CImportOptions options {};
    AkaiProgress progress;
    SamplerObjectList results;

private:
    std::u16string install_;
};

} // namespace morvex::test
