#include "services/databases/engine_db.h"
#include "services/resources/resource_manager.h"

#include "services/registry/tests/registry_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/file_container_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using QV::GP::FileName;
using QV::Pelvar::EngineDB;
using QV::Pelvar::ResourceManager;

std::string meta(const std::string& version, const std::string& name, const std::string& type,
                 const std::string& vendor = "", const std::string& root = "resource")
{
    std::string text = "<?xml version=\"1.0\"?>\n<" + root + (version.empty() ? "" : " version=\"" + version + "\"") + ">";
    if (!vendor.empty())
        text += "<vendor>" + vendor + "</vendor>";
    return text + "<name>" + name + "</name><type>" + type + "</type></" + root + ">\n";
}

bool loggedContaining(const registry_test::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.lines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> out;
    if (!fs::exists(folder))
        return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

class ResourceScanTest : public ::testing::Test {
protected:
    void SetUp() override { registry_test::startXml(); }
    void write(const fs::path& path, const std::string& text = "x")
    {
        fs::create_directories(path.parent_path());
        zt::writeFile(path, text);
    }
    // The rows of rsrc_cache as sqlite3 prints them.
    std::string rows()
    {
        return zt::runCommand("sqlite3 '" + (dir_ / "pal.db").string() +
                              "' 'SELECT level_1, type, version FROM rsrc_cache ORDER BY level_1'")
            .output;
    }
    bool scan(const fs::path& folder) { return manager.scan(FileName(folder.string() + "/")); }
    // A descriptor file holding the entries (name, bytes).
    fs::path descriptor(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const fs::path path = dir_ / "libs" / file;
        fs::create_directories(path.parent_path());
        std::vector<QV::GP::ContentInfo> contents;
        for (const auto& [name, bytes] : entries) {
            QV::GP::ContentInfo info;
            info.name = name;
            info.size = bytes.size();
            info.sourceBytes = bytes.data();
            contents.push_back(info);
        }
        QV::GP::FileContainerStorage container;
        EXPECT_TRUE(container.open(FileName(path.string()), QV::GP::kModeReadWrite, 0,
                                   QV::GP::FileContainerStorage::kWholeFile));
        EXPECT_EQ(container.appendContentList(contents, false, true).size(), entries.size());
        return path;
    }

    zt::TempDir dir_;
    registry_test::LogCapture log;
    fs::path root_ = dir_ / "root";
    fs::path source_ = dir_ / "content";
    std::shared_ptr<EngineDB> db_ = std::make_shared<EngineDB>(FileName((dir_ / "pal.db").string()));
    ResourceManager manager{db_, root_.string() + "/"};
};

TEST_F(ResourceScanTest, ResourceIsCopiedRecordedAndReplacedByAHigherVersion)
{
    ASSERT_TRUE(db_->isReady());
    manager.registerResourceTypes();
    const fs::path resource = source_ / "PAResources/image/Zantrel";
    write(resource / "x.meta", meta("1.0.0.0", "Zantrel", "image"));
    write(resource / "Logo.PNG");
    write(resource / "Art Work/Big Picture.JPG");
    write(resource / "Art Work/old.png");
    ASSERT_TRUE(scan(source_));
    const fs::path target = root_ / "image/zantrel";
    EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"Logo.png", "art work/", "art work/Big Picture.jpg",
                                                             "art work/old.png", "zantrel.meta"}));
    EXPECT_EQ(rows(), "Zantrel|image|1.0.0.0\n");
    // The written meta file is checked by a reader we did not write.
    EXPECT_EQ(zt::runCommand("xmllint --xpath 'string(/resource/@version)' '" + (target / "zantrel.meta").string() +
                             "'")
                  .output,
              "1.0.0.0\n");
    std::string value;
    EXPECT_EQ(manager.getResource("image", "|Quorvane|Zantrel", "logo", value, true), 0u);
    EXPECT_EQ(value, (target / "Logo.png").string());

    ASSERT_TRUE(scan(source_));
    EXPECT_TRUE(loggedContaining(log, "ResourceManager::updateResources : Zantrel(image) resources already "
                                      "up-to-date (v.1.0.0.0)"));

    fs::remove(resource / "Art Work/old.png");
    write(resource / "x.meta", meta("1.2", "Zantrel", "image"));
    ASSERT_TRUE(scan(source_));
    EXPECT_TRUE(loggedContaining(log, "ResourceManager::updateResources : updating Zantrel(image) to v.1.2.0.0"));
    EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"Logo.png", "art work/", "art work/Big Picture.jpg",
                                                             "zantrel.meta"}));
    EXPECT_EQ(rows(), "Zantrel|image|1.2.0.0\n");
    EXPECT_FALSE(fs::exists(root_ / "image/zantrel_1.2.0.0"));
    // The lookup cache no longer hands out what the old folder held.
    EXPECT_EQ(manager.getResource("image", "Zantrel", "old", value, true), 18u);
}

