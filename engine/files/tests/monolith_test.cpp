#include "engine/files/monolith.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/monolith_cache.h"
#include "engine/files/monolith_writer.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path_file_operations.h"

#include "monolith_test_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using zt::le16;
using zt::le32;

// A relative path of folder elements ending in a file (or a folder).
BPath inner(std::initializer_list<const char*> names, bool lastIsFolder = false)
{
    BPath path;
    std::size_t i = 0;
    for (const char* name : names) {
        BPathElement element;
        element.text = name;
        ++i;
        element.kind = (i == names.size() && !lastIsFolder) ? BPathElement::kFile : BPathElement::kFolder;
        path.addElement(element);
    }
    return path;
}

BPath monolithItemPath(const BPath& container, const BPath& innerPath)
{
    BPath path;
    path.setContainerPath(container, innerPath);
    return path;
}

std::string text(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count)
{
    return std::string(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

class MonolithTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearMonolithCache();
        installMonolithServices();
    }
    void TearDown() override
    {
        mt::removeMonolithServices();
    }

    // The test tree: folders, a nested folder, all three file kinds, and two
    // names that differ only in case.
    static mt::Item tree()
    {
        return mt::folder("", {
            mt::folder("Samples", {
                mt::folder("Deep", {mt::file("hat.wav", 2, "HATHAT", 7)}),
                mt::file("Kick.wav", 2, "KICKDATA1", 0x11223344),
                mt::file("kick.WAV", 2, "second", 2),
            }),
            mt::folder("Empty", {}),
            mt::file("inst.zqi", 3, "PATCH", 9),
            mt::file("readme.txt", 4, "hello monolith"),
        });
    }

    zt::TempDir dir;
};

TEST_F(MonolithTest, WriterLaysOutTheResourceContainerExample)
{
    const std::string png(100, 'p');
    zt::writeFile(dir / "a.png", png);
    MonolithWriter writer;
    MonolithWriter::FolderNode pictures;
    pictures.name = "pictures";
    MonolithWriter::FileNode picture;
    picture.name = "a.png";
    picture.source = diskPath(dir / "a.png");
    pictures.files.push_back(picture);
    writer.root.folders.push_back(pictures);
    ASSERT_EQ(writer.write(diskPath(dir / "res.zqr")), MonolithWriter::Result::kOk);

    const auto b = zt::readFile(dir / "res.zqr");
    ASSERT_EQ(b.size(), 212u);
    EXPECT_EQ(le32(b, 0), 0x5E70AC54u);
    EXPECT_EQ(le16(b, 4), 0x110);
    EXPECT_EQ(le32(b, 10), 255u);
    EXPECT_EQ(le32(b, 14), 1u);
    EXPECT_EQ(le16(b, 22), 26); // 8 + 2 * 9
    EXPECT_EQ(le32(b, 24), 48u);
    EXPECT_EQ(le16(b, 28), 1);
    EXPECT_EQ(le32(b, 48), 0x5E70AC54u);
    EXPECT_EQ(le32(b, 48 + 14), 1u);
    EXPECT_EQ(le32(b, 48 + 24), 90u);
    EXPECT_EQ(le16(b, 48 + 28), 4);
    EXPECT_EQ(le32(b, 90), 0x2AE905FAu);
    EXPECT_EQ(le32(b, 90 + 14), 100u);
    EXPECT_EQ(text(b, 112, 100), png);

    // The same bytes as the layout built by hand.
    mt::Builder builder;
    EXPECT_EQ(b, builder.build(mt::folder("", {mt::folder("pictures", {mt::file("a.png", 4, png)})})));
}

