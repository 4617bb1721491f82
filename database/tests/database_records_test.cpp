// The record operations of the store: items, attributes, properties, keys,
// sets and sound-info records, and the reference lists they keep.

#include "db_test_support.h"

#include "database/content_tables.h"
#include "sound/sound_info.h"
#include "varave/gp/file_name.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <random>
#include <set>

namespace {

using QV::DB::PropertyValue;
using QV::DB::TextList;
namespace T = QV::DB::T;

// Opens a new storage for each test and adds helpers that read the tables beneath the public
// interface. The helpers are public because the case functions in EdgeCases reach them through a
// DatabaseRecords reference, which protected access would not allow.
class DatabaseRecords : public dbtest::StoreTest {
public:
    void SetUp() override
    {
        // The base must be set up before open(), and the keys can be asked for only once a storage
        // is open.
        StoreTest::SetUp();
        open();
        url = db().keyForPath("URL");
        name = db().keyForPath("Name");
        vendor = db().keyForPath("Vendor");
    }
    // A reference list as stored, through the store's own tables.
    std::vector<int32_t> users(const char* table, int32_t row)
    {
        // The lock is held until the list has been read out; the caller gets a vector of its own
        // and needs no lock for it.
        QV::GP::ScopedCriticalSection hold(QV::DB::databaseLock());
        return QV::DB::currentSoundDatabase()->tables().users(table, row);
    }
    // Rows of removed items, in the order in which they will be reused.
    std::vector<int32_t> deadItems()
    {
        QV::GP::ScopedCriticalSection hold(QV::DB::databaseLock());
        return QV::DB::currentSoundDatabase()->tables().deadList(T::DeadItems);
    }
    // An entry's value is a row number in the table for its kind, so the result is a text row only
    // if the entry holds text.
    int32_t stringRow(int32_t entry)
    {
        QV::GP::ScopedCriticalSection hold(QV::DB::databaseLock());
        return QV::DB::currentSoundDatabase()->tables().entry(entry).value;
    }
    // The ListValueMap row for a pair of key and text row. One text under two keys therefore has
    // two such rows.
    int32_t listValue(int32_t key, int32_t row)
    {
        QV::GP::ScopedCriticalSection hold(QV::DB::databaseLock());
        return QV::DB::currentSoundDatabase()->tables().findListValue(key, row);
    }
    // Finds the item for a path or creates it, so calling it twice with the same path gives the
    // same number.
    int32_t item(const std::string& path) { return db().itemForFile(QV::GP::FileName(path), nullptr); }

