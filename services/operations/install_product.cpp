#include "services/operations/install_product.h"

#include "services/operations/installer_steps.h"
#include "services/operations/product_scan.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info.h"

#include "varave/gp/string_utils.h"

#include <algorithm>
#include <filesystem>

namespace QV::Pelvar {

namespace {

namespace fs = std::filesystem;

// Major, minor and patch; the build part does not count.
int compareReleases(const VersionNumber& a, const VersionNumber& b)
{
    const std::uint32_t left[] {a.getMajor(), a.getMinor(), a.getPatch()};
    const std::uint32_t right[] {b.getMajor(), b.getMinor(), b.getPatch()};
    for (int i = 0; i < 3; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::shared_ptr<PA::ErrorStack> stepError(std::uint32_t result)
{
    return std::make_shared<PA::ErrorStack>(static_cast<std::int32_t>(result), std::string {});
}

} // namespace

// --- InstallRequest --------------------------------------------------------

std::uint32_t InstallRequest::findProduct(Product*& out) const
{
    out = productDb ? productDb->findByUpid(product) : nullptr;
    return out ? 0 : 1;
}

std::uint32_t InstallRequest::getBinaryName(std::string& out) const
{
    Product* found = nullptr;
    if (findProduct(found) != 0)
        return 1;
    const std::string name = found->getBinaryFileName(1);
    if (name.empty())
        return 1;
    if (name == ".exe")
        return 2;
    out = name;
    return 0;
}

std::uint32_t InstallRequest::getInstallDir(std::string& out) const
{
    Product* found = nullptr;
    if (findProduct(found) != 0)
        return 14;
    const std::string folder = found->getInstallDir(1);
    if (folder.empty())
        return 3;
    out = folder;
    return 0;
}

std::uint32_t InstallRequest::getArchiveName(std::string& out) const
{
    if (archiveName.empty())
        return 2;
    out = archiveName;
    return 0;
}

// --- InstallProduct ----------------------------------------------------------

InstallProduct::InstallProduct(InstallRequest request, InstallEnvironment environment)
    : Operation2(kKind), request_(std::move(request)), environment_(std::move(environment))
{
    request_.archiveNameCopy = request_.archiveName;
}

InstallProduct::~InstallProduct()
{
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    finishLifetime();
}

std::string InstallProduct::installerFolder() const
{
    std::lock_guard lock(folderMutex_);
    return request_.installerFolder;
}

void InstallProduct::onStartImpl()
{
    log("InstallProduct::onStartImpl", 5);
    if (worker_.joinable())
        return; // one run per operation
    worker_ = std::thread([this] { run(); });
}

std::uint32_t InstallProduct::failStep(std::uint32_t result)
{
    return fail(kErrorCode, stepError(result), true);
}

void InstallProduct::endAborted() { onFinished(0, nullptr, true); }

std::uint32_t InstallProduct::isApplicationProduct() const
{
    Product* product = nullptr;
    if (const std::uint32_t found = request_.findProduct(product); found != 0)
        return found;
    const auto& names = environment_.applicationNames;
    return product->info && std::find(names.begin(), names.end(), product->info->name) != names.end() ? 8 : 0;
}

bool InstallProduct::isVersionAllowed() const
{
    VersionNumber installed;
    if (!environment_.installedVersion || !environment_.installedVersion(request_.product, installed))
        return true;
    return compareReleases(installed, request_.requestedVersion) <= 0;
}

std::uint32_t InstallProduct::verifyInstallation() const
{
    if (!request_.productDb)
        return 1;
    const std::vector<Product*> installed = collectInstalledProducts(*request_.productDb);
    Product* wanted = nullptr;
    if (request_.findProduct(wanted) != 0)
        return 1;
    for (Product* product : installed) {
        if (!product->info || product->info->upid != wanted->info->upid)
            continue;
        product->scanProductInstallation();
        if (request_.requestType == 2)
            return 0;
        VersionNumber version;
        switch (product->info->type) {
        case kProductNone:
        case kProductContent: version = product->contentVersion; break;
        case kProductApp:
        case kProductUtility:
        case kProductPlugin: version = product->getInstalledVersion(kTargetHighest); break;
        default: return 1;
        }
        return version == request_.requestedVersion ? 0 : 1;
    }
    return 1;
}

std::uint32_t InstallProduct::prepareInstallerFolder(const std::string& downloadFolder)
{
    std::string temp;
    if (!environment_.tempFolder || !environment_.tempFolder(temp) || temp.empty()) {
        // Without a temporary folder the installer folder would land in the
        // current folder: refused.
        log("Could not retrieve temp directory (native)", 1);
        return 11;
    }
    fs::path folder;
    if (const std::uint32_t made = createInstallerFolder(fs::path(temp), request_.archiveName, folder); made != 0)
        return made;
    {
        std::lock_guard lock(folderMutex_);
        request_.installerFolder = folder.string();
    }
    // The archive is a file of the download folder: only the name's last
    // component is looked for there.
    const std::string archiveFile = fs::path(request_.archiveName).filename().string();
    const std::string folderText = GP::toASCII(downloadFolder);
    const std::string archive = GP::toASCII(archiveFile);
    if (folderText.empty() || archive.empty())
        return 11;
    return extractInstallerArchive(fs::path(folderText) / archive, folder) ? 0 : 11;
}

void InstallProduct::run()
{
    sendMessage(progress, 0, nullptr);
    if (request_.requestType == 3 || isApplicationProduct() == 8)
        request_.application = true;
    std::string binary;
    if (request_.getBinaryName(binary) == 0) {
        const std::string name = GP::toASCII(fs::path(binary).filename().string());
        if (const std::uint32_t running = isProcessRunning(name); running != 0) {
            failStep(running);
            return;
        }
    }
    if (request_.requestType == 2 && !isVersionAllowed()) {
        failStep(4);
        return;
    }
    std::string text;
    if (const std::uint32_t named = request_.getArchiveName(text); named != 0) {
        failStep(named);
        return;
    }
    if (const std::uint32_t folder = request_.getInstallDir(text); folder != 0) {
        failStep(folder);
        return;
    }
    if (stop_) {
        endAborted();
        return;
    }
    const std::string downloads = environment_.downloadFolder ? environment_.downloadFolder() : std::string {};
    if (const std::uint32_t prepared = prepareInstallerFolder(downloads); prepared != 0) {
        failStep(prepared);
        return;
    }
    fs::path executable;
    findInstallerExecutable(fs::path(installerFolder()), executable);
    if (stop_) {
        endAborted();
        return;
    }
    const std::string path = GP::toASCII(executable.string());
    if (path.empty()) {
        failStep(2);
        return;
    }
    InstallerProcessOptions options = environment_.process;
    options.silent = request_.silent;
    const InstallerProcessResult ran = runInstallerProcess(fs::path(path), stop_, options);
    if (!ran.started) {
        failStep(2);
        return;
    }
    if (ran.stopped) {
        endAborted();
        return;
    }
    const std::uint32_t result = mapInstallerExitCode(ran.exitCode, [this] { return verifyInstallation(); });
    if (result != 0) {
        failStep(result);
        return;
    }
    std::shared_ptr<PA::MessageData> data;
    if (request_.application)
        data = std::make_shared<PA::MsgErrorData>(stepError(8));
    onFinished(0, std::move(data), false);
}

std::unique_ptr<Operation2> InstallProductDef::create() const
{
    return std::make_unique<InstallProduct>(request_, environment_);
}

} // namespace QV::Pelvar
