/*
 * Checks that settings are read correctly from the two SQLite hive files, user and machine, and
 * that the target folders follow from them. Hives are made in two ways: by a separate Python
 * script working from the schema alone, and by the settings store itself, so the reader is tested
 * against both. The hive files and the environment variables are shared by all the tests here, so
 * each test starts by removing the hives. The tests need XDG_CONFIG_HOME, XDG_DATA_HOME, HOME and
 * QV_MACHINE_DIR to be set.
 */
#include "sampleimport/support/registry_settings.h"

#include "file_test_helpers.h"

#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace morvex {
namespace {

namespace reg = platform::registry;
using Options = super_private_interface_to_sample_import_lib::CImportOptions;
using test::u16;

// Must name the same file as the Python script in buildHives, which puts the path together again
// from the same variable. An unset variable would pass a null pointer to the path constructor.
std::filesystem::path userHive()
{
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvane" / "registry-user.sqlite";
}
std::filesystem::path machineHive()
{
    return std::filesystem::path(std::getenv("QV_MACHINE_DIR")) / "registry-machine.sqlite";
}

// The store is closed first: on POSIX a removed file lives on for whoever has it open, so an open
// store could go on reading the old hive. Removing a file that does not exist is no error.
void removeHives()
{
    reg::closeStore();
    std::filesystem::remove(userHive());
    std::filesystem::remove(machineHive());
}

// Builds both hive files with python's sqlite3 on the schema the settings
// store documents. Each row: hive ("user" or "machine"), key path, value
// name, kind ("sz", "dword" or "blob") and value.
void buildHives(const std::vector<std::array<std::string, 5>>& rows)
{
    // The script creates its tables without testing for them, so a hive left from an earlier call
    // would make it fail.
    removeHives();
    zt::TempDir dir;
    // One row a line, with tabs between the fields, so no field may hold a tab or a line break.
    std::string table;
    for (const auto& row : rows)
        table += row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] + "\t" + row[4] + "\n";
    zt::writeFile(dir / "rows.txt", table);
    // The script walks down each key path from parent 0, finding keys by their ASCII-lowercased
    // name and adding those that are missing. A "sz" value is stored as UTF-16LE with a closing
    // zero and type 1, a "dword" as four little-endian bytes with type 4. A "blob" is stored as
    // raw bytes but also with type 1, which allows texts that are badly formed. A hive without
    // rows gets no file.
    zt::writeFile(dir / "hive.py",
                  "import os, sqlite3, struct, sys\n"
                  "files = {'user': os.path.join(os.environ['XDG_CONFIG_HOME'], 'Quorvane', 'registry-user.sqlite'),\n"
                  "         'machine': os.path.join(os.environ['QV_MACHINE_DIR'], 'registry-machine.sqlite')}\n"
                  "dbs = {}\n"
                  "def db(hive):\n"
                  "    if hive not in dbs:\n"
                  "        os.makedirs(os.path.dirname(files[hive]), exist_ok=True)\n"
                  "        d = sqlite3.connect(files[hive])\n"
                  "        d.execute('CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, '\n"
                  "                  'name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold))')\n"
                  "        d.execute('CREATE TABLE entries(key INTEGER NOT NULL, name TEXT NOT NULL, '\n"
                  "                  'fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, '\n"
                  "                  'PRIMARY KEY(key, fold))')\n"
                  "        dbs[hive] = d\n"
                  "    return dbs[hive]\n"
                  "fold = lambda s: ''.join(c.lower() if c.isascii() else c for c in s)\n"
                  "for line in open(sys.argv[1], encoding='utf-8'):\n"
                  "    hive, path, name, kind, value = line.rstrip('\\n').split('\\t')\n"
                  "    d = db(hive)\n"
                  "    parent = 0\n"
                  "    for part in path.split('\\\\'):\n"
                  "        row = d.execute('SELECT id FROM keys WHERE parent=? AND fold=?', (parent, fold(part))).fetchone()\n"
                  "        parent = row[0] if row else d.execute('INSERT INTO keys(parent, name, fold) VALUES(?,?,?)',\n"
                  "                                              (parent, part, fold(part))).lastrowid\n"
                  "    if kind == 'sz':\n"
                  "        data, kind_code = (value + '\\0').encode('utf-16-le'), 1\n"
                  "    elif kind == 'dword':\n"
                  "        data, kind_code = struct.pack('<I', int(value)), 4\n"
                  "    else:\n"
                  "        data, kind_code = bytes.fromhex(value), 1\n"
                  "    d.execute('INSERT INTO entries VALUES(?,?,?,?,?)', (parent, name, fold(name), kind_code, data))\n"
                  "for d in dbs.values():\n"
                  "    d.commit()\n");
    // A failed ASSERT leaves this helper only; the calling test goes on and its later checks then
    // fail as well.
    ASSERT_EQ(zt::runCommand("python3 '" + (dir / "hive.py").string() + "' '" + (dir / "rows.txt").string() + "'")
                  .exitCode,
              0);
}