TEST_F(MonolithTest, WriterOutputMatchesTheLayoutAndRefusesWhatItCannotWrite)
{
    // Sources for every file of the tree.
    std::function<void(const mt::Item&, MonolithWriter::FolderNode&)> convert = [&](const mt::Item& item,
                                                                                      MonolithWriter::FolderNode& node) {
        node.name = item.name;
        for (const mt::Item& child : item.children) {
            if (child.kind == 1) {
                node.folders.emplace_back();
                convert(child, node.folders.back());
                continue;
            }
            const auto source = dir / ("src-" + child.data);
            zt::writeFile(source, child.data);
            MonolithWriter::FileNode file;
            file.kind = child.kind;
            file.name = child.name;
            file.source = diskPath(source);
            file.extraWord = child.word;
            node.files.push_back(file);
        }
    };
    MonolithWriter writer;
    writer.firstWord = 0x4210;
    convert(tree(), writer.root);
    std::vector<double> progress;
    writer.progress = [](double bytes, void* user) { static_cast<std::vector<double>*>(user)->push_back(bytes); };
    writer.progressUser = &progress;
    ASSERT_EQ(writer.write(diskPath(dir / "w.zqx")), MonolithWriter::Result::kOk);
    mt::Builder builder;
    builder.libraryWord = 0x4210;
    EXPECT_EQ(zt::readFile(dir / "w.zqx"), builder.build(tree()));
    EXPECT_EQ(progress.size(), 5u);

    // A source that cannot be opened leaves no entry behind.
    MonolithWriter missing;
    MonolithWriter::FileNode gone;
    gone.name = "gone.txt";
    gone.source = diskPath(dir / "nope");
    MonolithWriter::FileNode kept;
    kept.name = "kept.txt";
    kept.source = diskPath(dir / "src-hello monolith");
    missing.root.files = {gone, kept};
    ASSERT_EQ(missing.write(diskPath(dir / "m.zqr")), MonolithWriter::Result::kOk);
    EXPECT_EQ(zt::readFile(dir / "m.zqr"),
              mt::Builder().build(mt::folder("", {mt::file("kept.txt", 4, "hello monolith")})));

    // An empty root is refused and writes nothing; a failed write keeps the
    // old container whole.
    MonolithWriter empty;
    empty.root.files = {gone};
    EXPECT_EQ(empty.write(diskPath(dir / "m.zqr")), MonolithWriter::Result::kEmptyRoot);
    EXPECT_EQ(zt::readFile(dir / "m.zqr").size(), 22u + 26 + 22 + 14);
    MonolithWriter::FolderNode root;
    root.files = {kept};
    EXPECT_EQ(MonolithLayout::assign(root, 0), 22 + 26 + 22 + 14);
    EXPECT_EQ(root.files[0].position, 48);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    for (const std::string& name : left)
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    MonolithWriter::FileNode sample;
    for (const char* ext : {"WAV", "AIF", "AIFF", "QCW", "FLAC"}) {
        sample.itemByte = 9;
        MonolithWriter::audioFormatFromExtension(sample, ext);
        const std::string e = ext;
        EXPECT_EQ(sample.itemByte, e == "WAV" ? 1 : e == "QCW" ? 3 : e == "FLAC" ? 9 : 2) << ext;
    }
}

