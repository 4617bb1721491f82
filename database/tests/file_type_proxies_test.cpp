/*
 * Checks the file kinds themselves: which kinds the table holds, which folders they name, what
 * entering a file stores, and how sound info travels between files, items and XML. Most tests set
 * the sample preference, build the table and fetch a proxy by its position or by file type. Items
 * come from the fixture's itemOf, which switches the per-file import off, so their values come
 * from the test's own calls. Patch files are generated by a Python helper from a few header
 * fields. The last tests cover building records from items, user sets and the lookup by name.
 */
#include "database/file_kind_table.h"
#include "database/file_type_proxies.h"
#include "database/sound_info_import.h"
#include "database/sound_info_mapping.h"

#include "database/tests/patch_test_support.h"
#include "file_kinds_test_support.h"

#include "db_test_support.h"
#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"
#include "sound/sound_info.h"
#include "sound/sound_info_document.h"
#include "varave/gp/file_finder.h"
#include "varave/qvxml/qvxml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace QV::DB;
namespace GP = QV::GP;
namespace fs = std::filesystem;

using FileKinds = dbtest::FileKindsTest;

// The trailing slash matches the form in which addSearchFolder stores its folders, so results can
// be compared for equality.
GP::FileName folderOf(const fs::path& path)
{
    return GP::FileName(path.string() + "/");
}

// Patch files from their header fields alone (offset, format, value), as
// data/patch_files.py lays them out, in one python run; no patch data
// follows.
struct PatchSpec {
    // The fields are the text of Python tuples separated by commas, pasted unchanged into the list
    // handed to patch_files.header.
    fs::path path;
    int size;
    std::string fields;
};
void writePatches(const std::vector<PatchSpec>& patches)
{
    // Paths go into raw Python literals, which keeps backslashes as they are; a path must not
    // contain a single quote, as that would end the literal.
    std::string script = "import patch_files\n";
    for (const PatchSpec& p : patches)
        script += "patch_files.write(r'" + p.path.string() + "', patch_files.header(" + std::to_string(p.size)
            + ", '<', [" + p.fields + "]))\n";
    dbtest::python(script);
}

// A complete field list by itself. kGen3, in contrast, is always followed directly by further
// tuples here and so has to bring its own trailing comma.
const std::string kGen1 = "(0,'I',0x7FA89012),(8,'H',0x10),(28,'I',5000)";
using dbtest::kGen3;

TEST_F(FileKinds, TableOrderNamesAndTheSamplesPreference)
{
    struct Row {
        const char* name;
        const char* kind;
    };
    // The order is part of what is tested, since other tests fetch proxies by position: 0 is
    // "Instrument", 3 "Presets" and 6 "Sample". The two sample kinds come last, so the first six
    // rows hold for both settings.
    const std::vector<Row> all = {{"Instrument", "ZantrelInstrument"}, {"Multi", "ZantrelMulti"},
                                  {"Bank", "ZantrelBank"},             {"Presets", "ZantrelPreset"},
                                  {"Groups", "ZantrelGroup"},          {"Monolith", "ZantrelMonolith"},
                                  {"Sample", "TypeSample"},            {"Recycle", "TypeSample"}};
    for (const bool samples : {false, true}) {
        SCOPED_TRACE(samples ? "samples on" : "samples off");
        // The second round builds over the first table: 8 kinds afterwards, not 14, show that a
        // build replaces the earlier kinds.
        gPreferences.dbSearchSamples = samples;
        BuildFileKindTable();
        const std::vector<FileTypeProxy*> proxies = fileTypeProxies();
        ASSERT_EQ(proxies.size(), samples ? 8u : 6u);
        for (std::size_t i = 0; i < proxies.size(); ++i) {
            EXPECT_EQ(proxies[i]->name(), all[i].name);
            EXPECT_EQ(proxies[i]->kindName(), all[i].kind);
        }
        const FileTypeProxy* wav = proxyForFileType(GP::getFileType(GP::kFileTypeWav));
        const FileTypeProxy* rex = proxyForFileType(GP::findFileTypeByExtension("rx2"));
        // With samples off these types have no kind and the lookup gives null, which is turned
        // into "none" here to keep the comparison from dereferencing it.
        EXPECT_EQ(wav ? wav->name() : "none", samples ? "Sample" : "none");
        EXPECT_EQ(rex ? rex->name() : "none", samples ? "Recycle" : "none");
        EXPECT_EQ(proxyForFileType(GP::findFileTypeByExtension("zqm"))->name(), "Multi");
        EXPECT_EQ(proxyForFileType(GP::findFileTypeByExtension("zqx"))->name(), "Monolith");
        EXPECT_EQ(proxyForFileType(GP::findFileTypeByExtension("zqi"))->name(), "Instrument");
        // A type nobody registered a kind for.
        EXPECT_EQ(proxyForFileType(GP::getFileType(GP::kFileTypeXml)), nullptr);
    }
}