TEST_F(ResourceScanTest, OnlyAMatchingMetaFileWithAVersionCopies)
{
    struct Case {
        std::string text;
        bool copied;
    };
    const std::vector<Case> cases = {
        {meta("1.0.0.0", "Zantrel", "image"), true},
        {meta("1.0.0.0", "zantrel", "IMAGE"), true},
        {"<resource version=\"1.0\"><vendor></vendor><name>Zantrel</name><type>image</type></resource>", true},
        {"<resource version=\"1.0\"><name>Zantrel</name><name platform=\"Mac\">Other</name><type>image</type>"
         "</resource>",
         true},
        {meta("0.0.0.0", "Zantrel", "image"), false},
        {meta("", "Zantrel", "image"), false},
        {meta("1.0.0.0", "Zantrel", "image", "Acme"), false},
        {meta("1.0.0.0", "Zantrel", "picture"), false},
        {meta("1.0.0.0", "Zantrel", "image", "", "Resource"), false},
        {meta("1.0.0.0", "Other", "image"), false},
        {"<resource version=\"1.0\"><name>Zantrel</name></resource>", false},
        {"not xml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fs::remove_all(source_);
        fs::remove_all(root_);
        db_->clearResourceCache();
        write(source_ / "PAResources/image/Zantrel/x.meta", c.text);
        write(source_ / "PAResources/image/Zantrel/logo.png");
        EXPECT_TRUE(scan(source_));
        EXPECT_EQ(fs::exists(root_ / "image/zantrel/logo.png"), c.copied);
        EXPECT_EQ(rows().empty(), !c.copied);
    }
}

TEST_F(ResourceScanTest, VendorFoldersHoldTheirProductsUnlessTheyAreAResourceThemselves)
{
    write(source_ / "PAResources/image/Acme/Strings/s.meta", meta("2.0", "Strings", "image", "Acme"));
    write(source_ / "PAResources/image/Acme/Strings/logo.png");
    write(source_ / "PAResources/image/stray.meta", meta("1.0", "image", "image"));
    write(source_ / "PAResources/image/Acme/Strings/Deep/d.meta", meta("9.0", "Deep", "image"));
    ASSERT_TRUE(scan(source_));
    EXPECT_EQ(filesBelow(root_ / "image"),
              (std::vector<std::string>{"acme/", "acme/strings/", "acme/strings/deep/", "acme/strings/logo.png",
                                        "acme/strings/strings.meta"}));
    EXPECT_EQ(rows(), "Acme|Strings|image|2.0.0.0\n");

    write(source_ / "PAResources/image/Acme/a.meta", meta("3.0", "Acme", "image"));
    ASSERT_TRUE(scan(source_));
    EXPECT_EQ(rows(), "Acme|image|3.0.0.0\nAcme|Strings|image|2.0.0.0\n");
    EXPECT_TRUE(fs::exists(root_ / "image/acme/acme.meta"));
    // The vendor's own resource replaced the folder with its whole tree, meta
    // files of the source left out.
    EXPECT_EQ(filesBelow(root_ / "image/acme"),
              (std::vector<std::string>{"acme.meta", "strings/", "strings/deep/", "strings/logo.png"}));
}

TEST_F(ResourceScanTest, NothingOutsideTheRootIsWrittenFollowedOrRemoved)
{
    const fs::path outside = dir_ / "outside";
    write(outside / "secret.png", "secret");
    const fs::path resource = source_ / "PAResources/image/Zantrel";
    write(resource / "x.meta", meta("1.0", "Zantrel", "image"));
    write(resource / "logo.png");
    fs::create_directory_symlink(outside, resource / "linked folder");
    fs::create_symlink(outside / "secret.png", resource / "linked.png");
    fs::create_directories(source_ / "PAResources/sound");
    fs::create_directory_symlink(resource, source_ / "PAResources/sound/Zantrel");
    ASSERT_TRUE(scan(source_));
    EXPECT_EQ(filesBelow(root_), (std::vector<std::string>{"image/", "image/zantrel/", "image/zantrel/logo.png",
                                                            "image/zantrel/zantrel.meta"}));

    // A type folder of the root that links elsewhere is not written through:
    // the replacement would otherwise remove the folder it points to.
    write(outside / "zantrel/keep.png");
    fs::remove_all(root_ / "image");
    fs::create_directory_symlink(outside, root_ / "image");
    write(resource / "x.meta", meta("2.0", "Zantrel", "image"));
    EXPECT_FALSE(scan(source_));
    EXPECT_TRUE(loggedContaining(log, "ERROR - could not update resources for Zantrel(image)"));
    EXPECT_EQ(filesBelow(outside),
              (std::vector<std::string>{"secret.png", "zantrel/", "zantrel/keep.png"}));
    EXPECT_EQ(rows(), "Zantrel|image|1.0.0.0\n");
}

TEST_F(ResourceScanTest, DescriptorEntriesAreExtractedScannedAndCleanedUp)
{
    const zt::TempDir temp;
    const zt::ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    const fs::path file = descriptor("Strings Library.qvcnt",
                                     {{"ProductInfo", "<x/>"},
                                      {".PAResources|image|Acme|Strings|s.meta", meta("1.0", "Strings", "image", "Acme")},
                                      {".PAResources|image|Acme|Strings|Logo.PNG", "png bytes"},
                                      {".PAResources|image|Acme|Strings|Sub|a.png", "a"}});
    ASSERT_TRUE(scan(file.parent_path()));
    EXPECT_TRUE(loggedContaining(log, "ResourceManager::scanMonolith : 3 out of 3 resource files extracted from "
                                      "Strings Library.qvcnt"));
    EXPECT_EQ(filesBelow(root_ / "image/acme/strings"),
              (std::vector<std::string>{"Logo.png", "strings.meta", "sub/", "sub/a.png"}));
    EXPECT_EQ(zt::readFile(root_ / "image/acme/strings/Logo.png").size(), 9u);
    EXPECT_EQ(rows(), "Acme|Strings|image|1.0.0.0\n");
    EXPECT_TRUE(filesBelow(temp.path()).empty());

    // A file that only carries the extension is no container.
    write(dir_ / "plain/Broken.qvcnt", "no container here");
    EXPECT_EQ(manager.monolithScanner()->scanMonolith(FileName((dir_ / "plain/Broken.qvcnt").string())), 0u);
    EXPECT_TRUE(loggedContaining(log, "0 out of 0 resource files extracted from Broken.qvcnt"));
    EXPECT_TRUE(filesBelow(temp.path()).empty());
}

TEST_F(ResourceScanTest, HostileDescriptorEntriesAreRefused)
{
    const zt::TempDir temp;
    const zt::ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    for (const std::string name : {".PAResources|..|..|escaped.png", ".PAResources|image|a:b|x.png",
                                   ".PAResources|image||x.png", ".PAResources|image|/abs"}) {
        SCOPED_TRACE(name);
        const fs::path file = descriptor("Bad.qvcnt", {{".PAResources|image|Z|z.meta", meta("1.0", "Z", "image")},
                                                       {name, "bytes"}});
        EXPECT_EQ(manager.monolithScanner()->scanMonolith(FileName(file.string())), 12u);
        EXPECT_TRUE(loggedContaining(log, "1 out of 2 resource files extracted from Bad.qvcnt"));
        EXPECT_TRUE(loggedContaining(log, "Unable to extract part of the content of " + file.string()));
        fs::remove(file);
    }
    EXPECT_TRUE(filesBelow(temp.path()).empty());
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_EQ(rows(), "");

    // An entry whose size runs past the end of the file is not read, nor one
    // that would take the descriptor past its byte bound (the file made that
    // long, sparsely).
    for (const bool pastTheEnd : {true, false}) {
        SCOPED_TRACE(pastTheEnd);
        const fs::path file = descriptor("Long.qvcnt", {{".PAResources|image|Z|z.meta", meta("1.0", "Z", "image")},
                                                        {".PAResources|image|Z|big.png", "0123456789"}});
        QV::GP::FileContainerStorage container;
        ASSERT_TRUE(container.open(FileName(file.string()), QV::GP::kModeRead, 0,
                                   QV::GP::FileContainerStorage::kWholeFile));
        ASSERT_TRUE(container.listTocs());
        const QV::GP::TocInfo toc = container.tocs().at(0);
        QV::GP::ContentInfo big;
        ASSERT_TRUE(container.findContentByName(".PAResources|image|Z|big.png", 0xFFFFFFFFu, big));
        container.close();
        // The trailer's offset field ends the last entry; the header's data
        // size must agree with a file that long.
        const std::uint64_t end = big.offset - toc.dataStart() + QV::Pelvar::kMaxDescriptorBytes + 1;
        std::vector<std::uint8_t> bytes = zt::readFile(file);
        auto store = [&](std::uint64_t at, std::uint64_t value) {
            for (int i = 0; i < 8; ++i)
                bytes.at(at + i) = std::uint8_t(value >> (8 * i));
        };
        store(toc.dataStart() - toc.recordSize(), pastTheEnd ? end << 2 : end);
        if (!pastTheEnd)
            store(toc.start + 24, end);
        zt::writeFile(file, bytes);
        if (!pastTheEnd)
            fs::resize_file(file, toc.dataStart() + end);
        EXPECT_FALSE(manager.scanMonolith(FileName(file.string())));
        EXPECT_TRUE(loggedContaining(log, "1 out of 2 resource files extracted from Long.qvcnt"));
        EXPECT_TRUE(filesBelow(temp.path()).empty());
        fs::remove(file);
    }
}

TEST_F(ResourceScanTest, ADescriptorBringsAtMostTenThousandEntries)
{
    const zt::TempDir temp;
    const zt::ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::uint64_t i = 0; i <= QV::Pelvar::kMaxDescriptorEntries; ++i)
        entries.push_back({".PAResources|image|Z|f" + std::to_string(i), "b"});
    const fs::path file = descriptor("Many.qvcnt", entries);
    EXPECT_FALSE(manager.scanMonolith(FileName(file.string())));
    EXPECT_TRUE(loggedContaining(log, "10000 out of 10001 resource files extracted from Many.qvcnt"));
    EXPECT_TRUE(filesBelow(temp.path()).empty());
}

} // namespace