    int32_t url = -1, name = -1, vendor = -1;
};

// The cases share one storage and run in order, so a case sees the rows that earlier ones left.
// The first needs "Warm" to be attribute row 0, and the case about removed items needs an empty
// dead list at its start. A new case that adds attributes or removes items should go after the
// ones that depend on this.
TEST_F(DatabaseRecords, EdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(DatabaseRecords&)> run;
    };
    const Case cases[] = {
        {"the same attribute twice is held once",
         [](DatabaseRecords& t) {
             const int32_t i = t.item("/a/one.zqi");
             t.db().addItemAttribute(i, "Warm");
             // The second call must add neither a second attribute to the item nor a second use to
             // the attribute's list.
             t.db().addItemAttribute(i, "Warm");
             EXPECT_EQ(t.db().itemAttributes(i), std::vector<std::string>{"Warm"});
             EXPECT_EQ(t.users(T::Attributes, 0), std::vector<int32_t>{i});
             EXPECT_TRUE(t.db().itemHasAttribute(i, "Warm"));
             EXPECT_FALSE(t.db().itemHasAttribute(i, "WARM"));
             // The attribute row itself stays after this; only its list of users becomes empty,
             // which is why row 0 can still be asked about.
             t.db().removeItemAttribute(i, "Warm");
             EXPECT_TRUE(t.db().itemAttributes(i).empty());
             EXPECT_TRUE(t.users(T::Attributes, 0).empty());
         }},
        {"a new value replaces the old in place and releases it",
         [](DatabaseRecords& t) {
             const int32_t i = t.item("/a/two.zqi");
             t.db().setItemValue(i, t.name, "Lead");
             t.db().setItemValue(i, t.vendor, "Acme");
             // Fetched before the replacement, because afterwards no entry of the item leads to
             // the old value.
             const int32_t lead = t.db().itemEntryForKey(i, t.name);
             t.db().setItemValue(i, t.name, "Bass");
             const std::vector<int32_t> entries = t.db().itemEntries(i);
             // The three entries are the location, which the item got when it was created, then
             // Name and Vendor. "Bass" must appear at index 1, where "Lead" was, and not at the
             // end.
             ASSERT_EQ(entries.size(), 3u);
             EXPECT_EQ(t.db().entryValue(entries[1]), PropertyValue("Bass"));
             EXPECT_EQ(t.db().entryValue(entries[2]), PropertyValue("Acme"));
             // The old value is recorded in three lists: that of the entry, of its text, and of
             // the pair of key and text. The rows outlive their last use, so the old entry can
             // still be followed to the other two.
             EXPECT_TRUE(t.users(T::Entries, lead).empty());
             EXPECT_TRUE(t.users(T::Strings, t.stringRow(lead)).empty());
             EXPECT_TRUE(t.users(T::ListValues, t.listValue(t.name, t.stringRow(lead))).empty());
             // Setting the entry already held changes nothing.
             t.db().setItemEntry(i, entries[1]);
             EXPECT_EQ(t.db().itemEntries(i), entries);
             EXPECT_EQ(t.users(T::Entries, entries[1]), std::vector<int32_t>{i});
         }},
        {"one text under two keys is used twice, each pair once",
         [](DatabaseRecords& t) {
             const int32_t i = t.item("/a/three.zqi");
             t.db().setItemValue(i, t.name, "Same");
             t.db().setItemValue(i, t.vendor, "Same");
             const int32_t row = t.stringRow(t.db().itemEntryForKey(i, t.name));
             EXPECT_EQ(row, t.stringRow(t.db().itemEntryForKey(i, t.vendor)));
             // The text's list has one element per use, so the item stands in it twice, once for
             // Name and once for Vendor. The pair lists below hold it once each, since they are
             // kept per key.
             EXPECT_EQ(t.users(T::Strings, row), (std::vector<int32_t>{i, i}));
             EXPECT_EQ(t.users(T::ListValues, t.listValue(t.name, row)), std::vector<int32_t>{i});
             EXPECT_EQ(t.users(T::ListValues, t.listValue(t.vendor, row)), std::vector<int32_t>{i});
         }},
        {"Windows-form paths differing in case are one item, POSIX paths two",
         [](DatabaseRecords& t) {
             // With a drive letter, letter case is ignored in both folder and file name; with a
             // leading slash it makes a different item.
             EXPECT_EQ(t.item("C:\\Sounds\\Piano.zqi"), t.item("c:\\SOUNDS\\PIANO.ZQI"));
             EXPECT_NE(t.item("/a/Piano.zqi"), t.item("/a/PIANO.zqi"));
             EXPECT_EQ(t.item("/a/Piano.zqi"), t.item("/a/Piano.zqi"));
         }},
        {"a removed item's row is reused oldest first",
         [](DatabaseRecords& t) {
             int32_t a = t.item("/d/a.zqi");
             int32_t b = t.item("/d/b.zqi");
             // Copies are needed because removeItem sets the variable passed to it to -1.
             const int32_t firstDead = a, secondDead = b;
             t.db().addItemAttribute(a, "Gone");
             t.db().removeItem(a);
             t.db().removeItem(b);
             EXPECT_EQ(a, -1);
             EXPECT_EQ(t.deadItems(), (std::vector<int32_t>{firstDead, secondDead}));
             EXPECT_FALSE(t.db().liveItems().contains(firstDead));
             // An identifier of -1 marks a dead row; for a live item it is the location entry.
             EXPECT_EQ(t.db().itemIdentifier(firstDead), -1);
             // Two rows are dead and the one removed first is taken, which leaves only the second
             // in the list.
             EXPECT_EQ(t.item("/d/c.zqi"), firstDead);
             EXPECT_EQ(t.deadItems(), std::vector<int32_t>{secondDead});
             // The row had the attribute "Gone" in its earlier life, and the new item must not
             // inherit it.
             EXPECT_TRUE(t.db().itemAttributes(firstDead).empty());
         }},
        {"a key path creates its categories once",
         [](DatabaseRecords& t) {
             const int32_t key = t.db().keyForPath("A:B:Title");
             EXPECT_EQ(t.db().keyName(key), "Title");
             // Adding a category that exists returns its number, so these two calls find what the
             // key path above created.
             const int32_t a = t.db().addCategory(*QV::DB::topCategoryParent(), "A");
             const int32_t b = t.db().addCategory(a, "B");
             // A doubled ":" adds no level, and the form starting with "." is split at ".", so all
             // three spellings name one key.
             EXPECT_EQ(t.db().keyForPath("A::B:Title"), key);
             EXPECT_EQ(t.db().keyForPath(".A.B.Title"), key);
             EXPECT_EQ(t.db().addCategory(-1, "A"), a);
             EXPECT_EQ(t.db().addCategory(a, "B"), b);
             // A category is identified by its parent and name together. The number b + 1 holds
             // because no category was created since B.
             EXPECT_EQ(t.db().addCategory(-1, "B"), b + 1) << "B under the top is another category";
         }},
        {"an empty list is a list row with no members",
         [](DatabaseRecords& t) {
             const int32_t components = t.db().keyForPath("Components");
             const int32_t e = t.db().valueEntry(components, PropertyValue(TextList()));
             EXPECT_EQ(t.db().entryValue(e), PropertyValue(TextList()));
             // An empty list has to be found again like any other value, or repeated calls would
             // add rows without end.
             EXPECT_EQ(t.db().valueEntry(components, PropertyValue(TextList())), e);
             const int32_t two = t.db().valueEntry(components, PropertyValue(TextList{"X", "Y"}));
             EXPECT_EQ(t.db().entryValue(two), PropertyValue(TextList{"X", "Y"}));
             // Lists are compared in order: {"Y", "X"} has the same members as {"X", "Y"} but is
             // another value.
             EXPECT_NE(t.db().valueEntry(components, PropertyValue(TextList{"Y", "X"})), two);
         }},
        {"replacing the location entry moves the identifier",
         [](DatabaseRecords& t) {
             const int32_t i = t.item("/m/old.zqi");
             // The entry exists here without an item using it; setItemEntry then replaces the
             // item's location, as both entries have the same key.
             const int32_t moved = t.db().valueEntry(t.url, PropertyValue("/m/new.zqi"));
             t.db().setItemEntry(i, moved);
             EXPECT_EQ(t.db().itemIdentifier(i), moved);
             // The lookup goes by the identifier, so a stale one would make this call create a
             // second item.
             EXPECT_EQ(t.item("/m/new.zqi"), i);
         }},
        {"text entries match case-free, value entries exactly",
         [](DatabaseRecords& t) {
             const int32_t e = t.db().valueEntry(t.name, PropertyValue("Grand Piano"));
             // Asked before the differently cased text is stored below, so "Grand Piano" is the
             // only entry that can match.
             EXPECT_EQ(t.db().textEntry(t.name, "GRAND piano"), e);
             EXPECT_NE(t.db().valueEntry(t.name, PropertyValue("GRAND piano")), e);
             // A search with findValueEntry reports -1 for an unknown value, where valueEntry
             // would create it.
             EXPECT_EQ(t.db().findValueEntry(t.name, PropertyValue("never stored")), -1);
             EXPECT_EQ(t.db().findValueEntry(t.name, PropertyValue("Grand Piano")), e);
             EXPECT_EQ(t.db().entryKey(e), t.name);
         }},
        {"values of every kind read back",
         [](DatabaseRecords& t) {
             const int32_t key = t.db().addKey("Size");
             for (const PropertyValue& v :
                  {PropertyValue(-7), PropertyValue("text"), PropertyValue(TextList{"a", "b"}),
                   PropertyValue(boost::posix_time::ptime(boost::gregorian::date(2020, 2, 29)))})
                 EXPECT_EQ(t.db().entryValue(t.db().valueEntry(key, v)), v);
             // An empty value is stored as the integer 0 and reads back as that. Only a handle
             // that names no entry, such as -1, reads back as empty.
             EXPECT_EQ(t.db().entryValue(t.db().valueEntry(key, PropertyValue())), PropertyValue(0));
             EXPECT_EQ(t.db().entryValue(-1), PropertyValue());
         }},
        {"handles outside their tables are none",
         [](DatabaseRecords& t) {
             const int32_t i = t.item("/s/x.zqi");
             const std::vector<int32_t> entries = t.db().itemEntries(i);
             t.db().setItemEntry(i, 999999);
             // Tries a valid entry on an item number outside the table; the call before has a
             // valid item and an entry outside its table. Both must leave the real item as it was.
             t.db().setItemEntry(999999, entries[0]);
             t.db().addItemAttribute(999999, "Nowhere");
             EXPECT_EQ(t.db().itemEntries(i), entries);
             EXPECT_TRUE(t.db().itemEntries(999999).empty());
             EXPECT_EQ(t.db().entryValue(999999), PropertyValue());
             EXPECT_EQ(t.db().itemForEntry(999999), -1);
             EXPECT_EQ(t.db().keyName(999999), "");
             EXPECT_EQ(t.db().setTitle(-1), "");
         }},
        {"malformed UTF-8 is kept and matched",
         [](DatabaseRecords& t) {
             // The first \xC3 is a lead byte followed by a space, \xFF occurs nowhere in UTF-8,
             // and \xE9 lacks its continuation bytes. Only the last pair, \xC3\xA9, is a whole
             // character.
             const std::string bad = "caf\xC3 \xFF\xE9t\xC3\xA9";
             const int32_t e = t.db().textEntry(t.name, bad);
             EXPECT_EQ(t.db().entryValue(e), PropertyValue(bad));
             // Whole characters are matched without case, so \xC3\xA9 meets its capital \xC3\x89,
             // while the malformed bytes have to be equal as they stand.
             EXPECT_EQ(t.db().textEntry(t.name, "CAF\xC3 \xFF\xE9T\xC3\x89"), e);
         }},
        {"sets keep their members once, in order",
         [](DatabaseRecords& t) {
             const int32_t set = t.db().addSet("Character");
             EXPECT_EQ(t.db().addSet("Character"), set);
             // The second "Warm" is dropped and the first keeps its place. Adding "Dark" again
             // below likewise changes nothing, while "Bright" goes to the end.
             t.db().replaceSetMembers(set, {"Warm", "Dark", "Warm"});
             t.db().addSetMember(set, "Bright");
             t.db().addSetMember(set, "Dark");
             EXPECT_EQ(t.db().setMembers(set), (std::vector<std::string>{"Warm", "Dark", "Bright"}));
             t.db().renameSet(set, "Mood");
             // Renaming keeps the row, so a number obtained earlier stays valid and only the old
             // title stops being found.
             EXPECT_EQ(t.db().findSet("Mood"), set);
             EXPECT_EQ(t.db().findSet("Character"), -1);
             EXPECT_EQ(t.db().setTitle(set), "Mood");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(*this);
    }
}

TEST_F(DatabaseRecords, DateTimeIsStoredAsBoostTicks)
{
    using boost::posix_time::ptime;
    using boost::posix_time::time_from_string;
    // The count is in microseconds from Boost's day zero: 1970-01-01 is day 2440588, and 2440588 *
    // 86400 * 1000000 gives this number.
    EXPECT_EQ(QV::DB::dateTimeTicks(ptime(boost::gregorian::date(1970, 1, 1))), 210866803200000000LL);
    const ptime when = time_from_string("2011-03-15 14:02:33");
    // Eight bytes with the lowest first: read backwards they are 0x02f1c4c364dd1040, or
    // 212167000953000000 microseconds.
    EXPECT_EQ(zt::toHex(QV::DB::dateTimeBytes(when)), "4010dd64c3c4f102");
    EXPECT_EQ(QV::DB::dateTimeFromBytes(QV::DB::dateTimeBytes(when)), when);
    // A value that is no date survives the way through ticks and back, and bytes of the wrong
    // length, five here, also give no date instead of an error.
    EXPECT_TRUE(QV::DB::dateTimeFromTicks(QV::DB::dateTimeTicks(ptime())).is_not_a_date_time());
    EXPECT_TRUE(QV::DB::dateTimeFromBytes("short").is_not_a_date_time());

    const int32_t key = db().addKey("Date Modified");
    const int32_t e = db().valueEntry(key, PropertyValue(when));
    // The next check reads the file from outside this connection, which sees only committed rows.
    db().commit();
    EXPECT_EQ(zt::toHex(dbtest::sqliteRows(path, "SELECT Value FROM PropertyDateTimes")), zt::toHex(std::string("\x40\x10\xDD\x64\xC3\xC4\xF1\x02\n", 9)));
    EXPECT_EQ(db().entryValue(e).dateTime(), when);
}

TEST_F(DatabaseRecords, WriteSoundInfo)
{
    QV::SND::SoundInfo info;
    info.name = "Lead";
    info.setBanks({"B1", "B2"});
    info.addAttribute("Warm");
    info.addAttribute("Bass");
    info.setModules({"X"});
    const auto keysOf = [&](int32_t i) {
        std::vector<std::string> keys;
        for (const int32_t e : db().itemEntries(i))
            keys.push_back(db().keyName(db().entryKey(e)));
        return keys;
    };

    // The item starts with a vendor and an attribute that info does not contain, to show that
    // writing replaces what was there and does not merge with it.
    const int32_t i = item("/w/lead.zqi");
    db().setItemValue(i, vendor, "Old vendor");
    db().addItemAttribute(i, "Stale");
    EXPECT_TRUE(db().writeSoundInfo(info, i));
    // The location survives the write and stays first; Vendor is gone because info has none.
    EXPECT_EQ(keysOf(i), (std::vector<std::string>{"URL", "Name", "Bank", "Components"}));
    // Of the two banks only the first is stored, as plain text, whereas the modules become a list
    // even when there is just one.
    EXPECT_EQ(db().entryValue(db().itemEntryForKey(i, db().keyForPath("Bank"))), PropertyValue("B1"));
    EXPECT_EQ(db().entryValue(db().itemEntryForKey(i, db().keyForPath("Components"))), PropertyValue(TextList{"X"}));
    const std::vector<std::string> attributes = db().itemAttributes(i);
    EXPECT_EQ(std::set<std::string>(attributes.begin(), attributes.end()), (std::set<std::string>{"Warm", "Bass"}));
    // The set above ignores order but would also hide a duplicate, so the size is checked
    // separately.
    EXPECT_EQ(attributes.size(), 2u);

    int hookCalls = 0;
    // The hook is static and outlives this test, yet it refers to hookCalls and i by reference. It
    // has to be cleared before they go out of scope.
    QV::DB::Database::setSoundInfoHook([&](const QV::SND::SoundInfo& seen, int32_t seenItem) {
        ++hookCalls;
        EXPECT_EQ(seen.name, "Lead");
        EXPECT_EQ(seenItem, i);
        return false;
    });
    // The second write differs from the first in two ways, a hook that returns false and an empty
    // module list. Together they leave no attributes and no Components, though info still carries
    // "Warm" and "Bass".
    info.setModules({});
    EXPECT_TRUE(db().writeSoundInfo(info, i));
    // Cleared right after the one call it is meant for, so that later tests do not run into
    // references to dead locals.
    QV::DB::Database::setSoundInfoHook({});
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(db().itemAttributes(i).empty());
    EXPECT_EQ(keysOf(i), (std::vector<std::string>{"URL", "Name", "Bank"}));
}

TEST_F(DatabaseRecords, FileImportEndsItemForFile)
{
    // Notes each call, to show that the import receives the same item number that itemForFile
    // returns to the caller.
    struct Recorder : QV::DB::FileImport {
        void importFile(int32_t item, const QV::GP::FileName& file, QV::DB::FileTypeProxy*, QV::GP::FileTypeHandle) override
        {
            seen.emplace_back(item, file.fullPath());
        }
        std::vector<std::pair<int32_t, std::string>> seen;
    } recorder;
    QV::DB::Database::setFileImport(&recorder);
    const int32_t i = item("/f/a.zqi");
    // Database was handed a plain pointer to a local object, so it is taken back before the test
    // ends. The item made next then goes unrecorded, which the single expected element confirms.
    QV::DB::Database::setFileImport(nullptr);
    item("/f/b.zqi");
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int32_t, std::string>>{{i, "/f/a.zqi"}}));
}

