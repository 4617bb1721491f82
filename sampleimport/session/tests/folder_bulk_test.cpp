// Folder-wide conversion: the dispatcher's folder slot walks a tree and
// converts each instrument file through the dispatcher again.

#include "sampleimport/session/folder_bulk.h"

#include "sampleimport/session/dispatcher.h"
#include "../../support/tests/scripted_presenter.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

// What a nested conversion received, and whether its sample folder existed
// when the walk announced it.
struct BulkCall {
    std::u16string source, instruments, samples;
    int32_t slotCount = 0;
};

// Recording converters for ".exs" and ".sf2" files over the built-in table
// (so the folder slot is the real one); a file whose name is listed in
// `failing` fails.
struct BulkConverters {
    std::vector<BulkCall> calls;
    std::vector<std::u16string> failing;

    static BulkConverters*& current()
    {
        static BulkConverters* converters = nullptr;
        return converters;
    }
    static int32_t record(const std::u16string& source, const std::u16string& instruments,
                          const std::u16string& samples, const CProgressContext& context)
    {
        BulkConverters& c = *current();
        c.calls.push_back({ source, instruments, samples, context.slotCount });
        const bool fails = std::find(c.failing.begin(), c.failing.end(), GetFileNamePart(source)) != c.failing.end();
        return fails ? kStatusFailed : kStatusConverted;
    }
    static int32_t single(void*, std::u16string& source, int32_t&, const std::u16string& instruments,
                          const std::u16string& samples, int32_t&, ScratchList&, void*, CProgressContext& context,
                          CProgressInfo*&, CImportOptions*, SamplerObjectList&, uint8_t&)
    {
        return record(source, instruments, samples, context);
    }
    static int32_t soundFont(void*, std::u16string& source, int32_t&, const std::u16string& instruments,
                             const std::u16string& samples, int32_t&, void*, CProgressContext& context,
                             CProgressInfo*&, CImportOptions*, SamplerObjectList&, uint8_t&)
    {
        return record(source, instruments, samples, context);
    }

    BulkConverters()
    {
        current() = this;
        ConverterTable table = BuiltInConverters();
        table.exsToEXS = &single;
        table.soundFontToEXS = &soundFont;
        previous_ = SetConverters(table);
    }
    ~BulkConverters()
    {
        SetConverters(previous_);
        current() = nullptr;
    }
    BulkConverters(const BulkConverters&) = delete;
    BulkConverters& operator=(const BulkConverters&) = delete;

private:
    ConverterTable previous_;
};

class FolderBulk : public SessionTest {
protected:
    FolderBulk()
    {
        OpenSessionLog(u"folder bulk", u16(dir_.path() / "appdata"));
        fs::create_directories(in());
    }

    fs::path in() const { return dir_.path() / "in"; }
    fs::path out() const { return dir_.path() / "out"; }
    void touch(const std::string& relative, const std::string& bytes = std::string())
    {
        fs::create_directories((in() / relative).parent_path());
        zt::writeFile(in() / relative, bytes);
    }

    // One walk through the dispatcher's folder slot, as the dispatcher
    // calls it; slot 0's texts and percents are kept at every report, and
    // the folders given are checked for existence at each "Converting"
    // report.
    int32_t walk(const std::u16string& folder, int32_t type = 254, bool destinations = true)
    {
        Request request;
        request.path(folder).type(type).translate(1);
        if (destinations)
            request.destProgram(u16(out() / "prog")).destSample(u16(out() / "smp"));
        program_.duringProgress = [this](abi::CProgressInfo* slots, int32_t count) {
            ASSERT_EQ(count, 2);
            texts_.push_back(slots[0].text);
            percents_.push_back(slots[0].percent);
            if (texts_.back() == cancelAt_)
                slots[0].cancel = 1;
            if (texts_.back().starts_with(u"Converting "))
                for (auto& [relative, folderExists] : watched_)
                    folderExists.push_back(fs::exists(out() / relative));
        };
        CProgressContext context;
        CProgressInfo* slots = nullptr;
        std::u16string source = folder;
        int32_t target = 271;
        uint8_t session = 1;
        SamplerObjectList results;
        CImportOptions* opts = &options;
        const int32_t status =
            Converters().folderBulkToEXS(nullptr, source, &request.record, u16(out() / "fallback"), target, opts,
                                         nullptr, Program::onTitle, Program::onProgress, context, slots, &program_,
                                         results, session);
        EXPECT_EQ(slots, nullptr) << "the walk's slots go with it";
        EXPECT_TRUE(results.empty());
        return status;
    }

    BulkConverters converters_;
    ScriptedPresenter presenter_;
    Program program_;
    std::vector<std::u16string> texts_;
    std::vector<float> percents_;
    std::u16string cancelAt_;
    std::vector<std::pair<std::string, std::vector<bool>>> watched_;
};