TEST_F(FileKinds, FolderFunctionsReadTheSearchFoldersAtEachCall)
{
    BuildFileKindTable();
    const std::vector<FileTypeProxy*> proxies = fileTypeProxies();
    FileTypeProxy& instrument = *proxies[0];
    FileTypeProxy& presets = *proxies[3];
    GP::FileName out;

    // No search folders: every kind but "Presets" has no folder.
    EXPECT_EQ(instrument.userFolderCount(), 0u);
    EXPECT_FALSE(instrument.factoryFolder(out));
    // Added after the table was built, yet counted below: the folder functions look at the
    // preferences when called and keep no copy.
    const fs::path first = addSearchFolder("first");
    addSearchFolder("second");
    EXPECT_EQ(instrument.userFolderCount(), 2u);
    // folderForIndex counts the factory folder as 0, so its index 1 is userFolder(0), the first
    // search folder.
    ASSERT_TRUE(instrument.folderForIndex(1, out));
    EXPECT_EQ(out, folderOf(first));
    // An index equal to the count names nothing and leaves the output alone.
    EXPECT_FALSE(instrument.userFolder(2, out));
    EXPECT_EQ(out, folderOf(first));

    // "Presets" does not depend on the search folders: with two of them set it still has one user
    // folder, and userFolder gives that one for index 7 as well as for 0.
    EXPECT_EQ(presets.userFolderCount(), 1u);
    GP::FileName user;
    GP::FileName other;
    ASSERT_TRUE(presets.userFolder(0, user));
    ASSERT_TRUE(presets.userFolder(7, other));
    EXPECT_EQ(user, userPresetsFolder().toFileName());
    EXPECT_EQ(other, user);
    ASSERT_TRUE(presets.factoryFolder(out));
    EXPECT_EQ(out, presetsFolder().toFileName());
}

// A kind with a 64-bit factory folder, reached through the special index.
class Folder64Proxy : public FileTypeProxyWithFunctions<AudioFileTypeProxy> {
public:
    // The three empty functions leave the kind without a factory folder and with zero user
    // folders, so the override below is its sole source of a folder.
    explicit Folder64Proxy(GP::FileName folder)
        : FileTypeProxyWithFunctions(GP::getFileTypeGroup(GP::kFileTypeGroupAudio), "Sample", {}, {}, {}),
          folder_(std::move(folder))
    {
    }
    bool factoryFolder64(GP::FileName& out) override
    {
        out = folder_;
        return true;
    }

private:
    GP::FileName folder_;
};

TEST_F(FileKinds, SpecialIndexReachesTheSixtyFourBitFactoryFolder)
{
    // The sample lies one level down to show that the finder descends, and the text file beside it
    // to show that other types are passed over.
    fs::create_directories(dir / "x64" / "sub");
    zt::writeFile(dir / "x64" / "sub" / "a.wav", std::string("x"));
    zt::writeFile(dir / "x64" / "notes.txt", std::string("x"));
    Folder64Proxy proxy(folderOf(dir / "x64"));
    GP::FileName out;
    EXPECT_FALSE(proxy.folderForIndex(0, out)); // no factory folder (empty function)
    EXPECT_EQ(proxy.userFolderCount(), 0u);
    ASSERT_TRUE(proxy.folderForIndex(kFactoryFolder64Index, out));
    EXPECT_EQ(out, folderOf(dir / "x64"));

    std::unique_ptr<GP::FileFinder> finder = openProxyFolderFinder(proxy, kFactoryFolder64Index);
    ASSERT_NE(finder, nullptr);
    ASSERT_TRUE(finder->next(out));
    EXPECT_EQ(out.fullPath(), (dir / "x64" / "sub" / "a.wav").string());
    EXPECT_FALSE(finder->next(out));
    // A folder index that names no folder gives no finder, so callers have to test for null.
    EXPECT_EQ(openProxyFolderFinder(proxy, 0), nullptr);
}

