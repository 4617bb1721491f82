#include "services/operations/installer_steps.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace QV::Pelvar {
namespace {

namespace fs = std::filesystem;

// Writes a zip with python3's zipfile: each entry is "name=text", or
// "link:name" for a symbolic link entry, or "many:N" for N small files.
void writeZip(const fs::path& zip, const std::vector<std::string>& entries) {
    zt::TempDir dir;
    zt::writeFile(dir / "zip.py",
                  std::string("import sys,zipfile,stat\n"
                              "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                              "for e in sys.argv[2:]:\n"
                              "  if e.startswith('link:'):\n"
                              "    i=zipfile.ZipInfo(e[5:]); i.create_system=3\n"
                              "    i.external_attr=(stat.S_IFLNK|0o777)<<16; z.writestr(i,'/etc/passwd')\n"
                              "  elif e.startswith('many:'):\n"
                              "    for n in range(int(e[5:])): z.writestr('f%d'%n,'')\n"
                              "  else:\n"
                              "    n,t=e.split('=',1); z.writestr(zipfile.ZipInfo(n),t)\n"
                              "z.close()\n"));
    std::string command = "python3 '" + (dir / "zip.py").string() + "' '" + zip.string() + "'";
    for (const std::string& entry : entries)
        command += " '" + entry + "'";
    ASSERT_EQ(zt::runCommand(command).exitCode, 0) << command;
}

TEST(InstallerFolder, NamedAfterTheArchiveAndNumberedWhenTaken) {
    zt::TempDir temp;
    fs::path folder;
    const char* expected[] = {"Product_1.0", "Product_1.0_1", "Product_1.0_2"};
    for (const char* name : expected) {
        ASSERT_EQ(createInstallerFolder(temp.path(), "Product_1.0.zip", folder), 0u);
        EXPECT_EQ(folder, temp / name);
        EXPECT_TRUE(fs::is_directory(folder));
    }

    // Only the last component of the name counts, sanitised.
    const std::pair<std::string, std::string> names[] = {
        {"../../outside/Product.zip", "Product"},
        {"C:\\temp\\..\\Setup.zip", "Setup"},
        {"..", "installer"},
        {"a:b?c*.zip", "a_b_c_"},
        {"", "installer"},
    };
    for (const auto& [archive, want] : names)
        EXPECT_EQ(installerFolderName(archive), want) << archive;

    // A root that cannot be created gives 11.
    zt::writeFile(temp / "file", std::string("x"));
    EXPECT_EQ(createInstallerFolder(temp / "file" / "below", "P.zip", folder), 11u);
}

TEST(InstallerArchive, ExtractsAPlainArchive) {
    zt::TempDir temp;
    writeZip(temp / "p.zip", {"setup.exe=#!/bin/sh", "data/readme.txt=hello"});
    ASSERT_TRUE(fs::create_directory(temp / "out"));
    EXPECT_TRUE(extractInstallerArchive(temp / "p.zip", temp / "out"));
    EXPECT_EQ(zt::readFile(temp / "out" / "data" / "readme.txt"), std::vector<std::uint8_t>({'h', 'e', 'l', 'l', 'o'}));

    // Missing archive, missing folder, a non-ASCII folder.
    EXPECT_FALSE(extractInstallerArchive(temp / "none.zip", temp / "out"));
    EXPECT_FALSE(extractInstallerArchive(temp / "p.zip", temp / "missing"));
    ASSERT_TRUE(fs::create_directory(temp / "d\xc3\xa9j\xc3\xa0"));
    EXPECT_FALSE(extractInstallerArchive(temp / "p.zip", temp / "d\xc3\xa9j\xc3\xa0"));
}

TEST(InstallerArchive, RefusesEntriesThatCouldLeaveTheFolderBeforeWritingAnything) {
    zt::TempDir temp;
    const std::vector<std::string> hostile[] = {
        {"../x=escape"}, {"/tmp/x=absolute"}, {"a\\..\\..\\x=backslashes"}, {"C:/x=drive"},
        {"link:evil"},   {"many:100001"},
    };
    int n = 0;
    for (const auto& entries : hostile) {
        const fs::path zip = temp / ("h" + std::to_string(n) + ".zip");
        const fs::path out = temp / ("out" + std::to_string(n++));
        std::vector<std::string> withGood = entries;
        withGood.insert(withGood.begin(), "good.txt=fine");
        writeZip(zip, withGood);
        ASSERT_TRUE(fs::create_directory(out));
        EXPECT_FALSE(extractInstallerArchive(zip, out)) << entries.front();
        EXPECT_TRUE(fs::is_empty(out)) << entries.front();
    }
    EXPECT_FALSE(fs::exists(temp / "x"));
}

TEST(InstallerExecutable, FirstRegularFileInByteOrder) {
    zt::TempDir temp;
    fs::path found;
    EXPECT_EQ(findInstallerExecutable(temp / "missing", found), 1u);
    EXPECT_EQ(findInstallerExecutable(temp.path(), found), 1u);
    fs::create_directory(temp / "a.exe"); // a folder is never the installer
    zt::writeFile(temp / "notes.txt", std::string("x"));
    zt::writeFile(temp / "setup.exe", std::string("x"));
    zt::writeFile(temp / "Setup.exe.bak", std::string("x"));
    ASSERT_EQ(findInstallerExecutable(temp.path(), found), 0u);
    EXPECT_EQ(found, temp / "Setup.exe.bak");
    fs::remove(temp / "Setup.exe.bak");
    ASSERT_EQ(findInstallerExecutable(temp.path(), found), 0u);
    EXPECT_EQ(found, temp / "setup.exe");
}

TEST(InstallerExitCode, MapsToTheInstallationResult) {
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {1, 1},    {201, 1},  {204, 1},  {211, 1},  {213, 1},  {215, 1},  {217, 1},  {205, 13}, {212, 13},
        {216, 13}, {206, 14}, {207, 14}, {210, 14}, {218, 14}, {208, 12}, {220, 4},  {222, 4},  {209, 0},
        {219, 0},  {200, 0},  {223, 0},  {2, 0},
    };
    int verified = 0;
    auto verify = [&] {
        ++verified;
        return 7u;
    };
    for (auto [exit, result] : table)
        EXPECT_EQ(mapInstallerExitCode(exit, verify), result) << exit;
    EXPECT_EQ(verified, 0);
    EXPECT_EQ(mapInstallerExitCode(0, verify), 7u);
    EXPECT_EQ(verified, 1);
}

} // namespace
} // namespace QV::Pelvar
