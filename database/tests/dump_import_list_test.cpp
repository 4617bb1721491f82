// The import list of factory dumps and "Factory.vdb.cache": which dumps need
// importing, the steps of the import job, and the cache file itself.

#include "import_test_support.h"

#include "database/dump_import_list.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace QV::DB;
using Strings = std::vector<std::string>;

// Replays the sequence of list, comparison, import and cache file. Tests change a dump, a folder
// or the cache between runs and check what the next comparison asks for; the count of document
// loads tells whether a dump was parsed to find out.
class DumpImportList : public dbtest::ImportTest {
public:
    void SetUp() override
    {
        ImportTest::SetUp();
        // The library folder is contracted to "lib"; the factory folder has
        // no splitter of its own and goes through the default one.
        const std::string lib = QV::GP::fileUrlFromPath(QV::GP::FileName(library().string() + "/"));
        // The hook outlives this function, so it holds its own copy of the library URL.
        installLocationHooks(
            [lib](const QV::GP::FileName& file, std::string& root, std::string& text) {
                const std::string url = QV::GP::fileUrlFromPath(file);
                // A match at position 0 is a prefix test. The prefix ends in a slash, so a
                // neighbouring folder whose name merely begins the same does not match; for
                // "a.zqi" in the library the text left is "a.zqi".
                if (url.rfind(lib, 0) == 0) {
                    root = "lib";
                    text = url.substr(lib.size());
                    return true;
                }
                return defaultSplitLocation(file, root, text);
            },
            resolver());
    }

    // A dump in the factory folder holding one sound, with an optional header.
    void writeDump(const std::string& leaf, const std::string& sound, const std::string& header = {})
    {
        zt::writeFile(factory() / leaf,
                      dbtest::dump(header + "<item><url root=\"lib\">" + sound + "</url>" + dbtest::soundInfo(sound)
                                   + "</item>"));
        // A fixed time makes dumps independent of the clock, so a later setTime with another value
        // is sure to be a change.
        setTime(leaf, 1300000000);
    }
    void setTime(const std::string& leaf, time_t seconds)
    {
        // The second entry is the modification time, half a second past the full one. The cache
        // stores whole seconds, so an untouched dump must still compare as unchanged although the
        // fraction is lost.
        const timespec times[2] = { { seconds, 0 }, { seconds, 500000000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, (factory() / leaf).c_str(), times, 0), 0);
    }
    ImportList build()
    {
        ImportList list;
        buildDumpImportList(list);
        return list;
    }
    // Builds, compares and, when the comparison asks for it, imports every
    // entry and writes the cache, as the start and the import job do.
    // Answers the comparison; `imported` gets the entries imported.
    bool runStart(Strings* imported = nullptr)
    {
        ImportList list = build();
        const bool work = compareWithCache(list);
        if (work) {
            // Taken by reference because importing changes the entry, such as its kind and base
            // folder, and the cache written afterwards depends on that. The import comes first in
            // the condition, so it runs even when no list of names is wanted.
            for (ImportListEntry& entry : list)
                if (importListEntry(entry) && imported)
                    imported->push_back(entry.file.getBaseName());
            writeCacheFile(list);
        }
        return work;
    }
    std::string cacheText() { return zt::runCommand("cat '" + (user() / kDumpCacheFile).string() + "'").output; }
};

TEST_F(DumpImportList, ListsOnlyDumpsDirectlyInTheFactoryFolder)
{
    writeDump("b.vdb", "b.zqi");
    // Written second and with a capital extension, yet expected first: the list is ordered by name
    // and the extension's case does not count.
    writeDump("a.VDB", "a.zqi");
    zt::writeFile(factory() / ".hidden.vdb", "x");
    zt::writeFile(factory() / "notes.txt", "x");
    // A folder named like a dump must neither be listed itself nor have its content searched.
    std::filesystem::create_directories(factory() / "sub.vdb");
    zt::writeFile(factory() / "sub.vdb" / "c.vdb", "x");
    ImportList list = build();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].file.getBaseName(), "a");
    EXPECT_EQ(list[1].file.getBaseName(), "b");
    for (const ImportListEntry& entry : list) {
        EXPECT_EQ(entry.kind, kFactoryDump);
        // A fresh entry is assumed to need importing; it is the comparison with the cache that
        // clears this.
        EXPECT_TRUE(entry.dirty);
        EXPECT_FALSE(entry.decided);
        EXPECT_TRUE(entry.date.is_special());
    }
    ImportList empty;
    EXPECT_FALSE(compareWithCache(empty));
}

