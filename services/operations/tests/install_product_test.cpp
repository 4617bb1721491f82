// Installations of zips made by python3's zipfile, whose installer is a
// shell script named "setup.exe", through the operation manager.

#include "services/operations/install_product.h"

#include "services/databases/engine_db.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info.h"
#include "services/registry/product_info_db.h"

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "varave/gp/uuid.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace QV::Pelvar {
namespace {

namespace fs = std::filesystem;
constexpr auto kInstallBound = std::chrono::seconds(60);
constexpr const char* kInstallUpid = "00000000-0000-4000-8000-0000000000c1";

// The end of each installation: its message, code and error-stack entry.
class InstallOutcomes : public OperationManager::Client {
public:
    struct Outcome {
        Operation2::eMessage message;
        std::uint32_t code;
        std::int32_t entry = -1; // the stack's last code, -1 without
        std::string text;
    };
    void onOperationMessage(const OperationManager::tOperationInfo& info, Operation2::eMessage message,
                            std::uint32_t code, std::shared_ptr<PA::MessageData> data) override
    {
        if (message != Operation2::finished && message != Operation2::aborted && message != Operation2::error)
            return;
        Outcome outcome {message, code, -1, {}};
        if (auto* errors = dynamic_cast<PA::MsgErrorData*>(data.get()); errors && errors->errors) {
            outcome.entry = errors->errors->entries().back().code;
            outcome.text = errors->errors->entries().back().text;
        }
        std::lock_guard lock(mutex_);
        ends_[info.id] = outcome;
        changed_.notify_all();
    }
    bool waitFor(std::uint32_t id, Outcome& out)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kInstallBound, [&] { return ends_.count(id) != 0; }))
            return false;
        out = ends_[id];
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Outcome> ends_;
};

class InstallProductTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::registry::closeStore();
        if (!TaskScheduler::instance().isStarted()) {
            ASSERT_EQ(TaskScheduler::instance().start(), 0u);
        }
        manager.setInitialised();
        fs::create_directories(downloads);
        fs::create_directories(temp);
        infos = std::make_shared<ProductInfoDB>();
        engineDb = std::make_shared<EngineDB>(GP::FileName((sandbox.path() / "pal.db").string()));
        products = std::make_shared<ProductDB>(infos, engineDb);
        ProductInfo* record = infos->takeRecord();
        record->upid = GP::parseUUID(kInstallUpid);
        record->name = "Strings";
        record->type = kProductContent;
        record->regKey.setResolved("Strings");
        infos->addProductInfo(record, false);
        product = products->createProduct(record);
        product->installState = kInstalled;
        products->addProductToDB(product);
        product->setInstallDir(1, (sandbox.path() / "installed").string(), false);
        product->contentVersion = VersionNumber(1, 0, 0);
    }
    void TearDown() override
    {
        manager.shutdown();
        platform::registry::closeStore();
    }

    // "Product_1.0.zip" in the download folder, holding the script as
    // "setup.exe" and a text file.
    void writeArchive(const std::string& script)
    {
        zt::writeFile(sandbox.path() / "setup.sh", script);
        const std::string command = "python3 -c \"import sys,zipfile\n"
                                    "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                    "z.write(sys.argv[2],'setup.exe')\n"
                                    "z.writestr('readme.txt','kept')\n"
                                    "z.close()\" '" +
                                    (downloads / "Product_1.0.zip").string() + "' '" +
                                    (sandbox.path() / "setup.sh").string() + "'";
        ASSERT_EQ(zt::runCommand(command).exitCode, 0) << command;
    }

    InstallRequest request(std::int32_t type = 0)
    {
        InstallRequest made;
        made.product = GP::parseUUID(kInstallUpid);
        made.archiveName = "Product_1.0.zip";
        made.requestedVersion = VersionNumber(1, 0, 0);
        made.requestType = type;
        made.productDb = products;
        made.silent = true;
        return made;
    }
    InstallEnvironment environment()
    {
        InstallEnvironment made;
        made.downloadFolder = [this] { return downloads.string(); };
        made.tempFolder = [this](std::string& out) {
            out = temp.string();
            return true;
        };
        made.installedVersion = [this](const qv::commons::UPID&, VersionNumber& out) {
            out = installed;
            return true;
        };
        return made;
    }
    InstallOutcomes::Outcome install(const InstallRequest& made, const InstallEnvironment& with)
    {
        std::uint32_t id = 0;
        InstallOutcomes::Outcome outcome {Operation2::stateChanged, 0, -1, {}};
        EXPECT_EQ(manager.startOperation(&outcomes, InstallProductDef(made, with), id), 0u);
        EXPECT_TRUE(outcomes.waitFor(id, outcome)) << "the installation did not end";
        return outcome;
    }

    zt::TempDir sandbox;
    zt::ScopedEnv user {"XDG_CONFIG_HOME", (sandbox.path() / "user").c_str()};
    zt::ScopedEnv machine {"QV_MACHINE_DIR", (sandbox.path() / "machine").c_str()};
    fs::path downloads = sandbox.path() / "downloads";
    fs::path temp = sandbox.path() / "temp";
    VersionNumber installed {1, 0, 0};
    std::shared_ptr<ProductInfoDB> infos;
    std::shared_ptr<EngineDB> engineDb;
    std::shared_ptr<ProductDB> products;
    std::shared_ptr<Product> product;
    OperationManager manager;
    InstallOutcomes outcomes;
};

