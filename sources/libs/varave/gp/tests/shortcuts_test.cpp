#include "varave/gp/shortcuts.h"

#include "varave/gp/file_finder.h"
#include "varave/gp/file_system.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace QV::GP;
namespace fs = std::filesystem;

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { registerPredefinedFileTypes(); }

    std::string at(const std::string& relative) const { return (dir / relative).string(); }
    void touch(const std::string& relative)
    {
        fs::create_directories((dir / relative).parent_path());
        zt::writeFile(dir / relative, std::string("x"));
    }
    // lnkinfo's "Name : value" lines.
    static std::map<std::string, std::string> lnkinfo(const std::string& file)
    {
        const zt::CommandResult run = zt::runCommand("lnkinfo '" + file + "'");
        EXPECT_EQ(run.exitCode, 0) << run.transcript();
        std::map<std::string, std::string> fields;
        std::size_t start = 0;
        while (start < run.output.size()) {
            std::size_t end = run.output.find('\n', start);
            if (end == std::string::npos)
                end = run.output.size();
            const std::string line = run.output.substr(start, end - start);
            start = end + 1;
            const std::size_t colon = line.find(": ");
            if (colon == std::string::npos)
                continue;
            std::string key = line.substr(0, colon);
            key.erase(0, key.find_first_not_of("\t "));
            key.erase(key.find_last_not_of("\t ") + 1);
            fields[key] = line.substr(colon + 2);
        }
        return fields;
    }
    // A link another program wrote (tests/data/make_shell_link.py).
    void foreignLink(const std::string& relative, const std::string& target, bool ansi)
    {
        const std::string script = (zt::testDataDir() / "make_shell_link.py").string();
        const std::string name = fs::path(target).filename().string();
        const zt::CommandResult run = zt::runCommand("python3 '" + script + "' '" + at(relative) + "' '" + target +
                                                     "' '" + name + "'" + (ansi ? " ansi" : ""));
        ASSERT_EQ(run.exitCode, 0) << run.transcript();
    }

    zt::TempDir dir;
};

// The links we write read in lnkinfo as their target's full path and its
// name with the extension.
TEST_F(ShortcutTest, LnkinfoReadsTheLinksWeWrite)
{
    if (!zt::haveProgram("lnkinfo"))
        GTEST_SKIP() << "lnkinfo (liblnk-utils) is not installed";
    touch("s/kick.wav");
    touch("s/Fl\xC3\xBCgel \xE2\x82\xAC.zqi");
    fs::create_directories(dir / "links");
    struct Case {
        std::string target;
        FileName location;
        std::string written;
    };
    FileName folder;
    folder.setFolder(at("links"), true);
    const Case cases[] = {
        {"s/kick.wav", folder, "links/kick.wav.lnk"},
        {"s/Fl\xC3\xBCgel \xE2\x82\xAC.zqi", folder, "links/Fl\xC3\xBCgel \xE2\x82\xAC.zqi.lnk"},
        {"s/kick.wav", FileName(at("links/set.zqi")), "links/set.zqi.lnk"},
        {"s/kick.wav", FileName(at("links/fav.lnk")), "links/fav.lnk"},
        // The extension must be exactly ".lnk" to be kept.
        {"s/kick.wav", FileName(at("links/Fav.LNK")), "links/Fav.LNK.lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const FileName target(at(c.target));
        ASSERT_TRUE(FileName::createShortcut(target, c.location));
        ASSERT_TRUE(fs::exists(dir / c.written));
        const auto fields = lnkinfo(at(c.written));
        EXPECT_EQ(fields.at("Local path"), target.fullPath());
        EXPECT_EQ(fields.at("Description"), target.composePathString(true));
        EXPECT_EQ(fields.at("File size"), "1 bytes");
        FileName resolved;
        ASSERT_TRUE(resolveShortcut(at(c.written), resolved, true));
        EXPECT_EQ(resolved.fullPath(), target.fullPath());
    }
    // Saving again replaces the link and leaves nothing else beside it.
    ASSERT_TRUE(FileName::createShortcut(FileName(at("s/kick.wav")), FileName(at("links/fav.lnk"))));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "links"))
        ++files;
    EXPECT_EQ(files, 5u);
}

TEST_F(ShortcutTest, AFolderTargetIsRefusedForAFileOrFolderLocation)
{
    FileName target;
    target.setFolder(at("s"), true);
    fs::create_directories(dir / "s");
    FileName folder;
    folder.setFolder(at("links"), true);
    EXPECT_FALSE(FileName::createShortcut(target, folder));
    EXPECT_FALSE(FileName::createShortcut(target, FileName(at("x.lnk"))));
    // A location whose folder is missing writes nothing.
    touch("s/kick.wav");
    EXPECT_FALSE(FileName::createShortcut(FileName(at("s/kick.wav")), FileName(at("absent/kick.wav"))));
}

