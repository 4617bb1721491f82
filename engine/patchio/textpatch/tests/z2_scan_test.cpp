// The scan of a Z2 text patch: which referenced files it reports, with the
// report-missing flag set and clear, for samples on disk and inside
// monoliths (whose own time may vouch for them), impulse responses and the
// instrument's picture.

#include "engine/files/tests/monolith_test_support.h"
#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"
#include "engine/serialisation/file_check.h"

#include "test_support.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

// A stored modification time, seconds since 1970.
constexpr uint64_t kStored = 1700000000;

std::string valueScan(const std::string& name, const std::string& text)
{
    return "<V name=\"" + name + "\" value=\"" + text + "\"/>\n";
}

class Z2Scan : public z2test::BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        clearMonolithCache();
        installMonolithServices();
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
        BuilderTest::TearDown();
    }
    // A monolith holding "a.wav", last written at `seconds`.
    void monolith(const std::string& leaf, uint64_t seconds)
    {
        mt::Builder writer;
        zt::writeFile(dir / leaf, writer.build(mt::folder("", {mt::file("a.wav", 2, "RIFF....WAVE")})));
        const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        ASSERT_EQ(::utimes((dir / leaf).c_str(), times), 0);
    }
    BPath inMonolith(const std::string& leaf, const std::string& inner) const
    {
        BPath path;
        path.setContainerPath(pathOf(leaf), BPath(inner.c_str()));
        return path;
    }
    static std::string sample(const BPath& path, uint64_t modified)
    {
        return "<Sample>" + valueScan("file_ex2", path.toStoredString().text())
             + valueScan("lastFileModified", std::to_string(modified)) + "</Sample>\n";
    }
    static std::string zones(const std::string& samples)
    {
        std::string text = "<Zones>\n";
        for (std::size_t at = 0, index = 0; at < samples.size(); ++index) {
            const std::size_t end = samples.find("</Sample>\n", at) + 10;
            text += "<Z2_Zone index=\"" + std::to_string(index) + "\" groupIdx=\"0\" version=\"0.80\">\n"
                    "<Parameters/>\n<Loops/>\n"
                  + samples.substr(at, end - at) + "<Slices/>\n</Z2_Zone>\n";
            at = end;
        }
        return text + "</Zones>\n";
    }
    // The paths a scan of the document reports.
    std::set<std::string> scan(const std::string& document, bool reportMissing)
    {
        const std::vector<uint8_t> file = z2test::patchFile(document);
        zt::writeFile(dir / "scanned.zqi", std::string(file.begin(), file.end()));
        SER::UnresolvedFileSet missing;
        EXPECT_EQ(builder->scan(pathOf("scanned.zqi"), missing, reportMissing, nullptr), BZ2PatchParser::kLoaded);
        std::set<std::string> reported;
        for (auto& [path, entry] : missing)
            reported.insert(path.toStoredString().text());
        return reported;
    }
    static std::set<std::string> stored(std::initializer_list<BPath> paths)
    {
        std::set<std::string> texts;
        for (const BPath& path : paths)
            texts.insert(path.toStoredString().text());
        return texts;
    }

};

TEST_F(Z2Scan, MonolithTimesWithinSevenSecondsVouchForTheirSamples)
{
    monolith("seven.zqx", kStored);
    monolith("eight.zqx", kStored);
    zt::writeFile(dir / "here.wav", std::string("RIFF"));
    const BPath sevenPresent = inMonolith("seven.zqx", "a.wav");
    const BPath sevenGone = inMonolith("seven.zqx", "gone.wav");
    const BPath eightPresent = inMonolith("eight.zqx", "a.wav");
    const BPath eightGone = inMonolith("eight.zqx", "gone.wav");
    const std::string document = z2test::instrumentDocument(
        z2test::kGroupBody,
        zones(sample(sevenPresent, kStored + 7) + sample(sevenGone, kStored - 7) + sample(eightPresent, kStored + 8)
              + sample(eightGone, kStored - 8) + sample(pathOf("here.wav"), 0) + sample(pathOf("lost.wav"), 0)));

    // 7 s either way: both samples of "seven" count as present, the missing
    // one too; 8 s: the existence test decides.
    EXPECT_EQ(scan(document, true), stored({eightGone, pathOf("lost.wav")}));
    EXPECT_EQ(scan(document, false), stored({eightPresent, pathOf("here.wav")}));
    // The stored time is not needed outside monoliths, and not trusted
    // with a 23-hour shift either (that is the chunk reader's rule only).
    monolith("shifted.zqx", kStored + 23 * 3600);
    const BPath shiftedGone = inMonolith("shifted.zqx", "gone.wav");
    EXPECT_EQ(scan(z2test::instrumentDocument(z2test::kGroupBody, zones(sample(shiftedGone, kStored))), true),
              stored({shiftedGone}));
}