TEST_F(MonolithTest, ItemsAreFoundInEveryStoredFormAndOpenAsWindows)
{
    struct Form {
        const char* name;
        bool big;
        uint16_t version;
    };
    for (const Form form : {Form{"le.zqx", false, 0x110}, Form{"be.zqx", true, 0x110}, Form{"old.zqx", false, 0x100},
                            Form{"oldbe.zqs", true, 0x100}}) {
        SCOPED_TRACE(form.name);
        mt::Builder builder;
        builder.big = form.big;
        builder.version = form.version;
        zt::writeFile(dir / form.name, builder.build(tree()));
        const BPath container = diskPath(dir / form.name);

        for (const bool cached : {false, true}) {
            BMonolith::useDirectoryCache(cached);
            BFile file;
            uint32_t size = 0;
            uint32_t second = 0;
            ASSERT_EQ(file.open(monolithItemPath(container, inner({"SAMPLES", "DEEP", "HAT.WAV"})), false, false, 0, &size,
                                &second),
                      BFile::kOk);
            EXPECT_EQ(size, 6u);
            EXPECT_EQ(second, 7u);
            const uint32_t offset = file.tell();
            char data[6];
            ASSERT_EQ(file.read(data, 6), 6u);
            EXPECT_EQ(std::string(data, 6), "HATHAT");
            file.close();

            // A direct lookup takes the first of two names differing in case.
            ASSERT_EQ(file.open(monolithItemPath(container, inner({"samples", "KICK.wav"})), false, false, 0, &size, &second),
                      BFile::kOk);
            if (!cached) {
                EXPECT_EQ(size, 9u);
                EXPECT_EQ(second, 0x11223344u);
            }
            file.close();
            ASSERT_EQ(file.open(monolithItemPath(container, inner({"Samples", "kick.WAV"})), false, false, 0, &size, &second),
                      BFile::kOk);
            // Exact names win in the cache; the direct walk takes the first.
            EXPECT_EQ(size, cached ? 6u : 9u);
            file.close();

            ASSERT_EQ(file.open(monolithItemPath(container, inner({"inst.zqi"})), false, false, 0, &size), BFile::kOk);
            EXPECT_EQ(size, 5u);
            file.close();
            ASSERT_EQ(file.open(monolithItemPath(container, inner({"README.TXT"})), false, false, 0, &size), BFile::kOk);
            EXPECT_EQ(size, 14u);
            file.close();
            // A file is no folder on the way.
            EXPECT_EQ(file.open(monolithItemPath(container, inner({"readme.txt", "x"})), false, false), BFile::kItemNotFound);
            EXPECT_EQ(file.open(monolithItemPath(container, inner({"Samples", "none.wav"})), false, false), BFile::kItemNotFound);

            EXPECT_TRUE(itemExistsInMonolith(monolithItemPath(container, inner({"Samples", "Deep"}, true))));
            EXPECT_TRUE(monolithItemPath(container, inner({"Empty"}, true)).exists());
            EXPECT_FALSE(monolithItemPath(container, inner({"Nothing"}, true)).exists());

            BFile raw;
            ASSERT_EQ(raw.openFile(container, false, false), BFile::kOk);
            BMonolith::MonolithBase base;
            uint32_t at = 0;
            ASSERT_TRUE(base.locateSample(raw, inner({"Samples", "Deep", "hat.wav"}), at));
            EXPECT_EQ(at, offset);
            at = 0;
            EXPECT_FALSE(base.locatePatch(raw, inner({"Samples", "Deep", "hat.wav"}), at)) << "wrong record kind";
            std::string name;
            at = 0;
            ASSERT_TRUE(base.firstEntryOfKind(raw, 3, name, at));
            EXPECT_EQ(name, "inst.zqi");
        }
    }
}

TEST_F(MonolithTest, NamesMatchThroughTheProgramsCaseMappingInBothEntryForms)
{
    // 0xE9 is e acute in Windows-1252 (and U+00E9 in the UTF-16 form).
    const mt::Item root = mt::folder("", {mt::file("caf\xE9.wav", 4, "coffee")});
    for (const uint16_t version : {uint16_t(0x100), uint16_t(0x110)}) {
        mt::Builder builder;
        builder.version = version;
        const std::string name = version == 0x100 ? "old.zqx" : "new.zqx";
        zt::writeFile(dir / name, builder.build(root));
        for (const bool cached : {false, true}) {
            BMonolith::useDirectoryCache(cached);
            BFile file;
            uint32_t size = 0;
            EXPECT_EQ(file.open(monolithItemPath(diskPath(dir / name), inner({"CAF\xC3\x89.WAV"})), false, false, 0, &size),
                      BFile::kOk)
                << version << cached;
            EXPECT_EQ(size, 6u);
        }
    }
}