// A link from the published layout, as another program writes it, in both
// text forms: its target is reported, with the link as the nested name.
TEST_F(ShortcutTest, AForeignLinkResolvesToItsTarget)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    touch("s/Pian\xC3\xB6.zqi");
    fs::create_directories(dir / "Drum Kits");
    for (const bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "code page" : "UTF-16");
        ASSERT_NO_FATAL_FAILURE(foreignLink("Piano.lnk", at("s/Pian\xC3\xB6.zqi"), ansi));
        FileName out;
        ASSERT_TRUE(resolveShortcut(at("Piano.lnk"), out, true));
        EXPECT_EQ(out.kind(), FileName::kFile);
        EXPECT_EQ(out.fullPath(), at("s/Pian\xC3\xB6.zqi"));
        ASSERT_NE(out.nestedName(), nullptr);
        EXPECT_EQ(out.nestedName()->fullPath(), at("Piano.lnk"));

        ASSERT_NO_FATAL_FAILURE(foreignLink("Kits.lnk", at("Drum Kits"), ansi));
        ASSERT_TRUE(resolveShortcut(at("Kits.lnk"), out, false));
        EXPECT_EQ(out.kind(), FileName::kFolder);
        EXPECT_EQ(out.fullPath(), at("Drum Kits") + "/");
    }
}

TEST_F(ShortcutTest, LinksThatLeadNowhereDoNotResolve)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_NO_FATAL_FAILURE(foreignLink("gone.lnk", at("s/gone.zqi"), false));
    ASSERT_NO_FATAL_FAILURE(foreignLink("relative.lnk", "s/kick.wav", false));
    ASSERT_NO_FATAL_FAILURE(foreignLink("drive.lnk", "Q:\\s\\kick.wav", false));
    touch("s/kick.wav");
    touch("plain.lnk");
    std::string big(kMaxShortcutFileSize + 1, '\0');
    {
        FileName kick(at("s/kick.wav"));
        ASSERT_TRUE(FileName::createShortcut(kick, FileName(at("big.lnk"))));
        const std::string bytes = zt::readTextFile(dir / "big.lnk");
        big.replace(0, bytes.size(), bytes);
        zt::writeFile(dir / "big.lnk", big);
    }
    // A pipe named like a link is read without waiting for a writer.
    ASSERT_EQ(::mkfifo(at("pipe.lnk").c_str(), 0600), 0);
    for (const char* name :
         {"gone.lnk", "relative.lnk", "drive.lnk", "plain.lnk", "big.lnk", "absent.lnk", "pipe.lnk"}) {
        SCOPED_TRACE(name);
        FileName out(at("stale.zqi"));
        EXPECT_FALSE(resolveShortcut(at(name), out, true));
        EXPECT_TRUE(out.isNone());
    }
}

// The finder's shortcut mode: Drums.lnk to a WAV elsewhere is reported as
// that WAV under the WAV type, with the link as its nested name; a link to
// a folder counts as a folder; links that do not resolve are left out.
TEST_F(ShortcutTest, TheFinderReportsShortcutTargets)
{
    touch("samples/drums.wav");
    touch("samples/notes.txt");
    fs::create_directories(dir / "samples/kits");
    fs::create_directories(dir / "list");
    ASSERT_TRUE(FileName::createShortcut(FileName(at("samples/drums.wav")), FileName(at("list/Drums.lnk"))));
    // The extension counts without regard to case.
    ASSERT_TRUE(FileName::createShortcut(FileName(at("samples/notes.txt")), FileName(at("list/Notes.lnk"))));
    fs::rename(dir / "list/Notes.lnk", dir / "list/Notes.LNK");
    touch("list/Broken.lnk");
    touch("list/pad.wav");
    const auto list = [&](FileTypeHandle type, uint32_t mode) {
        FileFinder finder(type, FileName(at("list") + "/"), mode);
        std::vector<std::string> out;
        FileName name;
        while (finder.next(name)) {
            out.push_back(name.fullPath().substr(dir.path().string().size() + 1));
            if (name.nestedName())
                out.back() += " <- " + fs::path(name.nestedName()->fullPath()).filename().string();
        }
        return out;
    };
    const uint32_t resolving = FileFinder::kResolveShortcuts | FileFinder::kNoUserInterface;
    EXPECT_EQ(list(getFileType(kFileTypeWav), FileFinder::kResolveShortcuts),
              (std::vector<std::string>{"samples/drums.wav <- Drums.lnk", "list/pad.wav"}));
    EXPECT_EQ(list(getFileType(kFileTypeUnknown), resolving),
              (std::vector<std::string>{"samples/drums.wav <- Drums.lnk", "samples/notes.txt <- Notes.LNK",
                                        "list/pad.wav"}));
    // The reported file has its type.
    FileFinder finder(getFileType(kFileTypeWav), FileName(at("list") + "/"), resolving);
    FileName first;
    ASSERT_TRUE(finder.next(first));
    EXPECT_EQ(first.fileType(), getFileType(kFileTypeWav));

    // A link to a folder: a folder for the catch-all and folder filters,
    // not entered when descending.
    if (!zt::haveProgram("python3"))
        return;
    fs::create_directories(dir / "kits");
    touch("samples/kits/k.wav");
    ASSERT_NO_FATAL_FAILURE(foreignLink("kits/Kits.lnk", at("samples/kits"), false));
    const auto kits = [&](FileTypeHandle type, uint32_t mode) {
        FileFinder folderFinder(type, FileName(at("kits") + "/"), mode);
        std::vector<std::string> out;
        FileName name;
        while (folderFinder.next(name))
            out.push_back(name.fullPath().substr(dir.path().string().size() + 1));
        return out;
    };
    EXPECT_EQ(kits(getFileType(kFileTypeDirectory), resolving), (std::vector<std::string>{"samples/kits/"}));
    EXPECT_EQ(kits(getFileType(kFileTypeUnknown), resolving | FileFinder::kDescend),
              (std::vector<std::string>{"samples/kits/"}));
    EXPECT_TRUE(kits(getFileType(kFileTypeWav), resolving).empty());
}

} // namespace