TEST_F(Z2Scan, ASampleReplacedByAFolderOfItsNameIsMissing)
{
    std::filesystem::create_directory(dir / "folder.wav");
    zt::writeFile(dir / "here.wav", std::string("RIFF"));
    const std::string document = z2test::instrumentDocument(
        z2test::kGroupBody, zones(sample(pathOf("folder.wav"), 0) + sample(pathOf("here.wav"), 0)));
    EXPECT_EQ(scan(document, true), stored({pathOf("folder.wav")}));
    EXPECT_EQ(scan(document, false), stored({pathOf("here.wav")}));
}

// A sample whose access rights refuse it holds no sound for this user
// either: it is missing. Root may read any file, so as root the scan runs
// in a child process as another user; its exit status is the verdict.
TEST_F(Z2Scan, ASampleTheUserMayNotReadIsMissing)
{
    namespace fs = std::filesystem;
    zt::writeFile(dir / "here.wav", std::string("RIFF"));
    zt::writeFile(dir / "locked.wav", std::string("RIFF"));
    fs::permissions(dir.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "here.wav", fs::perms::all);
    fs::permissions(dir / "locked.wav", fs::perms::none);
    const std::string document = z2test::instrumentDocument(
        z2test::kGroupBody, zones(sample(pathOf("locked.wav"), 0) + sample(pathOf("here.wav"), 0)));
    const auto check = [&] {
        return scan(document, true) == stored({pathOf("locked.wav")}) &&
               scan(document, false) == stored({pathOf("here.wav")});
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
}

// Files named in other letter case than on disk (written where names ignore
// case) are present: the scan reports them as the files on disk.
TEST_F(Z2Scan, FilesNamedInOtherCaseAreTheFilesOnDisk)
{
    for (const char* name : {"piano c4.WAV", "Hall.wav", "Picture.PNG"})
        zt::writeFile(dir / name, std::string("RIFF"));
    const std::string document = z2test::instrumentDocument(
        z2test::kGroupBody, zones(sample(pathOf("Piano C4.wav"), 0) + sample(pathOf("gone.wav"), 0)));
    EXPECT_EQ(scan(document, true), stored({pathOf("gone.wav")}));
    EXPECT_EQ(scan(document, false), stored({pathOf("piano c4.WAV")}));

    const std::string send = "<ProgramSendFX>\n<Z2_Effect index=\"0\" version=\"0.50\">\n<IRC version=\"0.50\">\n"
                           + valueScan("irFile", pathOf("hall.WAV").toStoredString().text())
                           + "</IRC>\n</Z2_Effect>\n</ProgramSendFX>";
    const std::string picture = pathOf("picture.png").toStoredString().text();
    const std::string head = "<Parameters>\n" + valueScan("wallpaperFile", picture) + "</Parameters>\n<Scripts/>\n";
    std::string document2 = z2test::instrumentDocument(z2test::kGroupBody, "<Zones/>\n", head);
    document2.replace(document2.find("<ProgramSendFX/>"), 16, send);
    EXPECT_TRUE(scan(document2, true).empty());
}

TEST_F(Z2Scan, MissingImpulseResponsesAndPicturesAreReportedAndNothingIsBuilt)
{
    zt::writeFile(dir / "room.wav", std::string("RIFF"));
    const auto convolution = [&](int index, const std::string& leaf) {
        return "<Z2_Effect index=\"" + std::to_string(index) + "\" version=\"0.50\">\n<IRC version=\"0.50\">\n"
             + valueScan("irFile", pathOf(leaf).toStoredString().text()) + "</IRC>\n</Z2_Effect>\n";
    };
    std::string group = z2test::kGroupBody;
    group.replace(group.find("<GroupInsertFX/>"), 16, "<GroupInsertFX>\n" + convolution(0, "group.wav") + "</GroupInsertFX>");
    const std::string head = "<Parameters>\n" + valueScan("wallpaperFile", pathOf("picture.png").toStoredString().text())
                           + "</Parameters>\n<Scripts/>\n";
    std::string document = z2test::instrumentDocument(group, "<Zones/>\n", head);
    document.replace(document.find("<ProgramSendFX/>"), 16,
                     "<ProgramSendFX>\n" + convolution(0, "hall.wav") + convolution(1, "room.wav") + "</ProgramSendFX>");

    EXPECT_EQ(scan(document, true), stored({pathOf("group.wav"), pathOf("hall.wav"), pathOf("picture.png")}));
    EXPECT_EQ(staging->rack().program(0), nullptr);

    // From memory, the progress shows what it is doing.
    struct Progress : LoadProgressSink {
        void update(const float*, const char* const labels[4], int32_t) override
        {
            if (labels[0])
                texts.emplace_back(labels[0]);
        }
        bool isCancelled(int32_t) override { return false; }
        void setPhase(int32_t) override {}
        std::vector<std::string> texts;
    } progress;
    const std::vector<uint8_t> file = z2test::patchFile(document);
    SER::UnresolvedFileSet missing;
    EXPECT_EQ(builder->scanMissingSamplesInMemory(file.data(), file.size(), missing, &progress),
              BZ2PatchParser::kLoaded);
    EXPECT_EQ(missing.size(), 3u);
    EXPECT_EQ(progress.texts, std::vector<std::string>{"searching..."});
}

} // namespace