TEST_F(InstallProductTest, TheInstallersExitCodeDecidesAndZeroRunsTheCheck)
{
    struct Case {
        const char* name;
        int exitCode;
        std::int32_t type;
        Operation2::eMessage message;
        std::int32_t entry; // the error stack's code, -1 for none
    };
    const Case cases[] {
        {"209 counts as success without the check", 209, 0, Operation2::finished, -1},
        {"0 runs the check, which finds another version", 0, 0, Operation2::error, 1},
        {"0 with request type 2 only rescans", 0, 2, Operation2::finished, -1},
        {"208 is a bad request", 208, 0, Operation2::error, 12},
        {"221 is a version problem", 221, 0, Operation2::error, 4},
    };
    const char* folders[] {"Product_1.0", "Product_1.0_1", "Product_1.0_2", "Product_1.0_3", "Product_1.0_4"};
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The check's rescan reads the (empty) registry: installed again.
        product->installState = kInstalled;
        product->setInstallDir(1, (sandbox.path() / "installed").string(), false);
        writeArchive("#!/bin/sh\nexit " + std::to_string(test.exitCode) + "\n");
        InstallRequest made = request(test.type);
        made.requestedVersion = VersionNumber(9, 9, 9); // never what the check finds
        const auto outcome = install(made, environment());
        EXPECT_EQ(outcome.message, test.message);
        EXPECT_EQ(outcome.code, test.message == Operation2::error ? InstallProduct::kErrorCode : 0u);
        EXPECT_EQ(outcome.entry, test.entry);
        // Each run unpacks into a folder of its own, numbered once taken.
        EXPECT_TRUE(fs::is_regular_file(temp / folders[index++] / "readme.txt"));
    }
}

TEST_F(InstallProductTest, RefusalsComeBeforeUnpackingAndApplicationsReportEight)
{
    writeArchive("#!/bin/sh\nexit 0\n");
    // A requested version below the installed one, for request type 2.
    installed = VersionNumber(2, 0, 0, 7);
    auto outcome = install(request(2), environment());
    EXPECT_EQ(outcome.message, Operation2::error);
    EXPECT_EQ(outcome.entry, 4);
    EXPECT_TRUE(fs::is_empty(temp)) << "nothing unpacked";
    installed = VersionNumber(1, 0, 0, 99); // the build part does not count
    outcome = install(request(2), environment());
    EXPECT_EQ(outcome.message, Operation2::finished);

    // A download folder that is not ASCII is never found.
    fs::create_directories(sandbox.path() / "d\xc3\xa9j\xc3\xa0");
    fs::copy_file(downloads / "Product_1.0.zip", sandbox.path() / "d\xc3\xa9j\xc3\xa0" / "Product_1.0.zip");
    InstallEnvironment accented = environment();
    accented.downloadFolder = [this] { return (sandbox.path() / "d\xc3\xa9j\xc3\xa0").string(); };
    outcome = install(request(), accented);
    EXPECT_EQ(outcome.message, Operation2::error);
    EXPECT_EQ(outcome.entry, 11);

    // An unknown product has no folder to install into.
    InstallRequest unknown = request();
    unknown.product = GP::parseUUID("00000000-0000-4000-8000-0000000000c9");
    outcome = install(unknown, environment());
    EXPECT_EQ(outcome.entry, 14);

    // The maker's application: success carries the single code 8, no text.
    writeArchive("#!/bin/sh\nexit 209\n");
    product->info->name = "Zantrel";
    outcome = install(request(), environment());
    EXPECT_EQ(outcome.message, Operation2::finished);
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_EQ(outcome.entry, 8);
    EXPECT_EQ(outcome.text, "");
}

TEST_F(InstallProductTest, TwoRequestsAreTwoOperationsAndShutdownStopsARunningInstaller)
{
    // The installer says it runs, then waits far longer than any test.
    writeArchive("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexec sleep 600\n");
    std::uint32_t first = 0, second = 0;
    ASSERT_EQ(manager.startOperation(&outcomes, InstallProductDef(request(), environment()), first), 0u);
    ASSERT_EQ(manager.startOperation(&outcomes, InstallProductDef(request(), environment()), second), 0u);
    EXPECT_NE(first, second);
    const auto bound = std::chrono::steady_clock::now() + kInstallBound;
    while (!(fs::exists(temp / "Product_1.0" / "started") && fs::exists(temp / "Product_1.0_1" / "started")) &&
           std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(temp / "Product_1.0" / "started"));
    ASSERT_TRUE(fs::exists(temp / "Product_1.0_1" / "started"));

    manager.stopAll(); // returns once both have ended
    for (std::uint32_t id : {first, second}) {
        InstallOutcomes::Outcome outcome {Operation2::stateChanged, 0, -1, {}};
        ASSERT_TRUE(outcomes.waitFor(id, outcome));
        EXPECT_EQ(outcome.message, Operation2::aborted);
        EXPECT_EQ(outcome.code, 0u);
    }
    EXPECT_TRUE(fs::exists(temp / "Product_1.0" / "readme.txt")) << "an aborted installation keeps its files";
}

} // namespace
} // namespace QV::Pelvar
