// The dump export: what the document holds (read by xmllint and python's
// ElementTree), that the dump import reads it back into a fresh database,
// and that a failed export leaves nothing behind.

#include "database/xml_exporter.h"

#include "db_test_support.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace QV::DB;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A result list in the order given.
class ListWorker : public Query::Vector::Worker {
public:
    // The list is taken by value and moved in, so a worker owns its ids and can outlive the vector
    // it was built from.
    explicit ListWorker(std::vector<int32_t> items) : items_(std::move(items)) {}
    int32_t at(int32_t position) const override
    {
        // A position outside the list answers -1 instead of reading past the vector. The size
        // check comes before the cast, since a negative position cast to size_t would become a
        // huge index.
        return position >= 0 && position < size() ? items_[static_cast<std::size_t>(position)] : -1;
    }
    int32_t size() const override { return static_cast<int32_t>(items_.size()); }
    int32_t indexOf(int32_t item) const override
    {
        // A linear search that answers the first place of an id listed twice, or -1 when it is
        // absent.
        const auto found = std::find(items_.begin(), items_.end(), item);
        return found == items_.end() ? -1 : static_cast<int32_t>(found - items_.begin());
    }

private:
    std::vector<int32_t> items_;
};

// Gives the names in one folder as a single string that a test can compare. Each name ends in ";",
// so an empty folder gives "" and any stray file shows up as extra text.
std::string folderListing(const fs::path& folder)
{
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to make the string repeatable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names)
        out += name + ";";
    return out;
}

class DumpExport : public dbtest::ImportTest {
public:
    // Makes an item whose location is the given path, found through a text entry under the
    // fixture's url key. An empty name leaves "Name" unset, which is how a test gets an item that
    // the exporter skips.
    int32_t addItem(const fs::path& path, const std::string& name, const Strings& attributes)
    {
        const int32_t item = db().itemForEntry(db().textEntry(url, path.string()));
        if (!name.empty())
            db().setItemValue(item, db().keyForPath("Name"), PropertyValue(name));
        for (const std::string& text : attributes)
            db().addItemAttribute(item, text);
        return item;
    }
    // Runs the exporter's whole sequence: open, one result, finish. A refused open answers false
    // before any item is handed over.
    bool exportItems(const fs::path& file, const std::vector<int32_t>& items)
    {
        XMLExporter exporter;
        if (!exporter.openDump(QV::GP::FileName(file.string())))
            return false;
        exporter.queryFinished(std::make_shared<ListWorker>(items));
        return exporter.finishDump();
    }
    std::string xmllint(const fs::path& file)
    {
        // The error stream is merged into the output and the exit code put in front, so a result
        // of exactly "0" means that the file parsed and that xmllint printed no warning.
        const zt::CommandResult result = zt::runCommand("xmllint --noout '" + file.string() + "' 2>&1");
        return std::to_string(result.exitCode) + result.output;
    }
};