// The entering rules, one row per file: the "Size" and "Tempo" each stores.
TEST_F(FileKinds, EnteringFilesStoresSizeAndTempo)
{
    // Needed before the build, or the ".wav" and ".rx2" rows would find no proxy.
    gPreferences.dbSearchSamples = true;
    BuildFileKindTable();
    // Loops state their tempo through the marker reader; the file's name
    // tells this fake what to answer.
    setSampleMarkerReader([](const GP::FileName& file, SampleMarkerFacts& facts) {
        const std::string name = file.getBaseName();
        // Each name breaks one condition and leaves the others intact. Without valid slices the
        // tempo is not stored, even though tempoValid is set and the value is usable.
        facts.slicesValid = name != "noslices";
        facts.tempoValid = true;
        // Tempos are stored in thousandths: 95.0 becomes 95000. For "huge", 3e6 would become
        // 3,000,000,000, above the 2,147,483,647 an int32_t holds, and no tempo is stored.
        facts.tempo = name == "infinite" ? std::numeric_limits<double>::infinity()
                    : name == "huge"     ? 3e6
                                         : 95.0;
        // A stated tempo goes before the computed one: this file answers with both 120 and 95, and
        // 120000 is stored.
        if (name == "stated")
            facts.explicitTempo = 120.0;
        return true;
    });
    struct Row {
        const char* file;
        bool entered;  // generation 1 has no sound info to read
        int32_t size;  // -1: no "Size"
        int32_t tempo; // -1: no "Tempo"
    };
    // The size of a patch comes from its header, not from the file's length: 1536 bytes of samples
    // give 2, where the 222 bytes on disk would give 0. The vast one has 2^42 / 1024 = 2^32 KiB
    // and is held at the largest int32_t, unlike a tempo that is too large, which is dropped.
    writePatches({{dir / "gen1.zqi", 36, kGen1},
                  {dir / "gen3.zqi", 222, kGen3 + "(38,'I',1536),(50,'I',0)"},
                  // 2^42 bytes of samples: more KiB than the stored integer holds.
                  {dir / "vast.zqi", 222, kGen3 + "(38,'I',0),(50,'I',1024)"}});
    // The two lengths lie on either side of the rounding limit. Sizes go to the nearest KiB with
    // halves upward: 1535 / 1024 is just under 1.5 and gives 1, 1536 / 1024 is exactly 1.5 and
    // gives 2.
    zt::writeFile(dir / "short.wav", std::string(1535, 'x'));
    zt::writeFile(dir / "even.wav", std::string(1536, 'x'));
    for (const char* loop : {"stated.rx2", "computed.rx2", "noslices.rx2", "infinite.rx2", "huge.rx2"})
        zt::writeFile(dir / loop, std::string(10, 'x'));
    const std::vector<Row> rows = {
        {"gen1.zqi", false, 0, -1},
        {"gen3.zqi", true, 2, -1},
        {"vast.zqi", true, std::numeric_limits<int32_t>::max(), -1},
        {"short.wav", true, 1, -1},
        {"even.wav", true, 2, -1},
        {"stated.rx2", true, 0, 120000},
        {"computed.rx2", true, 0, 95000},
        {"noslices.rx2", true, 0, -1},
        {"infinite.rx2", true, 0, -1},
        {"huge.rx2", true, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        GP::FileName file((dir / row.file).string());
        // The type has to be detected first, as the proxy is chosen by it.
        file.detectFileType();
        FileTypeProxy* proxy = proxyForFileType(file.fileType());
        ASSERT_NE(proxy, nullptr);
        const int32_t item = itemOf(dir / row.file);
        // A false result does not mean that nothing was stored: the generation 1 patch still gets
        // its size, kind attribute and name, which are checked below for every row.
        EXPECT_EQ(proxy->enterFile(file, item), row.entered);
        const PropertyValue size = value(item, "Size");
        const PropertyValue tempo = value(item, "Tempo");
        // -1 stands for a value that is not there, which keeps it apart from a stored 0 such as
        // that of the 10-byte loops.
        EXPECT_EQ(size.isEmpty() ? -1 : size.integer(), row.size);
        EXPECT_EQ(tempo.isEmpty() ? -1 : tempo.integer(), row.tempo);
        EXPECT_TRUE(db().itemHasAttribute(item, proxy->kindName()));
        // Patches are named without extension, other files with it.
        const std::string expectedName
            = file.getExtension(false) == "zqi" ? file.getBaseName() : file.composePathString(true);
        EXPECT_EQ(value(item, "Name").text(), expectedName);
    }
}

TEST_F(FileKinds, PatchWithoutSoundInfoReadsEmptyButDoesNotExport)
{
    BuildFileKindTable();
    FileTypeProxy& instrument = *fileTypeProxies()[0];
    writePatches({{dir / "bare.zqi", 222, kGen3 + "(4,'I',0)"}});
    const GP::FileName file((dir / "bare.zqi").string());
    QV::SND::SoundInfo info;
    // Having no sound info is not a read error: the call succeeds and leaves an empty record.
    // exportFile then refuses it and adds no element, while a missing file already fails in the
    // read.
    EXPECT_TRUE(instrument.readSoundInfo(file, info));
    EXPECT_TRUE(info.isEmpty());

    QV::XML::XmlDocument document;
    ASSERT_TRUE(QV::XML::createXmlDocument(document, "soundinfos"));
    QV::XML::XmlNode root;
    ASSERT_TRUE(QV::XML::xmlDocumentElement(document, root));
    EXPECT_FALSE(instrument.exportFile(file, root));
    // The XML calls move the node they are given, so a copy is passed and root stays on the
    // document element.
    QV::XML::XmlNode child = root;
    EXPECT_FALSE(QV::XML::xmlFirstChildElement(child));
    // A missing file cannot be read at all.
    EXPECT_FALSE(instrument.readSoundInfo(GP::FileName((dir / "absent.zqi").string()), info));
}

// An item's record goes back into its patch file, and out as XML with the
// kind name.
TEST_F(FileKinds, PatchAttributesWriteBackAndExport)
{
    BuildFileKindTable();
    FileTypeProxy& instrument = *fileTypeProxies()[0];
    const fs::path path = dir / "Grand.zqi";
    dbtest::python("import patch_files\npatch_files.write(sys.argv[1], patch_files.header(222, '<', [" + kGen3
                       + "(4,'I',16)]), b'p' * 16)",
                   {path.string()});
    const GP::FileName file(path.string());
    const int32_t item = itemOf(path);
    // The name is required for exportItem below; the item at the end of the test lacks it and is
    // refused.
    db().setItemValue(item, db().keyForPath("Name"), PropertyValue("Grand"));
    db().setItemValue(item, db().keyForPath("Vendor"), PropertyValue("Quorvane"));
    db().addItemAttribute(item, "Warm");
    db().addItemAttribute(item, "Sound"); // reserved: not written into the file
    ASSERT_TRUE(instrument.writeFileSoundInfo(file, item));
    QV::SND::SoundInfo stored;
    ASSERT_TRUE(instrument.readSoundInfo(file, stored));
    // Read back from the file, so these values have really made the way from the item through the
    // patch and out again.
    EXPECT_EQ(stored.vendor, "Quorvane");
    EXPECT_EQ(stored.attributes, (std::set<std::string>{"Warm"}));

    QV::XML::XmlDocument document;
    ASSERT_TRUE(QV::XML::createXmlDocument(document, "soundinfos"));
    QV::XML::XmlNode root;
    ASSERT_TRUE(QV::XML::xmlDocumentElement(document, root));
    // The order matters to the loop below, which takes the first element as the item's export and
    // the one after it as the file's.
    ASSERT_TRUE(instrument.exportItem(item, root));
    ASSERT_TRUE(instrument.exportFile(file, root));
    QV::XML::XmlNode child = root;
    for (const bool fromItem : {true, false}) {
        SCOPED_TRACE(fromItem ? "item" : "file");
        // The first round goes from root down to its first child, the second from that child to
        // its sibling; child carries the position from one round to the next.
        ASSERT_TRUE(fromItem ? QV::XML::xmlFirstChildElement(child, "soundinfo")
                             : QV::XML::xmlNextSiblingElement(child, "soundinfo"));
        QV::SND::SoundInfo back;
        ASSERT_TRUE(QV::SND::readSoundInfoElement(back, child));
        EXPECT_EQ(back.name, "Grand");
        // Neither the item nor the file was given the kind name, so both exports must have added
        // it themselves.
        EXPECT_TRUE(back.attributes.count("ZantrelInstrument"));
        EXPECT_TRUE(back.attributes.count("Warm"));
        // exportItem keeps the reserved text. The file never received it from writeFileSoundInfo,
        // so its export cannot have it.
        EXPECT_EQ(back.attributes.count("Sound"), fromItem ? 1u : 0u);
    }
    // An item without "Name" does not export.
    EXPECT_FALSE(instrument.exportItem(itemOf(dir / "nameless.zqi"), root));
}

TEST_F(FileKinds, SamplesAreNeverWrittenAndExportWithoutOpening)
{
    gPreferences.dbSearchSamples = true;
    BuildFileKindTable();
    // Position 6 exists only while the sample preference is on.
    FileTypeProxy& sample = *fileTypeProxies()[6];
    const fs::path path = dir / "kick.wav";
    zt::writeFile(path, std::string("RIFF"));
    const std::string before = dbtest::sha256(path.string());
    const int32_t item = itemOf(path);
    db().addItemAttribute(item, "Punchy");
    // Reports success although nothing is written, so a caller cannot conclude from true that the
    // file now holds the attributes. The equal hashes show that it was left alone.
    EXPECT_TRUE(sample.writeFileSoundInfo(GP::FileName(path.string()), item));
    EXPECT_EQ(dbtest::sha256(path.string()), before);

    // exportFile names the record after the file and never opens it.
    QV::XML::XmlDocument document;
    ASSERT_TRUE(QV::XML::createXmlDocument(document, "soundinfos"));
    QV::XML::XmlNode root;
    ASSERT_TRUE(QV::XML::xmlDocumentElement(document, root));
    // This file was never created; success therefore shows that the name and kind are taken from
    // the path and the proxy alone.
    EXPECT_TRUE(sample.exportFile(GP::FileName((dir / "gone.wav").string()), root));
    QV::XML::XmlNode child = root;
    ASSERT_TRUE(QV::XML::xmlFirstChildElement(child, "soundinfo"));
    QV::SND::SoundInfo back;
    ASSERT_TRUE(QV::SND::readSoundInfoElement(back, child));
    EXPECT_EQ(back.name, "gone.wav");
    EXPECT_EQ(back.attributes, (std::set<std::string>{"TypeSample"}));
}

// --- items to records -------------------------------------------------------------

TEST_F(FileKinds, BuildSoundInfoFromAnItem)
{
    const int32_t item = itemOf(dir / "pad.zqi");
    QV::SND::SoundInfo info;
    info.name = "untouched";
    // On an item that yields no record the call returns false and leaves the caller's record as it
    // was.
    EXPECT_FALSE(buildSoundInfo(info, item, false));
    EXPECT_EQ(info.name, "untouched");

    db().setItemValue(item, db().keyForPath("Name"), PropertyValue(7)); // not a text
    db().setItemValue(item, db().keyForPath("Vendor"), PropertyValue("Quorvane"));
    db().setItemValue(item, db().keyForPath("Bank"), PropertyValue("Pads"));
    db().setItemValue(item, db().keyForPath("Components"), PropertyValue(TextList{"Reverb", "Delay"}));
    db().setItemValue(item, db().keyForPath("External Components"), PropertyValue(TextList{"Delay"}));
    for (const char* text : {"Warm", "Sound", "ZantrelInstrument"})
        db().addItemAttribute(item, text);
    // A leftover that must vanish: with both lists present, the external components replace what
    // the record held. "Components" itself goes into modules.
    info.components = {"stale"};
    ASSERT_TRUE(buildSoundInfo(info, item, false));
    // The number stored as "Name" does not stop the build; it is read as an empty text and
    // overwrites "untouched".
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.vendor, "Quorvane");
    EXPECT_EQ(info.banks, (std::set<std::string>{"Pads"}));
    EXPECT_EQ(info.modules, (std::set<std::string>{"Delay", "Reverb"}));
    EXPECT_EQ(info.components, (std::set<std::string>{"Delay"}));
    // "Sound" is a reserved type text; the kind name is not.
    EXPECT_EQ(info.attributes, (std::set<std::string>{"Warm", "ZantrelInstrument"}));

    // The last argument decides whether reserved type texts are kept, here "Sound".
    QV::SND::SoundInfo reserved;
    ASSERT_TRUE(buildSoundInfo(reserved, item, true));
    EXPECT_EQ(reserved.attributes, (std::set<std::string>{"Sound", "Warm", "ZantrelInstrument"}));

    // Without a "Components" list the external ones are not read.
    db().removeItemKey(item, db().keyForPath("Components"));
    QV::SND::SoundInfo noList;
    noList.components = {"kept"};
    ASSERT_TRUE(buildSoundInfo(noList, item, false));
    // The record's earlier components survive in this case, so a caller that reuses a record has
    // to expect old entries.
    EXPECT_EQ(noList.components, (std::set<std::string>{"kept"}));
}