TEST_F(MonolithTest, ASourceThatChangesWhileWritingFailsTheWrite)
{
    zt::writeFile(dir / "one", std::string("11111"));
    zt::writeFile(dir / "two", std::string("22222"));
    zt::writeFile(dir / "out.zqr", std::string("old container"));
    MonolithWriter writer;
    MonolithWriter::FileNode one;
    one.name = "one";
    one.source = diskPath(dir / "one");
    MonolithWriter::FileNode two = one;
    two.name = "two";
    two.source = diskPath(dir / "two");
    writer.root.files = {one, two};
    static std::filesystem::path grow;
    grow = dir / "two";
    // After the first file, the second grows.
    writer.progress = [](double, void*) { zt::writeFile(grow, std::string("2222222222")); };
    EXPECT_EQ(writer.write(diskPath(dir / "out.zqr")), MonolithWriter::Result::kSourceChanged);
    EXPECT_EQ(zt::readFile(dir / "out.zqr").size(), std::string("old container").size());
}

TEST_F(MonolithTest, AContainerOf4GiBOrMoreIsRefused)
{
    // Two sparse sources of 3 GiB each: sized, never read.
    MonolithWriter writer;
    for (const char* name : {"big1", "big2"}) {
        const auto path = dir / name;
        zt::writeFile(path, std::string());
        std::filesystem::resize_file(path, 3ull << 30);
        MonolithWriter::FileNode node;
        node.name = name;
        node.source = diskPath(path);
        writer.root.files.push_back(node);
    }
    EXPECT_EQ(writer.write(diskPath(dir / "huge.zqr")), MonolithWriter::Result::kTooLarge);
    EXPECT_FALSE(std::filesystem::exists(dir / "huge.zqr"));
}

TEST_F(MonolithTest, DamagedDirectoriesAreRefused)
{
    auto bytes = mt::Builder().build(tree());
    auto write = [&](const std::string& name, const std::vector<uint8_t>& b) {
        zt::writeFile(dir / name, b);
        return diskPath(dir / name);
    };
    auto opens = [](const BPath& container, const BPath& innerPath) {
        BFile file;
        return file.open(monolithItemPath(container, innerPath), false, false) == BFile::kOk;
    };
    ASSERT_TRUE(opens(write("ok.zqx", bytes), inner({"readme.txt"})));

    auto v111 = bytes;
    v111[4] = 0x11;
    v111[5] = 0x01;
    EXPECT_FALSE(opens(write("v111.zqx", v111), inner({"readme.txt"})));

    // A record of a version above 0x110 fails although its entry is found.
    mt::Builder builder;
    const mt::Item one = mt::folder("", {mt::file("r.txt", 4, "abc")});
    auto record = builder.build(one);
    record[22 + 20 + 4] = 0x11;
    record[22 + 20 + 5] = 0x01;
    EXPECT_FALSE(opens(write("rec.zqx", record), inner({"r.txt"})));

    // Counts the file cannot hold, truncated entries, bytes past the end.
    auto huge = bytes;
    huge[14] = 0xFF;
    huge[15] = 0xFF;
    huge[16] = 0xFF;
    EXPECT_FALSE(opens(write("count.zqx", huge), inner({"readme.txt"})));
    auto cut = bytes;
    cut.resize(40);
    EXPECT_FALSE(opens(write("cut.zqx", cut), inner({"readme.txt"})));
    auto past = builder.build(one);
    past[22 + 20 + 14] = 200; // data size beyond the file
    EXPECT_FALSE(opens(write("past.zqx", past), inner({"r.txt"})));

    // A folder entry pointing back at its own directory ends the walk.
    auto loop = builder.build(mt::folder("", {mt::folder("a", {mt::file("x", 4, "1")})}));
    loop[22 + 2] = 0; // root's "a" points at the root itself
    std::vector<const char*> deep(70, "a");
    BPath longPath;
    for (const char* name : deep) {
        BPathElement element;
        element.text = name;
        element.kind = BPathElement::kFolder;
        longPath.addElement(element);
    }
    const BPath loopFile = write("loop.zqr", loop);
    EXPECT_FALSE(opens(loopFile, longPath));
    BFile raw;
    ASSERT_EQ(raw.openFile(loopFile, false, false), BFile::kOk);
    BMonolith::FolderNode node;
    EXPECT_TRUE(BMonolith::buildFolderTree(raw, BPath(), 0, node));
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_TRUE(node.children[0].children.empty());
}