TEST_F(DumpImportList, NewUnchangedAndChangedDumps)
{
    writeDump("one.vdb", "one.zqi");
    Strings imported;
    EXPECT_TRUE(runStart(&imported)); // no cache yet
    EXPECT_EQ(imported, Strings{ "one" });
    EXPECT_EQ(text(item("one.zqi"), "Name"), "one.zqi");

    const uint64_t loads = soundInfoDocumentLoads();
    EXPECT_FALSE(runStart()); // nothing changed
    // An equal count shows that the unchanged dump was recognised from the cache without being
    // parsed.
    EXPECT_EQ(soundInfoDocumentLoads(), loads);

    // A new modification time imports the dump again; so does a new dump.
    db().setItemValue(item("one.zqi"), db().keyForPath("Name"), PropertyValue("Edited"));
    setTime("one.vdb", 1300000100);
    writeDump("two.vdb", "two.zqi");
    imported.clear();
    EXPECT_TRUE(runStart(&imported));
    EXPECT_EQ(imported, (Strings{ "one", "two" }));
    // The edit made above is gone, which proves that the dump was really imported again and not
    // only reported.
    EXPECT_EQ(text(item("one.zqi"), "Name"), "one.zqi");
    EXPECT_FALSE(runStart());

    // The cache, read by a tool of its own.
    const std::string cache = (user() / kDumpCacheFile).string();
    const zt::CommandResult lint = zt::runCommand("xmllint --noout '" + cache + "' 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    const zt::CommandResult xpath = zt::runCommand(
        "xmllint --xpath 'concat(/soundinfos-cache/@version, \" \", count(//file), \" \", "
        "//file[1]/url/@root, \" \", //file[1]/url, \" \", //file[1]/modification-date)' '" + cache + "'");
    // 1300000100 seconds after the epoch is 07:08:20 UTC on 13 March 2011, so the date is written
    // in UTC and without the half second.
    EXPECT_EQ(xpath.output, "101 2 factory one.vdb 2011/03/13-07:08:20\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(user()), {}), 1); // no temporary left
}

TEST_F(DumpImportList, MissingBaseFolderIsRememberedAndCheckedWithoutParsing)
{
    writeDump("later.vdb", "later.zqi", "<all><url root=\"lib\">Extra</url></all>");
    Strings imported;
    EXPECT_TRUE(runStart(&imported));
    // The start had work to do as there was no cache, but the import declined the dump because its
    // base folder does not exist.
    EXPECT_TRUE(imported.empty());
    EXPECT_EQ(item("later.zqi"), -1);
    const zt::CommandResult xpath = zt::runCommand(
        "xmllint --xpath 'concat(//file/all/url/@root, \" \", //file/all/url)' '" + (user() / kDumpCacheFile).string()
        + "'");
    // The dump says "Extra"; the cache holds it with a trailing slash, in folder form.
    EXPECT_EQ(xpath.output, "lib Extra/\n");

    // Still missing: no work, and the dump is not parsed to know it.
    const uint64_t loads = soundInfoDocumentLoads();
    EXPECT_FALSE(runStart());
    EXPECT_EQ(soundInfoDocumentLoads(), loads);

    std::filesystem::create_directories(library() / "Extra");
    ImportList list = build();
    // The remembered folder now exists, which is enough to ask for work. The entry comes out
    // decided with no document loaded; only the import below parses the dump.
    EXPECT_TRUE(compareWithCache(list));
    EXPECT_EQ(soundInfoDocumentLoads(), loads);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].decided);
    EXPECT_TRUE(importListEntry(list[0]));
    // A successful import clears the base folder, so the next cache has no "all" element and the
    // dump is afterwards judged by its date alone.
    EXPECT_TRUE(list[0].baseFolder.isNone());
    EXPECT_EQ(text(item("later.zqi"), "Name"), "later.zqi");
    writeCacheFile(list);
    EXPECT_EQ(cacheText().find("<all>"), std::string::npos);
    EXPECT_FALSE(runStart());
}