// Random operations, then python3 recomputes every reference list from the
// items' own lists and compares.
TEST_F(DatabaseRecords, ReferenceListsMatchTheItemsAfterRandomOperations)
{
    // The fixed seed repeats the sequence on each run of a build, so a failure can be reproduced.
    std::mt19937 random(20260517);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The order matters: indexes 0 and 1 take text, 2 a list, 3 an integer and 4 a date. Case 2
    // picks the value's kind by this index, and the other text operations pick among the first
    // two.
    const int32_t keys[] = {name, vendor, db().keyForPath("Components"), db().keyForPath("Size"),
                            db().keyForPath("Date Modified")};
    std::vector<int32_t> items;
    for (int step = 0; step < 2000; ++step) {
        // Without items only creation is possible; this also keeps i = -1 away from the other
        // cases, and the guard below keeps pick from dividing by zero.
        const int op = items.empty() ? 0 : pick(10);
        const int32_t i = items.empty() ? -1 : items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
        const std::string text = "T" + std::to_string(pick(12));
        switch (op) {
        case 0:
        case 1:
            // There are only 60 * 2 = 120 paths, so the call often returns an existing item and
            // the same number can stand in items several times.
            items.push_back(item("/r/" + std::to_string(pick(60)) + (pick(2) ? ".zqi" : ".zqm")));
            break;
        case 2: {
            const int k = pick(5);
            // Both members of a list may come out as the same text, in which case the item counts
            // twice for that text.
            PropertyValue v = k < 2 ? PropertyValue(text)
                : k == 2 ? PropertyValue(TextList{text, "T" + std::to_string(pick(12))})
                : k == 3 ? PropertyValue(pick(5))
                         : PropertyValue(boost::posix_time::ptime(boost::gregorian::date(2000 + pick(3), 1, 1)));
            db().setItemValue(i, keys[k], v);
            break;
        }
        case 3:
            // Half the time the text is asked for in lower case, "t7" for "T7", which can match an
            // entry stored with the capital.
            db().setItemEntry(i, db().textEntry(keys[pick(2)], pick(2) ? text : "t" + text.substr(1)));
            break;
        case 4:
            db().removeItemKey(i, keys[pick(5)]);
            break;
        case 5:
            db().addItemAttribute(i, "A" + std::to_string(pick(8)));
            break;
        case 6:
            db().removeItemAttribute(i, "A" + std::to_string(pick(8)));
            break;
        case 7:
            // One time in four the attributes are cleared; otherwise the last entry goes, provided
            // there is one, since back() needs a non-empty list.
            if (pick(4) == 0)
                db().clearItemAttributes(i);
            else if (!db().itemEntries(i).empty())
                db().removeItemEntry(i, db().itemEntries(i).back());
            break;
        case 8: {
            // removeItem overwrites its argument with -1, so it gets a copy and i still holds the
            // number for the erase.
            int32_t gone = i;
            db().removeItem(gone);
            // Removes all occurrences, as the number may be listed more than once and the others
            // would point to a dead row.
            std::erase(items, i);
            break;
        }
        default:
            db().setItemValue(i, keys[pick(2)], "T" + std::to_string(pick(12)));
            break;
        }
    }
    db().commit();
    // Each entry counts its item for the entry, its key and the row of its value. Types 0 and 2
    // are integers and dates. Text, type 1, also counts for the string and the pair of key and
    // string; a list, type 3, counts once for itself and then so for each member. Item 4 with Name
    // and Vendor both "T1" is thus expected as [4, 4] at the string and as [4] at each pair. The
    // minimum counts of items and checked rows keep a nearly empty storage from passing.
    EXPECT_EQ(dbtest::python(R"(db = sqlite3.connect(sys.argv[1])
from collections import defaultdict
expected = defaultdict(list)
def lvm(key, value):
    return db.execute('SELECT _row FROM ListValueMap WHERE Key=? AND Value=? ORDER BY _row LIMIT 1', (key, value)).fetchone()[0]
dead = {r[0] for r in db.execute('SELECT "Index" FROM DeadItems')}
for (item, ident) in db.execute('SELECT _row, Identifier FROM Items'):
    props = [r[0] for r in db.execute('SELECT "Index" FROM Items_Properties WHERE _row=? ORDER BY _pos', (item,))]
    atts = [r[0] for r in db.execute('SELECT "Index" FROM Items_Attributes WHERE _row=? ORDER BY _pos', (item,))]
    assert (ident == -1) == (item in dead), item
    assert len({db.execute('SELECT Key FROM PropertiesMap_B WHERE _row=?', (e,)).fetchone()[0] for e in props}) == len(props)
    assert len(set(atts)) == len(atts)
    for a in atts:
        expected[('Attributes', a)].append(item)
    for e in props:
        key, typ, value = db.execute('SELECT Key, Type, Value FROM PropertiesMap_B WHERE _row=?', (e,)).fetchone()
        expected[('PropertiesMap_B', e)].append(item)
        expected[('PropertyKeys', key)].append(item)
        if typ == 0: expected[('PropertyIntegers', value)].append(item)
        if typ == 2: expected[('PropertyDateTimes', value)].append(item)
        members = [value] if typ == 1 else []
        if typ == 3:
            expected[('PropertyStringLists', value)].append(item)
            members = [r[0] for r in db.execute('SELECT Value FROM PropertyStringLists_Values WHERE _row=? ORDER BY _pos', (value,))]
        for m in members:
            expected[('ListValueMap', lvm(key, m))].append(item)
            expected[('PropertyStrings_B', m)].append(item)
checked = 0
for table in ['Attributes', 'PropertiesMap_B', 'PropertyKeys', 'PropertyIntegers', 'PropertyDateTimes', 'PropertyStringLists', 'ListValueMap', 'PropertyStrings_B']:
    for (row,) in db.execute('SELECT _row FROM "%s"' % table).fetchall():
        stored = [r[0] for r in db.execute('SELECT Item FROM "%s_UsedBy" WHERE _row=? ORDER BY Item' % table, (row,))]
        assert stored == sorted(stored)
        assert stored == sorted(expected[(table, row)]), (table, row, stored, expected[(table, row)])
        checked += 1
assert db.execute('SELECT count(*) FROM Items').fetchone()[0] > 10
print('ok' if checked > 50 else checked))",
                             {path}),
              "ok\n");
}

} // namespace
