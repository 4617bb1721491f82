/*
 * Each test works in its own temporary folder: build() turns a JSON job into a Motif file there,
 * item() wraps the file's path in a request, and list() or convert() passes that request on. The
 * constructor swaps the global writer factory for the recording one and empties the static
 * recordings and cancel text, and the destructor puts the old factory back. Since that state is
 * shared by the whole process, two of these fixtures must not be alive at the same time. A test
 * that wants the real writer or a cancel sets it after construction and before convert().
 */
#pragma once
// The Motif module's tests: files written by data/motif_module_builder.py
// into a fresh folder, listed through SubDirs_Motif and converted through
// MotifToEXS with the recording writer (or the real one), the host's
// progress callback able to ask for a cancel at a chosen text.

#include "sampleimport/formats/motif/motif_conversion.h"
#include "sampleimport/formats/motif/motif_listing.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_edit.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

namespace fs = std::filesystem;

// The callback is handed over as a plain function pointer, so the text to cancel at has to be
// static state and not a member of the fixture.
struct MotifHost {
    static inline std::string cancelAt;
    static int32_t progress(super_private_interface_to_sample_import_lib::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        // An empty cancelAt has to be tested first: searching for an empty string succeeds at
        // position 0, so each progress call would ask for a cancel.
        if (!cancelAt.empty() && WideToUtf8(slots[0].text).find(cancelAt) != std::string::npos)
            slots[0].cancel = 1;
        // The cancel request travels in the slot, and the return value is 0 either way.
        return 0;
    }
};

class MotifModuleTest : public ::testing::Test {
protected:
    MotifModuleTest()
    {
        previousFactory_ = SetWriterFactory(&RecordingWriter::make);
        RecordingWriter::recordings().clear();
        MotifHost::cancelAt.clear();
        // Just src is made here. The folders named by out() and samples() do not exist until a
        // test or the conversion makes them.
        fs::create_directories(dir.path() / "src");
    }
    ~MotifModuleTest() override { SetWriterFactory(previousFactory_); }

    // Writes the file `name` of the job (JSON members after "out").
    fs::path build(const std::string& name, const std::string& job)
    {
        const fs::path out = dir.path() / "src" / name;
        // The braces and the comma after "out" are added here, so `job` must hold at least one
        // member and no outer braces.
        zt::writeFile(dir.path() / "job.json", "{\"out\": \"" + out.string() + "\", " + job + "}");
        // Standard error is merged into the output, so a Python traceback shows up in the failure
        // message below.
        const zt::CommandResult run = zt::runCommand(
            "python3 '" + (zt::sourceDir() / "sampleimport/formats/motif/tests/data/motif_module_builder.py").string()
            + "' '" + (dir.path() / "job.json").string() + "' 2>&1");
        // ASSERT_EQ needs a function returning void, so a failed build is reported and the test
        // still goes on with the returned path.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return out;
    }
    static SamplerObjectPtr item(const fs::path& file, int32_t code, int32_t part = 0, int32_t volume = 0,
                                 int32_t offset = 0)
    {
        SamplerObjectPtr request = NewSamplerObject();
        SetItemNameAndPath(*request, u"", Utf8ToWide(file.string()));
        request->typeCode = code;
        request->part = part;
        request->volume = volume;
        request->offset = offset;
        return request;
    }
    static SamplerObjectList list(const CSamplerObject& request, bool stop = false)
    {
        const uint8_t flag = stop ? 1 : 0;
        return SubDirs_Motif(request, &flag);
    }
    // The temporary request lives until the end of the full expression, long enough for the call
    // that borrows it.
    static SamplerObjectList list(const fs::path& file, int32_t code, bool stop = false)
    {
        return list(*item(file, code), stop);
    }
    static std::vector<std::string> names(const SamplerObjectList& entries)
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(WideToUtf8(WCharToStr(e->name)));
        return out;
    }
    // MotifToEXS of `request`, instruments into out/, samples into samples/.
    int32_t convert(const fs::path& file, CSamplerObject& request, bool aiff = false)
    {
        super_private_interface_to_sample_import_lib::CProgressInfo slot {};
        // Zero-filled, so reading the text before anything is written yields an empty string. Its
        // 512 characters must match textCapacity below.
        std::vector<char16_t> text(512, 0);
        slot.text = text.data();
        slot.active = 1;
        super_private_interface_to_sample_import_lib::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 512;
        context.progressCallback = &MotifHost::progress;
        std::u16string source = Utf8ToWide(file.string());
        int32_t target = 271;
        uint8_t session = 1;
        super_private_interface_to_sample_import_lib::CImportOptions options {};
        options.writeAiff = aiff ? 1 : 0;
        CSampler* writer = nullptr;
        const int32_t status = MotifToEXS(nullptr, source, &request, Utf8ToWide(out().string()),
                                          Utf8ToWide(samples().string()), target, &writer, nullptr, context, slots,
                                          &options, results, session);
        // The conversion hands the writer back through the pointer and the fixture deletes it.
        // When none was made the pointer is still null, and deleting null does nothing.
        delete writer;
        return status;
    }
    // The request is gone after this call. A test that looks at what the conversion did to its
    // request uses the overload above.
    int32_t convert(const fs::path& file, int32_t code) { return convert(file, *item(file, code)); }
    fs::path out() const { return dir.path() / "out"; }
    fs::path samples() const { return dir.path() / "samples"; }
    // The files below `folder`, relative to it, sorted.
    static std::vector<std::string> filesBelow(const fs::path& folder)
    {
        std::vector<std::string> found;
        std::error_code error;
        // The error_code forms do not throw: a missing folder gives an end iterator and so an
        // empty list.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file())
                found.push_back(fs::relative(it->path(), folder).string());
        // Directory iteration has no defined order, so the paths are sorted to make comparisons
        // stable.
        std::sort(found.begin(), found.end());
        return found;
    }
    // `what` is a single sox query option such as "-c". The output keeps its line break, so tests
    // compare with "2\n".
    static std::string soxInfo(const fs::path& file, const char* what)
    {
        return zt::runCommand(std::string("sox --i ") + what + " '" + file.string() + "' 2>&1").output;
    }

    zt::TempDir dir;
    SamplerObjectList results;

private:
    WriterFactory previousFactory_ = nullptr;
};

} // namespace morvex::test