TEST_F(DumpImportList, DumpsNeedingComponentsAreNeverImported)
{
    writeDump("needs.vdb", "needs.zqi",
              "<all><components><component>Orchestra</component><component>Choir</component></components></all>");
    // True only because no cache exists yet; the import itself declines the dump and the cache
    // records the components.
    EXPECT_TRUE(runStart());
    EXPECT_EQ(item("needs.zqi"), -1);
    const zt::CommandResult xpath = zt::runCommand(
        "xmllint --xpath 'count(//file/all/url)+0' '" + (user() / kDumpCacheFile).string() + "'");
    EXPECT_EQ(xpath.output, "0\n");
    EXPECT_NE(cacheText().find("<component>Choir</component>"), std::string::npos);
    EXPECT_NE(cacheText().find("<component>Orchestra</component>"), std::string::npos);

    const uint64_t loads = soundInfoDocumentLoads();
    ImportList list = build();
    EXPECT_FALSE(compareWithCache(list));
    // Decided but not dirty is a final no taken from the cache: the comparison asks for no work
    // and importListEntry refuses without loading the document.
    EXPECT_TRUE(list[0].decided);
    EXPECT_FALSE(list[0].dirty);
    EXPECT_FALSE(importListEntry(list[0]));
    EXPECT_EQ(soundInfoDocumentLoads(), loads);
    EXPECT_EQ(item("needs.zqi"), -1);
}

TEST_F(DumpImportList, UnloadableDumpsAndCachesAreRetried)
{
    // The XML breaks off inside an open item, so it cannot be parsed. By name this dump sorts
    // before the good one and is entry 0 below.
    zt::writeFile(factory() / "broken.vdb", "<soundinfos version=\"110\"><item>");
    writeDump("good.vdb", "good.zqi");
    ImportList list = build();
    ASSERT_TRUE(compareWithCache(list));
    EXPECT_FALSE(importListEntry(list[0]));
    // The changed kind keeps the entry out of the cache, which is why the next comparison finds
    // the dump unknown and tries it again.
    EXPECT_EQ(list[0].kind, kUnloadableDump);
    EXPECT_TRUE(importListEntry(list[1]));
    ASSERT_TRUE(writeCacheFile(list));
    EXPECT_EQ(cacheText().find("broken"), std::string::npos);
    EXPECT_TRUE(runStart()); // the broken dump counts as new every time

    // A cache of another version, or one that does not parse, says nothing.
    for (const std::string& text : { std::string("<soundinfos-cache version=\"102\"/>"),
             std::string("<soundinfos-cache version=\"101\"><file>"), std::string("<other version=\"101\"/>") }) {
        zt::writeFile(user() / kDumpCacheFile, text);
        ImportList fresh;
        fresh.push_back(ImportListEntry());
        // The cache just replaced knew this dump as unchanged, so a true answer here can only mean
        // that the new text was disregarded.
        fresh[0].file.setPath((factory() / "good.vdb").string());
        EXPECT_TRUE(compareWithCache(fresh)) << text;
        EXPECT_TRUE(fresh[0].dirty);
    }
}

TEST_F(DumpImportList, ReadingACacheFile)
{
    std::filesystem::create_directories(library() / "Here");
    // Version 100 is still read, although the writer puts 101 and a cache of version 102 is
    // ignored. The unknown "note" element is skipped.
    zt::writeFile(dir / "old.cache",
                  "<soundinfos-cache version=\"100\">"
                  "<file><modification-date>2011/03/15-14:02:33</modification-date><note/>"
                  "<url root=\"factory\">x.vdb</url>"
                  "<all><components><component>C</component></components><url root=\"lib\">Here</url></all></file>"
                  "<file/>"
                  "<file><url root=\"unknown\">y.vdb</url></file>"
                  "</soundinfos-cache>");
    ImportList list;
    readCacheFile(QV::GP::FileName((dir / "old.cache").string()), list);
    // Three file elements give two entries: the empty one is dropped, while the one with an
    // unknown root stays, without a file name.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].file.fullPath(), (factory() / "x.vdb").string());
    EXPECT_EQ(list[0].date, boost::posix_time::time_from_string("2011-03-15 14:02:33"));
    EXPECT_EQ(list[0].baseFolder.fullPath(), library().string() + "/Here/");
    EXPECT_EQ(list[0].components, std::set<std::string>{ "C" });
    // Reading alone judges nothing, so an entry keeps its starting state until a comparison.
    EXPECT_TRUE(list[0].dirty);
    EXPECT_FALSE(list[0].decided);
    EXPECT_TRUE(list[1].file.isNone()); // did not resolve: matches no dump
    EXPECT_TRUE(list[1].date.is_special());
}

} // namespace
