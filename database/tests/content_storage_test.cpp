// The data and lock storages as python3's sqlite3 module reads them: a new
// storage, and the layouts of older versions brought up to date.

#include "db_test_support.h"

#include <filesystem>

namespace {

using dbtest::python;

// Adds nothing to StoreTest but a suite name; open(), db(), dir and path come from the base.
class ContentStorage : public dbtest::StoreTest {};

TEST_F(ContentStorage, NewStorageHasVersionViewsAndLockRowWhileOpen)
{
    open();
    ASSERT_TRUE(QV::DB::isDatabaseOpen());
    EXPECT_FALSE(db().isReadOnly());
    EXPECT_EQ(QV::DB::databaseWarningText(), "");
    // The lock row names the running executable, so the expected name is read from the process
    // itself and not written here as a fixed text.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    // Python reads the files while this process still has the storage open, because the lock row
    // exists only in that time. The lock is a second file, named by adding "Lock" to the data
    // path. A failed assertion ends the script before it prints "ok", so the comparison fails too.
    EXPECT_EQ(python(R"(
db = sqlite3.connect(sys.argv[1])
assert db.execute('SELECT _row, Value, Name, Debug FROM Version').fetchall() == [(0, 13, b'Zantrel', 'Zantrel')]
assert layout.structure(db) == layout.CURRENT, layout.structure(db)
expected = ['DeadAttributes', 'DeadItems', 'Items', 'Items_Attributes', 'Items_Properties', 'Attributes',
    'Attributes_UsedBy', 'ListValueMap', 'ListValueMap_UsedBy', 'PropertiesMap_B', 'PropertiesMap_B_UsedBy',
    'PropertyCategories', 'PropertyDateTimes', 'PropertyDateTimes_UsedBy', 'PropertyIntegers',
    'PropertyIntegers_UsedBy', 'PropertyKeys', 'PropertyKeys_UsedBy', 'PropertyStringLists',
    'PropertyStringLists_UsedBy', 'PropertyStringLists_Values', 'PropertyStrings_B', 'PropertyStrings_B_UsedBy',
    'Sets', 'Sets_Members', 'Version', '_Structure']
assert layout.tables(db) == sorted(expected), layout.tables(db)
assert db.execute('SELECT count(*) FROM Items').fetchone()[0] == 0
lock = sqlite3.connect(sys.argv[1] + 'Lock')
assert layout.structure(lock) == ['Lock[PID:I,Name:B,Debug:S]']
rows = lock.execute('SELECT PID, Name, Debug FROM Lock').fetchall()
assert rows == [(int(sys.argv[2]), sys.argv[3].encode(), sys.argv[3])], rows
print('ok'))",
                     {path, std::to_string(::getpid()), exe}),
              "ok\n");
    // Closing removes the row but leaves the Lock table in its file; the query below needs the
    // table to exist and counts 0 rows.
    QV::DB::closeSoundDatabase();
    EXPECT_FALSE(QV::DB::isDatabaseOpen());
    EXPECT_EQ(python("print(sqlite3.connect(sys.argv[1] + 'Lock').execute('SELECT count(*) FROM Lock').fetchone()[0])",
                     {path}),
              "0\n");
}

TEST_F(ContentStorage, OldStorageNameIsCopiedOnceAndKept)
{
    zt::writeFile(dir / "zantreldb", std::string("old bytes"));
    EXPECT_TRUE(QV::DB::copyOldDataStorage(dir.path().string()));
    // "old bytes" has 9 bytes and the text written next has 15, so a size that is still 9 after
    // the second call shows that the existing copy was not overwritten.
    EXPECT_EQ(zt::readFile(dir / "zantreldb2_56").size(), 9u);
    zt::writeFile(dir / "zantreldb", std::string("newer old bytes"));
    EXPECT_FALSE(QV::DB::copyOldDataStorage(dir.path().string()));
    EXPECT_EQ(zt::readFile(dir / "zantreldb2_56").size(), 9u);
    EXPECT_TRUE(std::filesystem::exists(dir / "zantreldb"));
}

// One old layout, given as two python texts that become function bodies: setup sees a parameter
// named sys, check sees an open connection named db.
struct UpgradeCase {
    // Also pasted into a single-quoted python string, so it must hold no single quote or
    // backslash.
    const char* name;
    // Must commit, since the connection is gone when the function returns and uncommitted rows
    // would be lost.
    const char* setup; // python: writes the old layout at sys.argv[1]
    const char* check; // python: asserts on the storage after open and close
};