TEST_F(FolderBulk, TheDispatcherHandsFoldersToTheWalk)
{
    EXPECT_EQ(BuiltInConverters().folderBulkToEXS, &ConvertFolderBulk);
}

// Lone samples and unknown files are skipped; each instrument's folders
// mirror its place in the tree, joined as the folder text was given.
TEST_F(FolderBulk, MirrorsTheTreeAndSkipsSamples)
{
    options.noFolderForSource = 1; // the converters then see the sub-request's folders as they are
    touch("piano.sf2");
    touch("loose.wav");
    touch("notes.xyz");
    touch("Sub/Organ.exs");
    touch("Sub/Zeta/choir.sf2");
    fs::create_directory_symlink(in(), in() / "Sub" / "back"); // never entered
    const std::string o = out().string();
    const struct {
        std::u16string folder;
        std::vector<std::string> instruments, samples;
    } cases[] = {
        { u16(in()), { o + "/prog/", o + "/prog//Sub", o + "/prog//Sub/Zeta" },
          { o + "/smp/", o + "/smp//Sub", o + "/smp//Sub/Zeta" } },
        { u16(in()) + u"/", { o + "/prog", o + "/prog/Sub", o + "/prog/Sub/Zeta" },
          { o + "/smp", o + "/smp/Sub", o + "/smp/Sub/Zeta" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.folder.c_str()));
        fs::remove_all(out());
        converters_.calls.clear();
        texts_.clear();
        program_ = Program();
        watched_ = { { "smp/Sub", {} }, { "prog/Sub", {} } };
        ASSERT_EQ(walk(c.folder), 2);

        ASSERT_EQ(converters_.calls.size(), 3u);
        const char* files[] = { "piano.sf2", "Sub/Organ.exs", "Sub/Zeta/choir.sf2" };
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(converters_.calls[i].source, u16(in() / files[i]));
            EXPECT_EQ(utf8(converters_.calls[i].instruments.c_str()), c.instruments[i]);
            EXPECT_EQ(utf8(converters_.calls[i].samples.c_str()), c.samples[i]);
            EXPECT_EQ(converters_.calls[i].slotCount, 2) << "the nested conversions report through the walk's slots";
        }
        // At the report of Organ.exs its program folder exists, its sample
        // folder not yet (the dispatcher makes it for the converter); the
        // ".sf2" below it then gets both.
        EXPECT_EQ(watched_[0].second, (std::vector<bool> { false, false, true }));
        EXPECT_EQ(watched_[1].second, (std::vector<bool> { false, true, true }));

        EXPECT_EQ(program_.titleCalls, 1);
        EXPECT_EQ(program_.title, "Folder Bulk Conversion");
        EXPECT_EQ(program_.titleNames, (std::vector<std::string> { utf8(c.folder.c_str()) }));
        EXPECT_EQ(texts_, (std::vector<std::u16string> {
                              u"", u"Converting \"piano.sf2\" to Zantrel format...",
                              u"Converted \"piano.sf2\" to Zantrel format...",
                              u"Converting \"Organ.exs\" to Zantrel format...",
                              u"Converted \"Organ.exs\" to Zantrel format...",
                              u"Converting \"choir.sf2\" to Zantrel format...",
                              u"Converted \"choir.sf2\" to Zantrel format...",
                          }));
        EXPECT_TRUE(std::all_of(percents_.begin(), percents_.end(), [](float p) { return p == 0.0f; }));
    }
}

// Every failed file is logged and fails the walk, wherever it comes; a
// failed file still gets its second report.
TEST_F(FolderBulk, AnyFailedFileFailsTheWalk)
{
    touch("a.sf2");
    touch("b.sf2");
    const struct {
        std::vector<std::u16string> failing;
        int32_t status;
    } cases[] = { { { u"a.sf2" }, 1 }, { { u"b.sf2" }, 1 }, { {}, 2 }, { { u"a.sf2", u"b.sf2" }, 1 } };
    for (const auto& c : cases) {
        converters_.failing = c.failing;
        converters_.calls.clear();
        texts_.clear();
        EXPECT_EQ(walk(u16(in())), c.status);
        EXPECT_EQ(converters_.calls.size(), 2u);
        EXPECT_EQ(texts_.size(), 5u);
        for (const std::u16string& name : c.failing)
            EXPECT_TRUE(logHas("Folder Bulk Conversion: " + (in() / utf8(name.c_str())).string() +
                               " could not be converted"));
    }
    EXPECT_FALSE(logHas("Folder Bulk Conversion: " + (in() / "x.sf2").string() + " could not be converted"));
}