TEST_F(DumpExport, ItemsInResultOrderReadByOutsideToolsAndReimported)
{
    // The four items take different paths through the export: one with a vendor and a date, one
    // whose name and path need escaping, one outside the factory and user folders, and one without
    // a name.
    const int32_t grand = addItem(factory() / "Keys" / "Grand.zqi", "Grand", {"Warm", "Bright"});
    db().setItemValue(grand, db().keyForPath("Vendor"), PropertyValue(std::string("Quorvane")));
    db().setItemValue(grand, db().keyForPath("Date Modified"),
                      PropertyValue(boost::posix_time::time_from_string("2011-03-15 14:02:33")));
    const int32_t soft = addItem(factory() / "Pads" / "Soft & Dark.zqi", "Soft & Dark", {"Dark"});
    const int32_t away = addItem(dir / "elsewhere" / "x.zqi", "Away", {"Odd"});
    const int32_t nameless = addItem(factory() / "n.zqi", "", {"Lost"});

    const fs::path dump = dir / "out" / "dump.vdb";
    // The list order differs from the order of creation, so the output below shows that the
    // result's order decides. Of the four items the nameless one is left out, which gives three
    // "item" elements: soft, away, grand.
    ASSERT_TRUE(exportItems(dump, {soft, away, nameless, grand}));
    EXPECT_EQ(xmllint(dump), "0");
    EXPECT_EQ(dbtest::python(R"(import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, root.get('version'), [c.tag for c in root])
for item in root.findall('item'):
    url = item.find('url')
    date = item.find('modification-date')
    print(None if url is None else (url.get('root'), url.text), None if date is None else date.text,
          item.find('soundinfo/properties/name').text))",
                             {dump.string()}),
              "soundinfos 110 ['all', 'item', 'item', 'item']\n"
              "('factory', 'Pads/Soft%20&%20Dark.zqi') None Soft & Dark\n"
              "None None Away\n"
              "('factory', 'Keys/Grand.zqi') 2011/03/15-14:02:33 Grand\n");

    // A fresh database reads the same items back; the one without a location
    // is skipped.
    const auto facts = [this] {
        // Describes the items by their texts, not by ids, because a fresh database may number them
        // differently. Attributes and rows are both sorted, so neither storage order nor import
        // order affects the comparison.
        std::vector<Strings> out;
        for (int32_t item : db().liveItems().members()) {
            Strings attributes = db().itemAttributes(item);
            std::sort(attributes.begin(), attributes.end());
            Strings row{text(item, "URL"), text(item, "Name"), text(item, "Vendor")};
            row.insert(row.end(), attributes.begin(), attributes.end());
            out.push_back(row);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // These two cannot come back from the dump, as one has no "url" element there and the other no
    // element at all. Removing them first leaves the two rows, soft and grand, that the import
    // must reproduce.
    for (int32_t gone : {away, nameless})
        db().removeItem(gone);
    const std::vector<std::vector<std::string>> expected = facts();
    ASSERT_EQ(expected.size(), 2u);
    // The running database is closed before another is started on the folder "fresh". The factory
    // and user folders stay the same, so locations stored relative to "factory" lead back to the
    // same paths.
    QV::DB::closeDefinitions();
    QV::DB::startDefinitions("Zantrel", (dir / "fresh").string(), factory().string() + "/", user().string() + "/",
                             false, false);
    // Proves that the new database starts empty, so whatever facts() finds afterwards came from
    // the dump.
    ASSERT_EQ(db().liveItems().size(), 0);
    ASSERT_TRUE(importSoundInfoFile(QV::GP::FileName(dump.string())));
    EXPECT_EQ(facts(), expected);
}

TEST_F(DumpExport, AnEmptyResultGivesOnlyTheEmptyHeader)
{
    const fs::path dump = dir / "empty.vdb";
    // With no items the exporter's loop never runs, yet finishing still succeeds and writes the
    // document that openDump started.
    ASSERT_TRUE(exportItems(dump, {}));
    EXPECT_EQ(xmllint(dump), "0");
    EXPECT_EQ(dbtest::python("import xml.etree.ElementTree as ET\nroot = ET.parse(sys.argv[1]).getroot()\n"
                             "print(root.tag, root.get('version'), [(c.tag, len(c), c.text) for c in root])",
                             {dump.string()}),
              "soundinfos 110 [('all', 0, None)]\n");
}

TEST_F(DumpExport, FailuresAnswerFalseAndLeaveNoPartialDump)
{
    // A named item, so the export that fails further down has real content to write.
    const int32_t grand = addItem(factory() / "Grand.zqi", "Grand", {"Warm"});
    XMLExporter unopened;
    EXPECT_FALSE(unopened.finishDump());

    XMLExporter exporter;
    // The trailing "/" makes this the name of a folder, which openDump refuses before it touches
    // the disk.
    EXPECT_FALSE(exporter.openDump(QV::GP::FileName(dir.path().string() + "/")));
    zt::writeFile(dir / "plain", std::string("a file, not a folder"));
    // "plain" is an ordinary file, so no folder of that name can be made to hold the dump.
    EXPECT_FALSE(exporter.openDump(QV::GP::FileName((dir / "plain" / "d.vdb").string())));

    // The target turns into a folder between open and finish: the rename
    // fails, and neither a dump nor a temporary stays.
    const fs::path folder = dir / "blocked";
    // The same exporter is used again after two refused opens, which must not have left it
    // unusable. This open also creates the folder "blocked".
    ASSERT_TRUE(exporter.openDump(QV::GP::FileName((folder / "d.vdb").string())));
    exporter.queryFinished(std::make_shared<ListWorker>(std::vector<int32_t>{grand}));
    // Making "d.vdb" a folder works here only because openDump leaves no file under the target
    // name; the dump is still in memory.
    fs::create_directories(folder / "d.vdb" / "inside");
    EXPECT_FALSE(exporter.finishDump());
    // The listing has to be exactly this one name, as a leftover temporary would add a second.
    EXPECT_EQ(folderListing(folder), "d.vdb;");
    EXPECT_TRUE(fs::is_directory(folder / "d.vdb"));
}

} // namespace