TEST_F(MonolithTest, ScannerListsMonolithFoldersAndPatchFilesStartBehindTheirHeader)
{
    BPatchHeader header;
    header.init();
    std::vector<uint8_t> leading(header.bytes.begin(), header.bytes.end());
    mt::Builder builder;
    zt::writeFile(dir / "inst.zqi", builder.build(tree(), leading));
    zt::writeFile(dir / "lib.zqx", builder.build(tree()));

    for (const char* name : {"inst.zqi", "lib.zqx"}) {
        SCOPED_TRACE(name);
        const BPath container = diskPath(dir / name);
        BFolderScanner scanner;
        ASSERT_EQ(scanner.first(monolithItemPath(container, inner({"Samples"}, true)), false, 0, false, false, false),
                  BFolderScanner::kStarted);
        std::vector<std::string> names;
        std::vector<uint64_t> sizes;
        while (scanner.next() == BFolderScanner::kEntry) {
            names.push_back(scanner.currentName());
            sizes.push_back(scanner.currentSize());
            EXPECT_EQ(scanner.currentDateText(), "???");
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Kick.wav", "kick.WAV"}));
        EXPECT_EQ(sizes, (std::vector<uint64_t>{0, 9, 6}));
        scanner.close();

        ASSERT_EQ(scanner.first(monolithItemPath(container, BPath()), true, 0, false, false, false), BFolderScanner::kStarted);
        names.clear();
        while (scanner.next() == BFolderScanner::kEntry)
            names.push_back(scanner.currentName());
        EXPECT_EQ(names, (std::vector<std::string>{"Samples", "Empty"}));

        // Patch kinds and other files list with size 0.
        BFile raw;
        ASSERT_EQ(raw.openFile(container, false, false), BFile::kOk);
        BMonolith::MonolithBase base;
        BMonolith::FolderEntryList list;
        uint32_t at = containerRootOffset(container, raw);
        ASSERT_TRUE(base.listFolder(raw, BPath(), list, at));
        ASSERT_EQ(list.entries.size(), 4u);
        EXPECT_EQ(list.entries[2].size, 0u);
    }

    // Resource containers are refused when asked.
    mt::Builder resource;
    resource.flags = 1;
    zt::writeFile(dir / "res.zqr", resource.build(tree()));
    BFile raw;
    ASSERT_EQ(raw.openFile(diskPath(dir / "res.zqr"), false, false), BFile::kOk);
    BMonolith::MonolithBase base;
    BMonolith::FolderEntryList list;
    uint32_t at = 0;
    uint32_t flags = 0;
    EXPECT_FALSE(base.readFolder(raw, BPath(), list, at, true, &flags));
    EXPECT_EQ(flags, 1u);
}

TEST_F(MonolithTest, ConvertersRestoreWhenAppliedTwice)
{
    std::vector<uint8_t> original(64);
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i * 29 + 5);
    auto entryOf26 = [](uint8_t* b) { BMonolith::swapFolderEntry(b, 26); };
    for (void (*swap)(uint8_t*) : {BMonolith::swapFileHeader22, BMonolith::swapFileHeader27,
                                   BMonolith::swapFileHeader31, BMonolith::swapFolderCacheHeader,
                                   static_cast<void (*)(uint8_t*)>(entryOf26)}) {
        auto bytes = original;
        swap(bytes.data());
        EXPECT_NE(bytes, original);
        swap(bytes.data());
        EXPECT_EQ(bytes, original);
    }
    std::vector<uint8_t> fixed(135, 0x41);
    auto copy = fixed;
    copy[129] = 1;
    copy[133] = 2;
    auto swapped = copy;
    BMonolith::swapFixedFolderEntry(swapped.data());
    EXPECT_EQ(swapped[132], 1);
    EXPECT_EQ(swapped[134], 2);
    BMonolith::swapFixedFolderEntry(swapped.data());
    EXPECT_EQ(swapped, copy);
    // The byte at 14 of sample and patch records is never swapped.
    auto record = original;
    BMonolith::swapFileHeader31(record.data());
    EXPECT_EQ(record[14], original[14]);
}

} // namespace
