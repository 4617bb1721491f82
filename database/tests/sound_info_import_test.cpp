// Sound-info documents: loading dumps and sound packs, importing their items
// into the store, the header, dates and locations.

#include "import_test_support.h"

#include "sound/sound_info.h"
#include "sound/sound_pack_reader.h"
#include "varave/gp/compressed_storage.h"

namespace {

using namespace QV::DB;
namespace XML = QV::XML;
using boost::posix_time::time_from_string;
using Strings = std::vector<std::string>;

// Puts the url ahead of the date, because an item whose date comes first is not imported. An empty
// date leaves the element out altogether, which is different from writing one that does not read.
std::string entryXml(const std::string& leaf, const std::string& date, const std::string& info)
{
    return "<item><url root=\"lib\">" + leaf + "</url>"
        + (date.empty() ? "" : "<modification-date>" + date + "</modification-date>") + info + "</item>";
}

class SoundInfoImport : public dbtest::ImportTest {};

TEST_F(SoundInfoImport, DatesInBothFormsAndTheirFaults)
{
    // All forms that read must give this one instant, so the numeric and the named month are
    // proved equal and not just accepted.
    const boost::posix_time::ptime expected = time_from_string("2011-03-15 14:02:33");
    struct Case {
        const char* text;
        bool reads;
    } const cases[] = {
        { "2011/03/15-14:02:33", true },
        { "2011/Mar/15-14:02:33", true },
        { "2011/mar/15-14:02:33", true },
        { " 2011/3/15-14:02:33\n", true },
        { "2011/13/15-14:02:33", false },
        { "2011/02/30-14:02:33", false },
        { "2011/03/15-24:00:00", false },
        { "2011/03/15 14:02:33", false },
        { "2011/03/15-14:02:33Z", false },
        { "2011/Mrz/15-14:02:33", false },
        { "", false },
    };
    for (const Case& c : cases) {
        const boost::posix_time::ptime date = parseDocumentDate(c.text);
        // A date that does not read comes back as a special value, not as an exception, so
        // is_special() is the test for failure. Case, surrounding white space and a single-digit
        // month are forgiven; day 30 in February, hour 24, a blank in place of the dash and a
        // trailing "Z" are not.
        EXPECT_EQ(!date.is_special(), c.reads) << c.text;
        if (c.reads) {
            EXPECT_EQ(date, expected) << c.text;
        }
    }
    // The half second is cut off, and single digits are padded: month 3 becomes "03".
    EXPECT_EQ(formatDocumentDate(time_from_string("2011-03-05 04:02:03.5")), "2011/03/05-04:02:03");
    // No date gives an empty text, the same convention entryXml() uses for leaving the element
    // out.
    EXPECT_EQ(formatDocumentDate(boost::posix_time::ptime(boost::date_time::not_a_date_time)), "");
}

TEST_F(SoundInfoImport, DatesDecideWhetherARecordIsWritten)
{
    // The three records differ only in their date: one that reads, none at all, and one that is
    // not a date.
    ASSERT_TRUE(importText("a.vdb", dbtest::dump(
        entryXml("dated.zqi", "2011/03/15-14:02:33", dbtest::soundInfo("Dated", dbtest::attributes({ "Warm" })))
        + entryXml("undated.zqi", "", dbtest::soundInfo("First"))
        + entryXml("baddate.zqi", "yesterday", dbtest::soundInfo("Bad")))));
    const int32_t dated = item("dated.zqi");
    ASSERT_GE(dated, 0);
    EXPECT_EQ(text(dated, "Name"), "Dated");
    EXPECT_EQ(value(dated, "Date Modified").dateTime(), time_from_string("2011-03-15 14:02:33"));
    EXPECT_EQ(db().itemAttributes(dated), Strings{ "Warm" });
    // A date that does not read stores none, but the record is written.
    EXPECT_EQ(text(item("baddate.zqi"), "Name"), "Bad");
    EXPECT_TRUE(value(item("baddate.zqi"), "Date Modified").isEmpty());

    // The same date (in the other form) leaves the item as it is; no date
    // always writes.
    db().addItemAttribute(dated, "Edited");
    ASSERT_TRUE(importText("b.vdb", dbtest::dump(
        entryXml("dated.zqi", "2011/Mar/15-14:02:33", dbtest::soundInfo("Other", dbtest::attributes({ "Cold" })))
        + entryXml("undated.zqi", "", dbtest::soundInfo("Second")))));
    EXPECT_EQ(text(dated, "Name"), "Dated");
    // "Edited" doubles as a marker: writing a record replaces the attributes, so its survival
    // shows that this record was left alone and not written again with equal values.
    EXPECT_EQ(db().itemAttributes(dated), (Strings{ "Warm", "Edited" }));
    EXPECT_EQ(text(item("undated.zqi"), "Name"), "Second");

    // A newer date writes the record.
    ASSERT_TRUE(importText("c.vdb", dbtest::dump(
        entryXml("dated.zqi", "2012/01/01-00:00:00", dbtest::soundInfo("Newer", dbtest::attributes({ "Cold" }))))));
    EXPECT_EQ(text(dated, "Name"), "Newer");
    // Only the new record's attribute is left; "Warm" and "Edited" are both gone, so attributes
    // are replaced and not merged.
    EXPECT_EQ(db().itemAttributes(dated), Strings{ "Cold" });
    EXPECT_EQ(value(dated, "Date Modified").dateTime(), time_from_string("2012-01-01 00:00:00"));
}

TEST_F(SoundInfoImport, ItemsThatAreSkipped)
{
    // Counted first, so the check compares against whatever the store already held.
    const int32_t itemsBefore = db().itemCount();
    // Three ways to end up without an item: a root nobody resolves, a date placed before the url,
    // and no url at all. The import as a whole still succeeds, because a skipped item is not an
    // error of the document.
    ASSERT_TRUE(importText("a.vdb", dbtest::dump(
        "<item><url root=\"nowhere\">x.zqi</url>" + dbtest::soundInfo("Unresolved") + "</item>"
        + "<item><modification-date>2011/03/15-14:02:33</modification-date><url root=\"lib\">late.zqi</url>"
        + dbtest::soundInfo("Late") + "</item>"
        + "<item>" + dbtest::soundInfo("NoUrl") + "</item>")));
    EXPECT_EQ(db().itemCount(), itemsBefore); // nothing resolved, nothing written
    EXPECT_TRUE(db().liveItems().empty());
    // The names of skipped items must not be left behind as entries either.
    EXPECT_TRUE(db().entriesForKey(db().keyForPath("Name")).empty());

    // A second "url" makes its item current; a record that does not read
    // keeps what the item got so far.
    ASSERT_TRUE(importText("b.vdb", dbtest::dump(
        "<item><url root=\"lib\">one.zqi</url><url root=\"lib\">two.zqi</url>" + dbtest::soundInfo("Two")
        + "</item><item><url root=\"lib\">broken.zqi</url><modification-date>2011/03/15-14:02:33"
          "</modification-date><soundinfo version=\"401\"><properties><name>X</name></properties></soundinfo></item>")));
    EXPECT_EQ(text(item("two.zqi"), "Name"), "Two");
    // The first url still created its item, but the sound info went to the second, so "one.zqi"
    // exists without a name.
    EXPECT_TRUE(value(item("one.zqi"), "Name").isEmpty());
    const int32_t broken = item("broken.zqi");
    EXPECT_TRUE(value(broken, "Name").isEmpty());
    // The date is stored as soon as it is read, ahead of the sound info, so it stays even though
    // that record fails.
    EXPECT_EQ(value(broken, "Date Modified").dateTime(), time_from_string("2011-03-15 14:02:33"));

    // A root without children imports nothing.
    XML::XmlDocument document;
    const std::string empty = "<soundinfos version=\"110\"/>";
    ASSERT_TRUE(XML::parseXmlDocument(document, empty.data(), empty.size()));
    XML::XmlNode root;
    ASSERT_TRUE(XML::xmlDocumentElement(document, root));
    // The document parses and has a valid root, so false here means that there was nothing to
    // import.
    EXPECT_FALSE(importSoundInfoDocument(root, locationResolver()));
}

TEST_F(SoundInfoImport, HeaderComponentsGoToRecordsWithoutTheirOwn)
{
    ASSERT_TRUE(importText("a.vdb", dbtest::dump(
        "<all><components><component>Strings</component><component>Brass</component></components></all>"
        + entryXml("plain.zqi", "", dbtest::soundInfo("Plain"))
        + entryXml("own.zqi", "", dbtest::soundInfo("Own", "<modules><module>Choir</module></modules>")))));
    // The header lists Strings before Brass, but the names come back in alphabetical order.
    EXPECT_EQ(value(item("plain.zqi"), "Components").textList().texts(), (Strings{ "Brass", "Strings" }));
    // An item's own list replaces the header's: "own.zqi" has Choir alone, without Strings and
    // Brass.
    EXPECT_EQ(value(item("own.zqi"), "Components").textList().texts(), Strings{ "Choir" });

    // A malformed header keeps what it read; the items still import.
    ASSERT_TRUE(importText("b.vdb", dbtest::dump(
        "<all><components><component>Strings</component><module>Bad</module><component>Lost</component>"
        "</components></all>" + entryXml("later.zqi", "", dbtest::soundInfo("Later")))));
    // Reading stops at the element that does not belong, so "Strings" before it is kept, while
    // "Lost" after it is dropped although it is well formed.
    EXPECT_EQ(value(item("later.zqi"), "Components").textList().texts(), Strings{ "Strings" });
}

TEST_F(SoundInfoImport, DocumentHeader)
{
    std::filesystem::create_directories(library() / "sub");
    // Each case gives the header's return value and what the two output arguments hold afterwards,
    // since they can be partly filled even when the result is false.
    struct Case {
        const char* what;
        std::string all;
        bool result;
        std::string baseFolder;
        Strings components;
    } const cases[] = {
        { "folder and components",
            "<all><url root=\"lib\">sub</url><components><component>A</component></components></all>", true,
            library().string() + "/sub/", { "A" } },
        { "a folder url stays a folder", "<all><url root=\"lib\">sub/</url></all>", true,
            library().string() + "/sub/", {} },
        { "unresolved url", "<all><components><component>A</component></components><url root=\"x\">y</url>"
                            "<components><component>B</component></components></all>",
            false, "", { "A" } },
        { "neither", "<all><soundpack>Name</soundpack></all>", false, "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XML::XmlDocument document;
        ASSERT_TRUE(XML::parseXmlDocument(document, c.all.data(), c.all.size()));
        XML::XmlNode all;
        ASSERT_TRUE(XML::xmlDocumentElement(document, all));
        QV::GP::FileName base;
        std::set<std::string> components;
        // In the unresolved case the elements are read in order up to the url that fails:
        // component A comes before it and is kept, B comes after it and is never reached.
        EXPECT_EQ(readDocumentHeader(all, base, components), c.result);
        EXPECT_EQ(base.fullPath(), c.baseFolder);
        if (!c.baseFolder.empty()) {
            // The url "sub" has no closing slash and must still come out as a folder, because item
            // locations are joined to it.
            EXPECT_EQ(base.kind(), QV::GP::FileName::kFolder);
        }
        // Copied out of the set so that it can be compared with a plain list; the set's order
        // makes the result predictable.
        EXPECT_EQ(Strings(components.begin(), components.end()), c.components);
    }
}

TEST_F(SoundInfoImport, VersionsAndFileTypes)
{
    const std::string body = entryXml("v.zqi", "", dbtest::soundInfo("V"));
    struct Case {
        const char* leaf;
        std::string text;
        bool loads;
    } const cases[] = {
        { "v99.vdb", dbtest::dump(body, "99"), false },
        { "v111.vdb", dbtest::dump(body, "111"), false },
        { "v100.vdb", dbtest::dump(body, "100"), true },
        { "pack-root.vdb", dbtest::dump(body, "110", "soundpack"), false },
        { "broken.vdb", "<soundinfos version=\"110\"><item>", false },
        { "dump.xml", dbtest::dump(body), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        zt::writeFile(dir / c.leaf, c.text);
        XML::XmlDocument document;
        EXPECT_EQ(loadSoundInfoDocument(QV::GP::FileName((dir / c.leaf).string()), document), c.loads);
        if (!c.loads) {
            EXPECT_FALSE(importSoundInfoFile(QV::GP::FileName((dir / c.leaf).string())));
            // Holds for every refused case because the one that loads is only parsed here and
            // never imported, so nothing else could have created the item.
            EXPECT_EQ(item("v.zqi"), -1);
        }
    }
    XML::XmlDocument document;
    // The closing slash makes this a folder, which is refused without a document to parse.
    EXPECT_FALSE(loadSoundInfoDocument(QV::GP::FileName(dir.path().string() + "/"), document));
}

TEST_F(SoundInfoImport, SoundPacks)
{
    // One dated and one undated item, since the pack's name and its components reach the items
    // under different conditions.
    const std::string pack = dbtest::dump(
        "<all><soundpack>Cinematic</soundpack><components><component>Pads</component></components></all>"
            + entryXml("p1.zqi", "2011/03/15-14:02:33", dbtest::soundInfo("P1"))
            + entryXml("p2.zqi", "", dbtest::soundInfo("P2")),
        "105", "soundpack");
    dbtest::writeSoundPack(dir / "pack.vsp", { pack });
    // The container is built like the good one, but the document inside has the root of a plain
    // dump, so the root is checked after unpacking too.
    dbtest::writeSoundPack(dir / "wrong.vsp", { dbtest::dump(entryXml("w.zqi", "", dbtest::soundInfo("W"))) });
    dbtest::writeSoundPack(dir / "old.vsp", { dbtest::dump("", "99", "soundpack") });

    // The reader on its own: the root's value and the document.
    QV::SND::SoundFileWalker walker;
    QV::GP::CompressedFileStream stream;
    // The walk below continues on this walker and stream, so the test stops here if the file does
    // not open.
    ASSERT_EQ(QV::SND::openSoundFile(walker, QV::GP::FileName((dir / "pack.vsp").string()),
                                     QV::SND::kSoundPackDocumentType, QV::SND::kSoundPackDocumentVersion, stream),
              QV::SND::kSoundFileOpen);
    QV::SND::SoundPackReader reader;
    EXPECT_EQ(QV::SND::walkSoundFile(walker, stream, reader), QV::SND::kWalkDone);
    EXPECT_EQ(reader.packValue(), 7u);

    EXPECT_FALSE(importSoundInfoFile(QV::GP::FileName((dir / "wrong.vsp").string())));
    EXPECT_FALSE(importSoundInfoFile(QV::GP::FileName((dir / "old.vsp").string())));
    // The refused pack was turned down before any of its items was written.
    EXPECT_EQ(item("w.zqi"), -1);

    ASSERT_TRUE(importSoundInfoFile(QV::GP::FileName((dir / "pack.vsp").string())));
    EXPECT_EQ(text(item("p1.zqi"), "Name"), "P1");
    // The pack name comes from the header's soundpack element, not from the item's own record.
    EXPECT_EQ(text(item("p1.zqi"), "SoundPack"), "Cinematic");
    EXPECT_EQ(text(item("p2.zqi"), "SoundPack"), ""); // no date: no pack name
    // The header's components do reach the undated item, unlike the pack name.
    EXPECT_EQ(value(item("p2.zqi"), "Components").textList().texts(), Strings{ "Pads" });

    // Unchanged date: the record stays, the pack name is set all the same.
    db().setItemValue(item("p1.zqi"), db().keyForPath("SoundPack"), PropertyValue("Old"));
    db().setItemValue(item("p1.zqi"), db().keyForPath("Name"), PropertyValue("Renamed"));
    // The second import meets the stored date of p1 again. The name "Renamed" survives because the
    // record is skipped, while "Old" gives way to "Cinematic" because the pack name is set outside
    // that date check.
    ASSERT_TRUE(importSoundInfoFile(QV::GP::FileName((dir / "pack.vsp").string())));
    EXPECT_EQ(text(item("p1.zqi"), "SoundPack"), "Cinematic");
    EXPECT_EQ(text(item("p1.zqi"), "Name"), "Renamed");
}

TEST_F(SoundInfoImport, DefaultSplitterAndHooks)
{
    std::string root, rest;
    EXPECT_TRUE(defaultSplitLocation(QV::GP::FileName("/opt/Factory Content/Pianos/Grand ä.zqi"), root, rest));
    EXPECT_EQ(root, "factory");
    // What follows the folder is percent-encoded byte by byte from UTF-8: the blank becomes %20
    // and "ä", two bytes long, becomes %C3%A4. The slashes stay as they are.
    EXPECT_EQ(rest, "Pianos/Grand%20%C3%A4.zqi");
    EXPECT_TRUE(defaultSplitLocation(QV::GP::FileName("/a/Factory Content/b/Factory Content/c.zqi"), root, rest));
    // The last "Factory Content" in the path decides; splitting at the first would have left
    // "b/Factory%20Content/c.zqi".
    EXPECT_EQ(rest, "c.zqi");
    EXPECT_FALSE(defaultSplitLocation(QV::GP::FileName("/opt/Content/x.zqi"), root, rest));
    // Without a splitter of its own the database uses the default one.
    EXPECT_TRUE(splitLocation(QV::GP::FileName("/opt/Factory Content/x.zqi"), root, rest));
    EXPECT_EQ(rest, "x.zqi");
    // The first hook splits and the second resolves. Passing an empty second one leaves the
    // database without a resolver, which the check on resolveLocation() relies on.
    installLocationHooks([](const QV::GP::FileName&, std::string& r, std::string& t) {
        r = "mine";
        t = "t";
        return true;
    }, {});
    EXPECT_TRUE(splitLocation(QV::GP::FileName("/opt/x.zqi"), root, rest));
    EXPECT_EQ(root, "mine");
    QV::GP::FileName out;
    // Even a complete file URL is not resolved by itself; that is the installed resolver's task.
    EXPECT_FALSE(resolveLocation("", "file:///opt/x.zqi", out)); // no resolver installed

    int written = 0, filled = 0;
    // The first hook is asked on import and its result decides whether the sound info is written
    // to the item; the second is for filling a SoundInfo. Both only count calls here.
    installSoundInfoHooks([&](const QV::SND::SoundInfo&, int32_t) { ++written; return false; },
                          [&](QV::SND::SoundInfo&, int32_t, bool) { ++filled; return true; });
    // Replaces both location hooks at once: the splitter is dropped and the resolver takes the
    // url's text as a full file URL. That suits the item below, whose url has no root attribute.
    installLocationHooks({}, [](const std::string&, const std::string& t, QV::GP::FileName& o) {
        o = QV::GP::fileNameFromFileUrl(t);
        return true;
    });
    const std::string url = QV::GP::fileUrlFromPath(QV::GP::FileName((library() / "h.zqi").string()));
    ASSERT_TRUE(importText("h.vdb", dbtest::dump("<item><url>" + url + "</url>"
                                                 + dbtest::soundInfo("H", dbtest::attributes({ "Kept off" }))
                                                 + "</item>")));
    EXPECT_EQ(written, 1);
    // The item itself exists, as its url was resolved, but the attribute in its record was not
    // stored.
    EXPECT_TRUE(db().itemAttributes(item("h.zqi")).empty()); // the write hook said no
    QV::SND::SoundInfo info;
    ASSERT_TRUE(soundInfoFillHook());
    soundInfoFillHook()(info, 0, false);
    EXPECT_EQ(filled, 1);
    // The hooks hold references to the local counters, so they must be removed before the test
    // returns.
    installSoundInfoHooks({}, {});
}

} // namespace
