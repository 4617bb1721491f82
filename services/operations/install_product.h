#pragma once
// The installation of a downloaded installer archive as an operation: the
// archive is unpacked into a fresh temporary folder, the installer program
// inside it is run and waited for, and the product's installation is
// checked. The work runs on a thread of its own, outside the strand; it
// changes the operation's state only through fail and onFinished.
//
// An abort, or the manager's shutdown, stops the installer: SIGTERM to its
// process group, SIGKILL after the grace; the operation then ends aborted
// and the unpacked files are kept.

#include "services/operations/installer_process.h"
#include "services/operations/operation_manager.h"
#include "services/support/upid.h"

#include "varave/gp/version_number.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QV::Pelvar {

class Product;
class ProductDB;

struct InstallRequest {
    qv::commons::UPID product {};
    // The installer archive's file name inside the download folder.
    std::string archiveName;
    qv::commons::VersionNumber requestedVersion;
    // Carried unchanged.
    qv::commons::UPID secondId {};
    // 2 only rescans after the installer; 3 installs an application.
    std::int32_t requestType = 0;
    std::shared_ptr<ProductDB> productDb;
    bool application = false;
    bool silent = false;
    std::string installerFolder;
    std::string archiveNameCopy;
    // The product's target-1 folder when the request was built.
    std::string installFolder;

    // 0 and the product, 1 when the database has none.
    std::uint32_t findProduct(Product*& out) const;
    // 1 unknown product or no name, 2 the name is only ".exe", else 0.
    std::uint32_t getBinaryName(std::string& out) const;
    // 14 unknown product, 3 no target-1 folder, else 0.
    std::uint32_t getInstallDir(std::string& out) const;
    // 2 when empty.
    std::uint32_t getArchiveName(std::string& out) const;
};

// What an installation asks of the engine around it.
struct InstallEnvironment {
    // The download folder the archive lies in.
    std::function<std::string()> downloadFolder;
    // The folder the installer folders are made below; false when unknown.
    std::function<bool(std::string&)> tempFolder;
    // The installed version (target 1) of an installed product; false when
    // the product is not installed.
    std::function<bool(const qv::commons::UPID&, qv::commons::VersionNumber&)> installedVersion;
    // The maker's application products, by product-info name.
    std::vector<std::string> applicationNames {"Zantrel"};
    InstallerProcessOptions process;
};

class InstallProduct : public Operation2 {
public:
    static constexpr std::uint32_t kKind = 10;
    // The error code every failed step ends the operation with.
    static constexpr std::uint32_t kErrorCode = 10;

    InstallProduct(InstallRequest request, InstallEnvironment environment);
    // Stops an installer still running, then waits for the work.
    ~InstallProduct() override;

    // Every installation request is its own operation.
    bool isEqual(const Operation2&) const override { return false; }

    // The folder the archive was unpacked into, once it was made.
    std::string installerFolder() const;

    // The steps, public for their tests.
    std::uint32_t isApplicationProduct() const;
    bool isVersionAllowed() const;
    std::uint32_t verifyInstallation() const;

protected:
    void onStartImpl() override;
    // An installation cannot be paused.
    void onPauseImpl() override {}
    void onResumeImpl() override {}
    void onAbortImpl() override { stop_ = true; }

private:
    void run();
    // 0, or the step's result that ends the run.
    std::uint32_t prepareInstallerFolder(const std::string& downloadFolder);
    std::uint32_t failStep(std::uint32_t result);
    void endAborted();

    InstallRequest request_;
    InstallEnvironment environment_;
    std::atomic<bool> stop_ {false};
    mutable std::mutex folderMutex_;
    std::thread worker_;
};

class InstallProductDef : public OperationDefinition {
public:
    InstallProductDef(InstallRequest request, InstallEnvironment environment)
        : request_(std::move(request)), environment_(std::move(environment)) {}
    std::unique_ptr<Operation2> create() const override;

private:
    InstallRequest request_;
    InstallEnvironment environment_;
};

} // namespace QV::Pelvar