TEST(RegistrySettings, ReadsHivesOfTheDocumentedSchema)
{
    removeHives();
    EXPECT_EQ(GetRegistryInt(kConverterApplicationB, kConverterSection, u"AkaiConsiderPan", 1, kRegistryText), 1)
        << "no hive file: the default";
    // Without an InstallDir value, the program folder falls back to the Windows folder.
    EXPECT_EQ(GetTargetProgramFolder(), GetWindowsFolder());

    zt::TempDir install;
    // Spelling B is one key between Software and Setup, with a space before the last word.
    // Spelling A splits it into two levels, and C has no space there, so the three lead to
    // different keys. The case used here differs from the constants on purpose.
    const std::string b = "Software\\varnell systems, inc. halvenor\\SETUP";
    // The two longer blobs are cut into 16-bit units: "Odd" is 0041 0042 and a stray byte, "Zero"
    // is 0041 0000 0042 and a stray byte.
    buildHives({
        { "user", b, "AkaiConsiderPan", "sz", "0" },
        { "user", b, "AkaiCombine", "sz", "abc" },
        { "user", b, "StereoConflictOption", "sz", "" },
        { "user", b, "FadeIns", "blob", "" },
        { "user", b, "WriteShortCutsAliases", "dword", "0" },
        { "user", b, "Odd", "blob", "4100420043" },
        { "user", b, "Zero", "blob", "41000000420000" },
        { "user", "Software\\Varnell Systems, Inc.\\Halvenor\\Setup", "CombineStereo", "sz", "0" },
        { "user", "Software\\Quorvane\\Zantrel2", "searchDBFolderCustom_0000", "sz", "/samples/\u00E9" },
        { "machine", "SOFTWARE\\quorvane\\ZANTREL2", "installdir", "sz", install.path().string() },
    });

    EXPECT_EQ(GetRegistryString(kTargetApplication, kTargetSection, kInstallDirValue, u"none", kRegistryText,
                                kHiveLocalMachine),
              u16(install.path()))
        << "found under keys and a value of other case";
    EXPECT_EQ(GetTargetProgramFolder(), u16(install.path()));
    // The same key exists in the user hive but lacks this value, and the reader does not go on to
    // the machine hive.
    EXPECT_EQ(GetRegistryString(kTargetApplication, kTargetSection, kInstallDirValue, u"none", kRegistryText,
                                kHiveCurrentUser),
              u"none");
    EXPECT_EQ(GetRegistryString(kTargetApplication, kTargetSection, kInstallDirValue, u"none", kRegistryText, 0),
              u"none") << "hive 0 reads nothing";
    // Type 4 is a DWORD; asking for it gives the default although the value exists as text.
    EXPECT_EQ(GetRegistryString(kTargetApplication, kTargetSection, kInstallDirValue, u"none", 4, kHiveLocalMachine),
              u"none") << "only texts may be expected";

    struct Case {
        const char16_t* application;
        const char16_t* name;
        int32_t defaultValue;
        int32_t expected;
        const char* why;
    };
    // The default is for values that are missing or of another type. A text that is present wins
    // even when empty: StereoConflictOption gives 0, not its default 2.
    for (const Case& c : {
             Case { kConverterApplicationB, u"AkaiConsiderPan", 1, 0, "\"0\"" },
             Case { kConverterApplicationB, u"AkaiCombine", 0, 0, "\"abc\" is no number" },
             Case { kConverterApplicationB, u"ForceEXSUnique", 1, 1, "missing" },
             Case { kConverterApplicationB, u"WriteShortCutsAliases", 1, 1, "a DWORD is no text" },
             Case { kConverterApplicationB, u"StereoConflictOption", 2, 0, "an empty text" },
             Case { kConverterApplicationA, u"CombineStereo", 1, 0, "spelling A is two levels" },
             Case { kConverterApplicationB, u"CombineStereo", 1, 1, "not seen through B" },
             Case { kConverterApplicationC, u"CombineStereo", 1, 1, "nor through C" },
         }) {
        EXPECT_EQ(GetRegistryInt(c.application, kConverterSection, c.name, c.defaultValue, kRegistryText), c.expected)
            << c.why;
    }
    EXPECT_EQ(GetRegistryString(kConverterApplicationB, kConverterSection, u"StereoConflictOption", u"d", 1), u"");
    EXPECT_EQ(GetRegistryString(kConverterApplicationB, kConverterSection, u"FadeIns", u"d", 1), u"")
        << "a value of size 0";
    EXPECT_EQ(GetRegistryString(kConverterApplicationB, kConverterSection, u"Odd", u"d", 1), u"AB")
        << "an odd last byte is no unit";
    EXPECT_EQ(GetRegistryString(kConverterApplicationB, kConverterSection, u"Zero", u"d", 1), u"A")
        << "a text ends at its first zero unit";
    // The application and section carry a tab, a line break and a space at their ends, and the
    // value name is in capitals; the value is still found.
    EXPECT_EQ(ReadRegistryString(u"\tQuorvane\n", u" Zantrel2", u"SEARCHDBFOLDERCUSTOM_0000", u"", 1),
              u"/samples/\u00E9")
        << "key parts trimmed of control characters";
}