// A cancel is asked at the two reports of a file; Yes ends the walk with 3.
TEST_F(FolderBulk, CancelAtEitherReport)
{
    touch("a.sf2");
    touch("b.sf2");
    const struct {
        std::u16string at;
        MessageAnswer answer;
        int32_t status;
        std::size_t conversions;
    } cases[] = {
        { u"Converting \"a.sf2\" to Zantrel format...", MessageAnswer::yes, 3, 0 },
        { u"Converted \"a.sf2\" to Zantrel format...", MessageAnswer::yes, 3, 1 },
        { u"Converting \"a.sf2\" to Zantrel format...", MessageAnswer::no, 2, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.at.c_str()));
        converters_.calls.clear();
        presenter_.messages.clear();
        presenter_.answers = { c.answer };
        cancelAt_ = c.at;
        EXPECT_EQ(walk(u16(in())), c.status);
        EXPECT_EQ(converters_.calls.size(), c.conversions);
        EXPECT_EQ(presenter_.messages,
                  (std::vector<std::u16string> { u"Zantrel Conversion Cancel|Do you want to cancel this operation?" }));
    }
}

TEST_F(FolderBulk, NothingToConvert)
{
    // A missing folder, or a request of another type: nothing is shown.
    EXPECT_EQ(walk(u16(dir_.path() / "missing")), 2);
    touch("a.sf2");
    EXPECT_EQ(walk(u16(in()), 226), 2);
    EXPECT_EQ(program_.titleCalls + program_.progressCalls, 0);

    // A tree of empty folders: nothing is shown either.
    fs::remove_all(in());
    fs::create_directories(in() / "x" / "y");
    EXPECT_EQ(walk(u16(in())), 2);
    EXPECT_EQ(program_.titleCalls + program_.progressCalls, 0);

    // Files, none convertible: the title and the fresh slots, nothing else.
    touch("x/lone.wav");
    touch("readme.txt2");
    EXPECT_EQ(walk(u16(in())), 2);
    EXPECT_EQ(program_.titleCalls, 1);
    EXPECT_EQ(program_.progressCounts, (std::vector<int32_t> { 2 }));
    EXPECT_TRUE(converters_.calls.empty());
    EXPECT_FALSE(fs::exists(out() / "prog"));
}

// A request without destinations writes below the folder the dispatcher
// chose for it, never below the root.
TEST_F(FolderBulk, WithoutDestinationsTheDispatchersFolder)
{
    options.noFolderForSource = 1;
    touch("Sub/piano.sf2");
    ASSERT_EQ(walk(u16(in()) + u"/", 254, false), 2);
    ASSERT_EQ(converters_.calls.size(), 1u);
    EXPECT_EQ(converters_.calls[0].instruments, u16(out() / "fallback" / "Sub"));
    EXPECT_EQ(converters_.calls[0].samples, u16(out() / "fallback" / "Sub"));
}

// The user's path: a folder request through the session entry, with the
// library's own converters, an SFZ instrument with its sample and an EXS24
// instrument below it.
TEST_F(FolderBulk, ConvertsAFolderThroughTheSessionEntry)
{
    if (!zt::haveProgram("python3") || !zt::haveProgram("sox"))
        GTEST_SKIP() << "needs python3 and sox (tools/install-deps)";
    SetConverters(BuiltInConverters());
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + (in() / "low.wav").string() + "' synth 0.05 sine 220")
                  .exitCode,
              0);
    touch("Kit.sfz", "<region> sample=low.wav\n");
    fs::create_directories(in() / "Sub");
    const fs::path jobs = dir_.path() / "jobs.json";
    zt::writeFile(jobs, R"([{"out": "in/Sub/Organ.exs", "zones": [{"low": 36, "high": 96, "group": 0}],
        "groups": [{"name": "Organ"}], "samples": [{"name": "c2.wav"}]}])");
    const fs::path builder = zt::sourceDir() / "sampleimport/formats/exs/tests/data/exs_builder.py";
    const zt::CommandResult built =
        zt::runCommand("python3 '" + builder.string() + "' '" + jobs.string() + "' 2>&1");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    ASSERT_TRUE(fs::exists(in() / "Sub" / "Organ.exs"));

    Request request;
    request.path(u16(in())).type(254).translate(1).destProgram(u16(out() / "prog")).destSample(
        u16(out() / "smp"));
    Program program;
    session(request, program);
    EXPECT_EQ(program.title, "Folder Bulk Conversion");
    EXPECT_EQ(program.titleCalls, 1) << "the nested conversions make no title";
    EXPECT_TRUE(fs::exists(out() / "prog" / "Kit" / "Kit.zqi"));
    EXPECT_TRUE(fs::exists(out() / "prog" / "Sub" / "Organ" / "Organ.zqi"));
    EXPECT_FALSE(fs::exists(out() / "prog" / "low")) << "a lone sample is not converted";
    EXPECT_TRUE(logHas("Converting DOS Bulk"));
}

} // namespace
} // namespace morvex::test