TEST_F(FileKinds, UserSetValuesTravelBetweenItemsAndRecords)
{
    installSoundInfoHooks(soundInfoToItem, itemToSoundInfo);
    ASSERT_TRUE(createUserSet("Mood"));
    ASSERT_TRUE(addUserSetValue("Mood", "Calm"));
    const int32_t item = itemOf(dir / "a.zqi");
    db().setItemValue(item, db().keyForPath("Name"), PropertyValue("a"));
    // One text of each sort: a user-set value, a free attribute, a kind, a kind name and a
    // reserved text.
    for (const char* text : {"Calm", "Bright", "Effect", "ZantrelMulti", "Invalid File"})
        db().addItemAttribute(item, text);

    // The hook alone leaves out kinds and kind names; the record then takes
    // every attribute that is no reserved type text.
    QV::SND::SoundInfo hooked;
    ASSERT_TRUE(itemToSoundInfo(hooked, item, false));
    EXPECT_EQ(hooked.attributes, (std::set<std::string>{"Bright", "Calm"}));
    QV::SND::SoundInfo info;
    ASSERT_TRUE(buildSoundInfo(info, item, false));
    EXPECT_EQ(info.attributes, (std::set<std::string>{"Bright", "Calm", "Effect", "ZantrelMulti"}));
    // Keyed by the value, with the set's name behind it. "Bright" belongs to no set and so appears
    // among the attributes only.
    EXPECT_EQ(info.userValues, (std::map<std::string, std::string>{{"Calm", "Mood"}}));
    QV::SND::SoundInfo all;
    ASSERT_TRUE(buildSoundInfo(all, item, true));
    EXPECT_EQ(all.attributes,
              (std::set<std::string>{"Bright", "Calm", "Effect", "Invalid File", "ZantrelMulti"}));

    // Writing a record with a user-set value puts the value into that set.
    QV::SND::SoundInfo incoming;
    incoming.name = "b";
    // The value comes first, then its set. "Dark" is not yet in "Mood"; writing the record both
    // marks the item and extends the set.
    incoming.setUserValue("Dark", "Mood");
    const int32_t other = itemOf(dir / "b.zqi");
    db().writeSoundInfo(incoming, other);
    EXPECT_TRUE(db().itemHasAttribute(other, "Dark"));
    EXPECT_EQ(members("Mood"), (std::vector<std::string>{"Calm", "Dark"}));
    // The fixture's own TearDown does not clear these hooks, so the test empties them itself.
    installSoundInfoHooks({}, {});
}