// The first case must stay the version 11 one: the read-only copy is built from index 0 and
// expects Version 11 and "t2" for entry 0. In the version 7 case, entries 0 and 1 are text and
// entry 2 is an integer, so two ListValueMap rows arise: (key 0, text 0) used by items 0, 1 and 3,
// and (key 1, text 1) used by items 2 and 3. Several cases come in pairs around a condition:
// versions 9 and 10 differ in whether the hash maps go, and the two version 6 cases in whether the
// Lock description matches exactly.
const UpgradeCase kUpgradeCases[] = {
    {"version 11 keeps every entry and text row at its index",
     R"(db = layout.old(sys.argv[1], 11)
for i in range(3):
    layout.add(db, 'PropertyMap', i, Key=0, Type=1, Value=2 - i)
    layout.users(db, 'PropertyMap', i, [i, 5])
    layout.add(db, 'PropertyStrings', i, Value=b't%d' % i, UpperCase=b'T%d' % i, Debug='t%d' % i)
    layout.users(db, 'PropertyStrings', i, [3, i])
layout.add(db, 'PropertyKeys', 0, Key=b'Name', Category=0)
db.commit())",
     R"(assert db.execute('SELECT _row, Key, Type, Value FROM PropertiesMap_B ORDER BY _row').fetchall() == [(0, 0, 1, 2), (1, 0, 1, 1), (2, 0, 1, 0)]
assert db.execute('SELECT _row, Value, UpperCase FROM PropertyStrings_B ORDER BY _row').fetchall() == [(i, b't%d' % i, b'T%d' % i) for i in range(3)]
assert [sorted(layout.read_users(db, 'PropertiesMap_B', i)) for i in range(3)] == [[0, 5], [1, 5], [2, 5]]
assert [sorted(layout.read_users(db, 'PropertyStrings_B', i)) for i in range(3)] == [[0, 3], [1, 3], [2, 3]]
assert 'PropertyMap' not in layout.tables(db) and 'PropertyStrings' not in layout.tables(db)
assert 'PropertyMap_UsedBy' not in layout.tables(db)
assert sorted(layout.structure(db)) == sorted(layout.CURRENT))"},
    {"version 7 gains a ListValueMap row per text property",
     R"(db = layout.old(sys.argv[1], 7, [d for d in layout.OLD if d != layout.LVM])
layout.add(db, 'PropertyKeys', 0, Key=b'Name', Category=0)
layout.add(db, 'PropertyKeys', 1, Key=b'Vendor', Category=0)
layout.add(db, 'PropertyMap', 0, Key=0, Type=1, Value=0)
layout.add(db, 'PropertyMap', 1, Key=1, Type=1, Value=1)
layout.add(db, 'PropertyMap', 2, Key=0, Type=0, Value=0)
for item, props in enumerate([[0], [2, 0], [1], [0, 1]]):
    layout.add(db, 'Items', item, Identifier=-1)
    layout.nested(db, 'Items', 'Properties', item, props)
db.commit())",
     R"(rows = db.execute('SELECT _row, Key, Value FROM ListValueMap ORDER BY _row').fetchall()
assert rows == [(0, 0, 0), (1, 1, 1)], rows
assert layout.read_users(db, 'ListValueMap', 0) == [0, 1, 3]
assert layout.read_users(db, 'ListValueMap', 1) == [2, 3])"},
    {"version 8 empties the references of Invalid File, the row stays",
     R"(db = layout.old(sys.argv[1], 8)
layout.add(db, 'Attributes', 0, Value=b'Warm', UpperCase=b'WARM', Debug='Warm')
layout.add(db, 'Attributes', 1, Value=b'Invalid File', UpperCase=b'INVALID FILE', Debug='Invalid File')
for item in range(6):
    layout.add(db, 'Items', item, Identifier=-1)
layout.nested(db, 'Items', 'Attributes', 2, [1, 0])
layout.nested(db, 'Items', 'Attributes', 5, [1])
layout.nested(db, 'Items', 'Attributes', 3, [0])
layout.users(db, 'Attributes', 1, [2, 5])
layout.users(db, 'Attributes', 0, [2, 3])
db.commit())",
     R"(att = lambda i: [r[0] for r in db.execute('SELECT "Index" FROM Items_Attributes WHERE _row=? ORDER BY _pos', (i,))]
