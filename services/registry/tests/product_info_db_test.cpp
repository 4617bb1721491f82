#include "services/registry/product_info_db.h"

#include "registry_test_support.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using QV::Pelvar::ProductInfo;
using QV::Pelvar::ProductInfoDB;
using QV::Pelvar::ServiceEnvironment;
using registry_test::FolderEnvironment;
using registry_test::LogCapture;
using registry_test::logged;

constexpr const char* kUpidA = "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60";
constexpr const char* kUpidB = "0a4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f61";

std::string hintProduct(const std::string& name, const std::string& upid, const std::string& regKey, int version = 1,
                    const std::string& type = "Content")
{
    std::string text = "<Product version=\"" + std::to_string(version) + "\"><Name>" + name + "</Name>";
    if (!upid.empty())
        text += "<UPID>" + upid + "</UPID>";
    return text + "<Type>" + type + "</Type><RegKey>" + regKey + "</RegKey></Product>";
}
std::string hints(const std::string& products) { return "<ProductHints>" + products + "</ProductHints>"; }

int count(const LogCapture& log, const std::string& line)
{
    const auto lines = log.lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class ProductInfoDatabase : public ::testing::Test {
protected:
    void SetUp() override { registry_test::startXml(); }
    FolderEnvironment env;
};

TEST_F(ProductInfoDatabase, UpdateModeReadsNewAndChangedFilesOnly)
{
    LogCapture log;
    ProductInfoDB db(&env);
    const fs::path folder = env.folder(ServiceEnvironment::Folder::Config);
    zt::writeFile(folder / "a.xml", hints(hintProduct("A", kUpidA, "KeyA")));
    zt::writeFile(folder / "b.XML", hints(hintProduct("B", kUpidB, "KeyB")));
    zt::writeFile(folder / "notes.txt", std::string("not read"));
    const QV::GP::FileName name(folder.string() + "/");

    EXPECT_TRUE(db.loadProductInfosFromDirectory(name, QV::Pelvar::kReadUpdate));
    EXPECT_EQ(db.recordCount(), 2u);
    EXPECT_TRUE(db.loadProductInfosFromDirectory(name, QV::Pelvar::kReadUpdate));
    EXPECT_EQ(count(log, "Update mode - info file already known"), 2);

    // A new time with the same bytes is known by its MD5.
    fs::last_write_time(folder / "a.xml", fs::last_write_time(folder / "a.xml") + std::chrono::hours(1));
    EXPECT_TRUE(db.loadProductInfosFromDirectory(name, QV::Pelvar::kReadUpdate));
    EXPECT_EQ(count(log, "Known info file w/ unchanged md5"), 1);
    EXPECT_EQ(count(log, "Update mode - info file already known"), 4);

    // Changed bytes are read; the newer document replaces the stored one in place.
    const ProductInfo* before = db.findByUpid(QV::GP::parseUUID(kUpidA));
    zt::writeFile(folder / "a.xml", hints(hintProduct("A2", kUpidA, "KeyA2", 2)));
    EXPECT_TRUE(db.loadProductInfosFromDirectory(name, QV::Pelvar::kReadUpdate));
    const ProductInfo* after = db.findByUpid(QV::GP::parseUUID(kUpidA));
    EXPECT_EQ(after, before);
    EXPECT_EQ(after->name, "A2");
    EXPECT_EQ(db.registryKeys().count("KeyA"), 0u);
    EXPECT_EQ(db.registryKeys().at("KeyA2"), after);

    // Normal mode reads a known file again, updating its row all the same.
    EXPECT_TRUE(db.loadProductInfosFromDirectory(name, QV::Pelvar::kReadNormal));
    EXPECT_EQ(count(log, "Update mode - info file already known"), 5);
}

TEST_F(ProductInfoDatabase, FilesByExtension)
{
    LogCapture log;
    ProductInfoDB db(&env);
    const fs::path folder = env.folder(ServiceEnvironment::Folder::Config);
    // A JSON database without "Timestamp", in an upper-case extension.
    zt::writeFile(folder / "X.DB", std::string("{\"ProductInfos\": [{\"Item\": \"Product\", \"Name\": \"J\", \"UPID\": \"") +
                                       kUpidA + "\", \"Type\": \"Content\", \"RegKey\": \"KeyJ\"}]}");
    EXPECT_TRUE(db.readProductInfo(QV::GP::FileName((folder / "X.DB").string()), QV::Pelvar::kReadNormal));
    ASSERT_NE(db.findByUpid(QV::GP::parseUUID(kUpidA)), nullptr);
    EXPECT_EQ(db.findByUpid(QV::GP::parseUUID(kUpidA))->name, "J");

    zt::writeFile(folder / "x.txt", hints(hintProduct("T", kUpidB, "KeyT")));
    EXPECT_FALSE(db.readProductInfo(QV::GP::FileName((folder / "x.txt").string()), QV::Pelvar::kReadNormal));
    EXPECT_TRUE(logged(log, "ERROR: not a valid product info file!"));
    zt::writeFile(folder / "broken.json", std::string("{\"ProductInfos\": ["));
    EXPECT_FALSE(db.readProductInfo(QV::GP::FileName((folder / "broken.json").string()), QV::Pelvar::kReadNormal));
    EXPECT_TRUE(logged(log, "ERROR: could not open info json file!"));
    EXPECT_EQ(db.recordCount(), 1u);

    // A file inside a file container is read through the container, under
    // the entry's own extension.
    zt::writeFile(folder / "inner.json", std::string("{\"Item\": \"Product\", \"Name\": \"C\", \"UPID\": \"") + kUpidB +
                                             "\", \"Type\": \"Content\", \"RegKey\": \"KeyC\"}");
    QV::GP::ContentInfo entry;
    entry.name = "inner.json";
    entry.size = fs::file_size(folder / "inner.json");
    entry.sourceFile = QV::GP::FileName((folder / "inner.json").string());
    {
        QV::GP::FileContainerStorage container;
        ASSERT_TRUE(container.open(QV::GP::FileName((folder / "infos.zqx").string()), QV::GP::kModeReadWrite, 0,
                                   QV::GP::FileContainerStorage::kWholeFile));
        ASSERT_EQ(container.appendContentList({entry}, false, true).size(), 1u);
    }
    fs::remove(folder / "inner.json");
    // The program's start-up lets file streams open container entries.
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    EXPECT_TRUE(db.readProductInfo(QV::GP::FileName((folder / "infos.zqx").string() + "<inner.json"),
                                   QV::Pelvar::kReadNormal));
    ASSERT_NE(db.findByUpid(QV::GP::parseUUID(kUpidB)), nullptr);
    EXPECT_EQ(db.findByUpid(QV::GP::parseUUID(kUpidB))->name, "C");
    QV::GP::setContainerAccess(nullptr);
}

TEST_F(ProductInfoDatabase, HintFilesInTheInstallerFolderEndTheSearch)
{
    ProductInfoDB db(&env);
    zt::writeFile(env.folder(ServiceEnvironment::Folder::InstallerToolData) / "ProductHints.xml",
                  hints(hintProduct("A", kUpidA, "KeyA")));
    zt::writeFile(env.folder(ServiceEnvironment::Folder::SharedTool) / "b.xml", hints(hintProduct("B", kUpidB, "KeyB")));
    EXPECT_TRUE(db.loadProductInfoDB("pal.db"));
    EXPECT_TRUE(db.hintFileSeen());
    EXPECT_EQ(db.recordCount(), 1u);

    // Without it the shared folders are read too.
    fs::remove(env.folder(ServiceEnvironment::Folder::InstallerToolData) / "ProductHints.xml");
    ProductInfoDB fresh(&env);
    EXPECT_TRUE(fresh.loadProductInfoDB("pal.db"));
    EXPECT_FALSE(fresh.hintFileSeen());
    EXPECT_EQ(fresh.recordCount(), 1u);
    EXPECT_NE(fresh.findByUpid(QV::GP::parseUUID(kUpidB)), nullptr);
}

TEST_F(ProductInfoDatabase, UpidsAreReconciledByRegistryKey)
{
    LogCapture log;
    ProductInfoDB db(&env);
    const fs::path folder = env.folder(ServiceEnvironment::Folder::Config);
    // The first without UPID gets a generated one; the second's real UPID replaces it.
    zt::writeFile(folder / "1.xml", hints(hintProduct("First", "", "Shared")));
    ASSERT_TRUE(db.readProductInfo(QV::GP::FileName((folder / "1.xml").string()), QV::Pelvar::kReadNormal));
    const ProductInfo* first = db.registryKeys().at("Shared");
    EXPECT_TRUE(first->upidGenerated);
    zt::writeFile(folder / "2.xml", hints(hintProduct("Second", kUpidA, "Shared")));
    ASSERT_TRUE(db.readProductInfo(QV::GP::FileName((folder / "2.xml").string()), QV::Pelvar::kReadNormal));
    EXPECT_EQ(db.recordCount(), 1u);
    EXPECT_EQ(db.findByUpid(QV::GP::parseUUID(kUpidA)), first);
    EXPECT_FALSE(first->upidGenerated);
    EXPECT_TRUE(logged(log, std::string("Re-setting UPID to ") + kUpidA));

    // A record without UPID on a known key takes that key's UPID.
    ProductInfo* again = db.takeRecord();
    again->name = "Again";
    again->regKey.setResolved("Shared");
    db.addProductInfo(again, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->name, "First");
    EXPECT_EQ(db.recordCount(), 1u);

    // A second real UPID on the key is refused.
    ProductInfo* other = db.takeRecord();
    other->upid = QV::GP::parseUUID(kUpidB);
    other->regKey.setResolved("Shared");
    db.addProductInfo(other, false);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(logged(log, "ERROR: Two products with different upids but the same reg-key!"));
    EXPECT_EQ(db.findByUpid(QV::GP::parseUUID(kUpidB)), nullptr);
}

TEST_F(ProductInfoDatabase, TheSameRecordTwiceKeepsTheFirstAndWritesNothing)
{
    LogCapture log;
    ProductInfoDB db(&env);
    auto make = [&db](const std::string& name, std::uint32_t version) {
        ProductInfo* record = db.takeRecord();
        record->name = name;
        record->upid = QV::GP::parseUUID(kUpidA);
        record->documentVersion = version;
        record->regKey.setResolved("Key");
        return record;
    };
    ProductInfo* first = make("First", 2);
    db.addProductInfo(first, false);
    ProductInfo* same = make("Same", 2);
    db.addProductInfo(same, true);
    EXPECT_EQ(same, first);
    EXPECT_EQ(first->name, "First");
    EXPECT_TRUE(logged(log, "Product info with higher version already in db"));
    EXPECT_TRUE(fs::is_empty(env.folder(ServiceEnvironment::Folder::SharedTool)));

    ProductInfo* newer = make("Newer", 3);
    newer->regKey.setResolved("NewKey");
    db.addProductInfo(newer, false);
    EXPECT_EQ(newer, first);
    EXPECT_EQ(first->name, "Newer");
    EXPECT_EQ(db.registryKeys().size(), 1u);
    EXPECT_EQ(db.registryKeys().at("NewKey"), first);
}

TEST_F(ProductInfoDatabase, WrittenHintFilesGetNamesOfTheirOwnInsideTheFolder)
{
    ProductInfoDB db(&env);
    const fs::path shared = env.folder(ServiceEnvironment::Folder::SharedTool);
    zt::writeFile(shared / "Lib.xml", std::string("taken"));
    zt::writeFile(shared / "Lib 1.xml", std::string("taken"));
    const std::map<std::string, std::string> cases = {
        {"Lib", "Lib 2.xml"},
        {"../../x", "x.xml"},
        {"/etc/y", "etcy.xml"},
        {"a:b\tc", "abc.xml"},
        {"..", std::string(kUpidA) + ".xml"},
    };
    for (const auto& [name, file] : cases) {
        ProductInfo record;
        record.name = name;
        record.upid = QV::GP::parseUUID(kUpidA);
        EXPECT_TRUE(db.writeProductInfoFile(record)) << name;
        EXPECT_TRUE(fs::exists(shared / file)) << name;
    }
    EXPECT_EQ(zt::readTextFile(shared / "Lib.xml"), "taken");
    EXPECT_TRUE(fs::is_empty(env.folder(ServiceEnvironment::Folder::Download)));

    // What was written reads back as the record.
    ProductInfoDB reader(&env);
    EXPECT_TRUE(reader.readProductInfo(QV::GP::FileName((shared / "Lib 2.xml").string()), QV::Pelvar::kReadNormal));
    ASSERT_NE(reader.findByUpid(QV::GP::parseUUID(kUpidA)), nullptr);
    EXPECT_EQ(reader.findByUpid(QV::GP::parseUUID(kUpidA))->name, "Lib");
}

} // namespace

