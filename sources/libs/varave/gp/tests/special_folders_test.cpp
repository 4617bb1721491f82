#include "varave/gp/special_folders.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace QV::GP;

namespace {

using zt::ScopedEnv;

} // namespace

TEST(SpecialFolders, MapToTheXdgFoldersOfTheTestHome)
{
    zt::TempDir dir;
    const std::string h = dir.path().string();
    ScopedEnv home("HOME", h.c_str());
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv music("XDG_MUSIC_DIR", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (h + "/cfg").c_str());
    std::filesystem::create_directory(dir.path() / "cfg");
    zt::writeFile(dir.path() / "cfg/user-dirs.dirs", std::string("# written by xdg-user-dirs-update\n"
                                                                 "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"));

    FileName out;
    ASSERT_TRUE(getLocalAppDataFolder(out, true, "Logs"));
    EXPECT_EQ(out.fullPath(), h + "/.local/share/Quorvane/Logs/");
    EXPECT_EQ(out.kind(), FileName::kFolder);
    ASSERT_TRUE(getDocumentsFolder(out, true, ""));
    EXPECT_EQ(out.fullPath(), h + "/Documents/Quorvane/");
    ASSERT_TRUE(getMusicFolder(out));
    EXPECT_EQ(out.fullPath(), h + "/Tunes/");
    ASSERT_TRUE(getUserProfileFolder(out));
    EXPECT_EQ(out.fullPath(), h + "/");
    {
        ScopedEnv d("XDG_DATA_HOME", (h + "/data").c_str());
        ASSERT_TRUE(getLocalAppDataFolder(out, false, ""));
        EXPECT_EQ(out.fullPath(), h + "/data/");
    }
    EXPECT_FALSE(getShellFolder(0x7777, out));
    EXPECT_EQ(out.fullPath(), h + "/data/"); // unchanged on failure
}

TEST(SpecialFolders, CommonProgramFiles)
{
    FileName out;
    out.setPath("/keep/me.txt");
    {
        ScopedEnv unset("CommonProgramFiles(x86)", nullptr);
        EXPECT_FALSE(getCommonProgramFilesX86Folder(out, true));
        EXPECT_EQ(out.fullPath(), "/keep/me.txt");
    }
    {
        ScopedEnv set("CommonProgramFiles(x86)", "/opt/common");
        ASSERT_TRUE(getCommonProgramFilesX86Folder(out, true));
        EXPECT_EQ(out.fullPath(), "/opt/common/Quorvane/");
    }
    // The data folder of the install prefix: the folder above the test
    // program's own folder, then "share".
    ASSERT_TRUE(getCommonProgramFilesFolder(out, false));
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(out.fullPath(), exe.parent_path().parent_path().string() + "/share/");
}

TEST(SpecialFolders, TempFolderResolvesLinks)
{
    zt::TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    ScopedEnv tmp("TMPDIR", (dir.path() / "link").c_str());
    FileName out;
    ASSERT_TRUE(getTempFolder(out));
    EXPECT_EQ(out.fullPath(), std::filesystem::canonical(dir.path() / "real").string() + "/");
}