assert att(2) == [0] and att(5) == [] and att(3) == [0], (att(2), att(5))
assert layout.read_users(db, 'Attributes', 1) == []
assert sorted(layout.read_users(db, 'Attributes', 0)) == [2, 3]
assert layout.row(db, 'SELECT Value FROM Attributes WHERE _row=1') == (b'Invalid File',))"},
    {"version 8 without Invalid File is unchanged by that step",
     R"(db = layout.old(sys.argv[1], 8)
layout.add(db, 'Attributes', 0, Value=b'Warm', UpperCase=b'WARM', Debug='Warm')
layout.add(db, 'Items', 0, Identifier=-1)
layout.nested(db, 'Items', 'Attributes', 0, [0])
layout.users(db, 'Attributes', 0, [0])
db.commit())",
     R"(assert layout.read_users(db, 'Attributes', 0) == [0]
assert db.execute('SELECT count(*) FROM Items_Attributes').fetchone()[0] == 1)"},
    {"version 6 drops the in-file lock view",
     R"(db = layout.old(sys.argv[1], 6, layout.OLD + ['Lock[PID:I,Name:B,Debug:S]'])
layout.add(db, 'Lock', 0, PID=1, Name=b'x', Debug='x')
db.commit())",
     R"(assert 'Lock' not in layout.tables(db)
assert sorted(layout.structure(db)) == sorted(layout.CURRENT), layout.structure(db))"},
    {"version 6 keeps a lock view described otherwise",
     R"(db = layout.old(sys.argv[1], 6, layout.OLD + ['Lock[PID:I,Name:S]'])
db.commit())",
     R"(assert 'Lock' in layout.tables(db)
assert sorted(layout.structure(db)) == sorted(layout.CURRENT + ['Lock[PID:I,Name:S]']), layout.structure(db))"},
    {"version 9 drops the attribute and key hash maps",
     R"(db = layout.old(sys.argv[1], 9, layout.OLD + ['Attributes_H[_H:I,_R:I]', 'PropertyKeys_H[_H:I,_R:I]'])
db.commit())",
     R"(assert 'Attributes_H' not in layout.tables(db) and 'PropertyKeys_H' not in layout.tables(db)
assert sorted(layout.structure(db)) == sorted(layout.CURRENT), layout.structure(db))"},
    {"version 10 keeps the attribute and key hash maps",
     R"(db = layout.old(sys.argv[1], 10, layout.OLD + ['Attributes_H[_H:I,_R:I]', 'PropertyKeys_H[_H:I,_R:I]'])
db.commit())",
     R"(assert 'Attributes_H' in layout.tables(db)
assert sorted(layout.structure(db)) == sorted(layout.CURRENT + ['Attributes_H[_H:I,_R:I]', 'PropertyKeys_H[_H:I,_R:I]']))"},
    {"version 1 gets Category -1 on every key",
     R"(descs = [d if d != layout.KEYS else 'PropertyKeys[Key:B,UsedBy[Item:I]]' for d in layout.OLD]
db = layout.old(sys.argv[1], 1, descs)
layout.add(db, 'PropertyKeys', 0, Key=b'Name')
layout.add(db, 'PropertyKeys', 1, Key=b'URL')
db.commit())",
     R"(assert db.execute('SELECT Key, Category FROM PropertyKeys ORDER BY _row').fetchall() == [(b'Name', -1), (b'URL', -1)]
assert layout.row(db, 'SELECT Name, Debug FROM Version') == (b'Zantrel', 'Zantrel'))"},
    {"version 2 gets Name and Debug",
     R"(layout.old(sys.argv[1], 2, name=b'Old', debug='Old').commit())",
     R"(assert layout.row(db, 'SELECT Value, Name, Debug FROM Version') == (13, b'Zantrel', 'Zantrel'))"},
    {"version 5 named Other gets only Debug",
     R"(layout.old(sys.argv[1], 5, name=b'Other', debug='Old').commit())",
     R"(assert layout.row(db, 'SELECT Value, Name, Debug FROM Version') == (13, b'Other', 'Zantrel'))"},
    {"version 5 without a name gets the product name",
     R"(layout.old(sys.argv[1], 5, name=b'', debug='').commit())",
     R"(assert layout.row(db, 'SELECT Name, Debug FROM Version') == (b'Zantrel', 'Zantrel'))"},
};