TEST(RegistrySettings, ReadsWhatTheSettingsStoreWrote)
{
    removeHives();
    // Set for the machine keys created below; nullopt at the end of the test takes the setting
    // back, so that it does not reach other tests.
    reg::setMachineWriteRights(true);
    reg::Key key;
    // This is spelling C, one key without a space, so the value is read through
    // kConverterApplicationC.
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Software\\Varnell Systems, Inc.Halvenor\\Setup",
                               key),
              reg::Status::ok);
    ASSERT_EQ(key.setValue("FadeInValue", reg::ValueType::sz, reg::valueDataFromText(u"12")), reg::Status::ok);
    EXPECT_EQ(GetRegistryInt(kConverterApplicationC, kConverterSection, u"FadeInValue", 0, kRegistryText), 12);

    // This must come before the 64-bit key is made: while the value exists in the 32-bit view
    // alone, the default shows that the reader does not look there.
    ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits32, "Software\\Quorvane\\Zantrel2", key),
              reg::Status::ok);
    ASSERT_EQ(key.setValue("InstallDir", reg::ValueType::sz, reg::valueDataFromText(u"/32-bit")), reg::Status::ok);
    EXPECT_EQ(GetRegistryString(kTargetApplication, kTargetSection, kInstallDirValue, u"none", 1, kHiveLocalMachine),
              u"none")
        << "the reader sees the 64-bit view only";

    zt::TempDir install;
    // From here on the key stands for the 64-bit view, and the loop below overwrites its
    // InstallDir for each case.
    ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64, "Software\\Quorvane\\Zantrel2", key),
              reg::Status::ok);
    struct Case {
        std::u16string installDir;
        std::u16string temporary;
    };
    const std::u16string windows = GetWindowsFolder() + u"/Morvex Temp/";
    // An installation folder is used only if it exists; a missing folder and an empty text both
    // lead to the Windows folder.
    for (const Case& c : {
             Case { u16(install.path()), u16(install.path()) + u"/Morvex Temp/" },
             Case { u16(install.path() / "missing"), windows },
             Case { u"", windows },
         }) {
        ASSERT_EQ(key.setValue("InstallDir", reg::ValueType::sz, reg::valueDataFromText(c.installDir)),
                  reg::Status::ok);
        // Without a folder in the options, the registry value decides.
        const Options options {};
        EXPECT_EQ(GetTargetInstallDir(options), c.temporary) << test::utf8(c.installDir);
        // Asking for the folder also creates it. The third case expects the same folder as the
        // second and so finds it already there.
        EXPECT_TRUE(std::filesystem::is_directory(test::utf8(c.temporary))) << "created";
    }
    reg::setMachineWriteRights(std::nullopt);
    removeHives();
}

TEST(RegistrySettings, OptionsFolderAndWindowsFolder)
{
    removeHives();
    zt::TempDir dir;
    // None of these three levels exists yet, so the call has to create the parents too. The
    // options hold a bare pointer into this string, which must therefore outlive them.
    std::u16string folder = u16(dir / "chosen" / "by" / "program");
    Options options {};
    options.installFolder = folder.data();
    EXPECT_EQ(GetTargetInstallDir(options), folder + u"/Morvex Temp/") << "used without a check";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "chosen" / "by" / "program" / "Morvex Temp"));

    const Options none {};
    // The hives were removed above, so nothing names an installation and the data folder is the
    // last resort.
    EXPECT_EQ(GetTargetInstallDir(none), u16(std::getenv("XDG_DATA_HOME")) + u"/Morvex Temp/")
        << "no value, and no default folder on disk";

    // A copy is needed, because the pointer from getenv may no longer be valid once the variable
    // is unset.
    const std::string saved = std::getenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_HOME");
    // With the variable unset, the usual XDG default under the home folder applies. An EXPECT lets
    // the test go on after a failure, so the variable is put back either way.
    EXPECT_EQ(GetWindowsFolder(), u16(std::string(std::getenv("HOME")) + "/.local/share"));
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    EXPECT_EQ(GetWindowsFolder(), u16(saved));
}

} // namespace
} // namespace morvex