TEST_F(FileKinds, LookupByNameIgnoresCaseAndKeepsToItsKind)
{
    // The files need not exist, because an item is made from its path alone. The kind is given as
    // an attribute, which is what the lookups tell samples and monoliths apart by.
    const auto add = [&](const std::string& path, const std::string& name, const char* kind) {
        const int32_t item = itemOf(path);
        db().setItemValue(item, db().keyForPath("Name"), PropertyValue(name));
        db().addItemAttribute(item, kind);
    };
    add("/s/kick.wav", "kick.wav", kKindSample);
    add("/t/Kick.WAV", "Kick.WAV", kKindSample);
    add("/m/kick.wav", "kick.wav", kKindMonolith);
    add("/s/snare.wav", "snare.wav", kKindSample);

    // Filled beforehand to show that a lookup replaces the list instead of adding to it.
    std::vector<BPath> found = {BPath("stale")};
    findSamplesByName(BPath("KICK.wav"), found);
    std::vector<std::string> texts;
    for (const BPath& path : found)
        texts.push_back(path.toText(false, BPath::kPosix));
    // Both spellings match "KICK.wav", and the monolith of the same name is left out.
    EXPECT_EQ(texts, (std::vector<std::string>{"/s/kick.wav", "/t/Kick.WAV"}));

    findMonolithsByName(BPath("kick.WAV"), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].toText(false, BPath::kPosix), "/m/kick.wav");
    findSamplesByName(BPath("hat.wav"), found);
    // Without a match the list is emptied too, so the monolith from the call before is gone.
    EXPECT_TRUE(found.empty());
}

} // namespace