// Each layout is written by python3 into a folder of its own, opened and
// closed (writable: upgraded and committed), and read back by python3; one
// more copy of the first is opened read-only and must stay as it was.
TEST_F(ContentStorage, OldLayoutsAreBroughtUpToDate)
{
    const std::size_t count = std::size(kUpgradeCases);
    // A python body as the body of a function.
    const auto indented = [](const std::string& body) {
        // Puts four spaces before the first line and after each newline, so "a\nb" becomes two
        // lines indented alike. The bodies must therefore start at column zero, and a text literal
        // spanning lines would gain the spaces as well.
        std::string out = "    ";
        for (const char ch : body)
            out += ch == '\n' ? std::string("\n    ") : std::string(1, ch);
        return out + "\n";
    };
    std::vector<std::string> paths;
    std::string setup = "import os\nsetups = []\n";
    std::string check = "results = []\n";
    // Runs to count inclusive: the extra folder is for the read-only copy. The storages share one
    // file name, so they need separate folders.
    for (std::size_t i = 0; i <= count; ++i) {
        const std::filesystem::path folder = dir / ("case" + std::to_string(i));
        std::filesystem::create_directories(folder);
        paths.push_back((folder / QV::DB::kDataStorageFileName).string());
    }
    for (std::size_t i = 0; i <= count; ++i) {
        // Index count has no case of its own and takes the first case's setup.
        const UpgradeCase& c = kUpgradeCases[i == count ? 0 : i];
        setup += "def setup_" + std::to_string(i) + "(sys):\n" + indented(c.setup);
        // Passes a small class with its own argv in place of the sys module, so that sys.argv[1]
        // in a setup means that case's path. The real argv starts with the script at 0, which puts
        // path i at argv[i + 1].
        setup += "setup_" + std::to_string(i) + "(type('S', (), {'argv': [None, sys.argv[" + std::to_string(i + 1)
            + "]]}))\n";
        // The extra copy gets no case check, because it must not have been upgraded; its own check
        // follows the loop.
        if (i == count)
            break;
        // The version test is appended here, so that a case's check text need not repeat that the
        // storage ended at 13.
        check += "def check_" + std::to_string(i) + "(db):\n"
            + indented(std::string(c.check) + "\nassert layout.row(db, 'SELECT Value FROM Version') == (13,)");
        // Catching AssertionError per case lets the later cases still run and puts the failing
        // case's name and message on its line. Other exceptions, such as a missing table in a
        // query, end the whole script.
        check += "try:\n    check_" + std::to_string(i) + "(sqlite3.connect(sys.argv[" + std::to_string(i + 1)
            + "]))\n    results.append('ok')\nexcept AssertionError as e:\n    results.append('" + c.name
            + ": ' + str(e))\n";
    }
    // The last path must still read 11, the version its setup wrote; a 13 here would mean that the
    // read-only open wrote its upgrade to the file.
    check += "v = sqlite3.connect(sys.argv[" + std::to_string(count + 1)
        + "]).execute('SELECT Value FROM Version').fetchone()[0]\nresults.append('ok' if v == 11 else 'read-only copy: %d' % v)\n"
          "print('\\n'.join(results))";
    // Writes all the layouts in one python run, which has to finish before the first open below.
    python(setup, paths);

    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kUpgradeCases[i].name);
        // The last argument selects read-only, as the open after this loop shows; with false the
        // upgrade reaches the file.
        QV::DB::openSoundDatabase("Zantrel", paths[i], false, false);
        EXPECT_FALSE(db().isReadOnly());
        // Has to come before the next open and before python reads the file, since the checks are
        // about what was left on disk.
        QV::DB::closeSoundDatabase();
        expected += "ok\n";
    }
    // Read-only: the upgraded layout is what this instance sees, and the
    // file is left as it was.
    const std::string before = dbtest::sha256(paths[count]);
    QV::DB::openSoundDatabase("Zantrel", paths[count], false, true);
    EXPECT_TRUE(db().isReadOnly());
    // The setup gave entry 0 the value 2 - 0 = 2, and text row 2 is "t2". Reading it proves that
    // the text is found through the new tables although the file still has the old ones.
    EXPECT_EQ(db().entryValue(0), QV::DB::PropertyValue("t2"));
    QV::DB::closeSoundDatabase();
    // Hashed after the close, so a write made while closing would be noticed as well.
    EXPECT_EQ(dbtest::sha256(paths[count]), before);
    expected += "ok\n";

    // The script prints one line per path in the order of paths, so expected holds count + 1 lines
    // of "ok".
    EXPECT_EQ(python(check, paths), expected);
}

} // namespace