namespace {

// A monolith written with python's struct, the hint document as its payload.
QV::GP::FileName writeMonolith(const zt::TempDir& dir, const std::string& name, const std::string& document)
{
    zt::writeFile(dir / (name + ".payload"), document);
    const auto script = zt::sourceDir() / "services/registry/tests/make_monolith.py";
    const std::string out = (dir / (name + ".zqx")).string();
    EXPECT_EQ(zt::runCommand("python3 '" + script.string() + "' '" + out + "' 1.2.0 '" + (dir / (name + ".payload")).string() + "'")
                  .exitCode,
              0);
    return QV::GP::FileName(out);
}

TEST_F(ProductInfoDatabase, MonolithsGiveOneContentRecord)
{
    LogCapture log;
    ProductInfoDB db(&env);
    zt::TempDir dir;
    ProductInfo* record = nullptr;
    QV::Pelvar::VersionNumber version;
    const auto two = writeMonolith(dir, "two", hints(hintProduct("First", kUpidA, "KeyA") + hintProduct("Second", kUpidB, "KeyB")));
    EXPECT_TRUE(db.readProductInfoFromMonolith(two, &record, version, false));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, db.findByUpid(QV::GP::parseUUID(kUpidA)));
    EXPECT_EQ(record->name, "First");
    EXPECT_EQ(QV::Pelvar::VersionNumber::toString(version, 3), "1.2.0");
    EXPECT_TRUE(logged(log, "ERROR: More than one valid product info node in monolith file!"));
    EXPECT_EQ(db.findByUpid(QV::GP::parseUUID(kUpidB)), nullptr);

    const auto app = writeMonolith(dir, "app", hints(hintProduct("App", kUpidB, "KeyApp", 1, "App")));
    EXPECT_FALSE(db.readProductInfoFromMonolith(app, &record, version, false));
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(db.recordCount(), 1u);

    zt::writeFile(dir / "plain.zqx", std::string("no container"));
    EXPECT_FALSE(db.readProductInfoFromMonolith(QV::GP::FileName((dir / "plain.zqx").string()), &record, version, false));
    EXPECT_TRUE(logged(log, "ERROR: could not open monolith file!"));
}

} // namespace
