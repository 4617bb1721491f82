/*
 * Keeps the databases of detected products and answers questions about them with result numbers,
 * where 0 is success. init makes the databases and starts the working parts, scans fill the
 * databases, and deInit stops the parts in reverse order. A scan holds productLock_ exclusively
 * from its start until it ends or is removed. Most queries go through checkReady, take the same
 * lock shared, look the product up and answer from it. Three marks, productInfosLoaded_,
 * productsScanned_ and resourcesScanned_, record how far scanning has come, and calls that depend
 * on a scan refuse until its mark is set.
 */
#include "services/engine/engine.h"

#include "services/databases/engine_db.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info_db.h"
#include "services/registry/version_range.h"
#include "services/engine/network_settings.h"
#include "services/operations/download_operation.h"
#include "services/operations/product_scan.h"
#include "services/resources/resource_manager.h"
#include "services/support/engine_version.h"
#include "services/support/translation.h"

#include "varave/gp/registry_key.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/system_facts.h"
#include "varave/gp/uuid.h"
#include "varave/qvxml/init_xml.h"

#include <array>
#include <filesystem>
#include <iterator>
#include <set>
#include <variant>
#include <system_error>

namespace QV::Pelvar {

namespace fs = std::filesystem;
using GP::RegistryKey;

namespace {

// Used below two roots: the user root for the settings the user can change, and the machine root
// for InstallDir.
const std::string kServiceKeyPath = std::string("Software\\Quorvane\\") + Engine::kServiceKeyName;

std::string upidLogText(const char* operation, const qv::commons::UPID& upid)
{
    return std::string("Engine::") + operation + " (UPID=" + GP::uuidToString(upid) + ")";
}

// Kind 1 loads the product infos, kind 2 scans the products and kind 3 does both;
// onOperationFinished sets its marks by the same numbers.
bool isScanKind(std::uint32_t kind) { return kind >= 1 && kind <= 3; }

// The smallest product number a record lists; 0 without any.
PA::SNPID smallestNumber(const ProductInfo& info)
{
    // Starts as "none", so the first number is taken whatever its value. Numbers 512, 300 and 768
    // give 300 in any order.
    PA::SNPID smallest;
    for (const PA::SNPID number : info.productNumbers)
        if (smallest.isNone() || number.value() < smallest.value())
            smallest = number;
    return smallest;
}

} // namespace

// Made on the first call. The language lets only one thread build it while other first callers
// wait, and it is destroyed when the process ends.
Engine& Engine::instance()
{
    static Engine engine;
    return engine;
}

Engine::Engine() : version_(serviceEngineVersion())
{
    // The process-wide objects the destructor's shut-down uses are made
    // first, so that they outlive a process-wide engine.
    ServiceLog::instance();
    NetworkSettings::instance();
}

// deInit returns at once when the engine is already shut down, so an explicit deInit followed by
// destruction shuts down once.
Engine::~Engine()
{
    deInit();
}

// --- State and lifecycle -------------------------------------------------

std::uint32_t Engine::init()
{
    // A second call on a running engine changes nothing and answers 0. The flag is set only near
    // the end, so after a start that answered 1 the calls that check it go on answering 3.
    log("Engine::init", 4);
    if (initialised_)
        return 0;
    // The scan marks speak of the databases made here: a query before this
    // run's first scan ends answers 7, not "unknown".
    productInfosLoaded_ = productsScanned_ = resourcesScanned_ = false;
    // The product-info files and the metalink documents are XML.
    if (!XML::isXmlSubsystemStarted())
        XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
    // The order matters: ProductDB is built on the product-info and engine databases, and the
    // resource store on the engine database, so those two come first.
    productInfoDb_ = std::make_shared<ProductInfoDB>(this);
    // The log is not open yet, so a refused path is noted in pendingLogProblem_ and written later
    // by configureLogging.
    engineDb_ = std::make_shared<EngineDB>(usableSettingsPath(engineDatabasePath(), "engine database"));
    // Without parts_ there is no update store and no resource store. The engine still becomes
    // ready, but its scans then answer 22.
    updateDb_ = parts_ ? parts_->makeUpdateStore() : nullptr;
    productDb_ = std::make_shared<ProductDB>(productInfoDb_, engineDb_, this);
    resources_ = parts_ ? parts_->makeResourceStore(engineDb_) : nullptr;
    productDb_->setResourceScanner(resources_ ? resources_->monolithScanner() : nullptr);
    // Refused by the transition rule (the state is not 4 here): the state
    // goes from 0 straight to 4 at the end.
    setState(kStateInitialising, true);
    // Comes before configureLogging, because the log is opened with the client identification that
    // is set here.
    loadNetworkSettings();
    configureLogging();
    // Each part is started after the ones deInit stops later: connections, downloads, tasks,
    // operations. Keep the two lists mirrored when adding a part.
    if (parts_) {
        if (!parts_->connectionService().start(kWorkerThreads))
            return 1;
        parts_->downloadManager().start(0);
        if (!parts_->taskScheduler().start(kWorkerThreads))
            return 1;
        if (parts_->operationManager().initialise(*this) != 0)
            return 1;
    }
    TranslationEngine::init();
    if (resources_)
        resources_->registerResourceTypes();
    log("Engine initialized", 6);
    // Set before the state change is announced, so a client that calls back on hearing of the
    // ready state is not answered 3.
    initialised_ = true;
    setState(kStateReady, true);
    return 0;
}

// Does nothing unless init has completed. The databases are cleared but stay allocated; the next
// init replaces them with new ones.
void Engine::deInit()
{
    log("Engine::deInit", 4);
    if (!initialised_)
        return;
    // Possible only because the state is still ready here. Clients are not notified of this
    // change.
    setState(kStateShuttingDown, false);
    // The reverse of the start order in init, so that the operations stop while the services
    // started before them still run.
    if (parts_) {
        parts_->operationManager().shutDown();
        parts_->taskScheduler().stop();
        parts_->downloadManager().stop();
        parts_->connectionService().stop();
    }
    cancelAllOperations(true);
    TranslationEngine::deInit();
    if (productDb_)
        productDb_->clear();
    if (productInfoDb_)
        productInfoDb_->clear();
    if (updateDb_)
        updateDb_->clear();
    // Written directly, since setState refuses a change in which neither the old nor the new state
    // is ready.
    state_ = kStateNotInitialised;
    log("Engine de-initialized", 6);
    // Closed after the last message of the shut-down, which would otherwise not reach the file.
    ServiceLog::instance().close();
    initialised_ = false;
}

// Allows only changes that leave or enter the ready state. From 0, a change to kStateInitialising
// is refused and one to kStateReady is taken; from ready, any state is taken. Setting ready again
// answers true but notifies nobody.
bool Engine::setState(std::int32_t state, bool notify)
{
    log("Engine::setState " + std::to_string(state), 4);
    stateLock_.lockExclusive(true);
    if (state_ != kStateReady && state != kStateReady) {
        stateLock_.unlockExclusive();
        log("Engine::setState - could not set state", 2);
        return false;
    }
    const bool changed = state_ != state;
    state_ = state;
    // Released before the clients are notified, so that a client that reacts by causing another
    // state change does not wait for a lock its own caller holds.
    stateLock_.unlockExclusive();
    if (notify && changed) {
        PA::NotificationData data;
        notifyClients(0, data);
    }
    return true;
}

// Does not ask for an initialised engine, so a client can register before init and be told when
// the state becomes ready.
std::uint32_t Engine::addListener(PA::ClientBase* listener)
{
    log("Engine::addListener", 4);
    return registerClient(listener);
}

std::uint32_t Engine::removeListener(PA::ClientBase* listener)
{
    log("Engine::removeListener", 4);
    return unregisterClient(listener);
}

// --- Settings ------------------------------------------------------------

bool Engine::readUserText(const char* name, std::string& out)
{
    RegistryKey key;
    if (!key.open(kServiceKeyPath, RegistryKey::modeRead | RegistryKey::rootUser)) {
        log("Could not open the user service key " + kServiceKeyPath, 2);
        return false;
    }
    return key.getString(name, out) && !out.empty();
}

// Unlike readUserText, this accepts whatever value was read: a stored 0 is a success, and the
// caller has to decide what it means.
bool Engine::readUserInt(const char* name, std::int32_t& out)
{
    RegistryKey key;
    if (!key.open(kServiceKeyPath, RegistryKey::modeRead | RegistryKey::rootUser)) {
        log("Could not open the user service key " + kServiceKeyPath, 2);
        return false;
    }
    return key.getInt(name, out);
}

// Sets the proxy, the download folder and the client identification from the user's settings. A
// setting that cannot be read is no failure: the proxy host stays empty and the port becomes 0.
void Engine::loadNetworkSettings()
{
    std::string host;
    std::int32_t port = 0;
    readUserText("ProxyHost", host);
    if (!readUserInt("ProxyPort", port))
        port = 0;
    NetworkSettings& settings = NetworkSettings::instance();
    settings.setProxy(host, port);
    GP::FileName downloads;
    // getFolder already falls back to the desktop, so the folder is left unset only when that
    // fails too.
    if (getFolder(DownloadFolder, downloads))
        settings.setDownloadFolder(downloads.fullPath());
    const GP::StartFacts& facts = GP::systemFacts();
    settings.setClientIdentification(makeEngineBanner(kServiceName, version_, facts.osMajor, facts.osMinor));
}

// The LogFile setting only decides the place: whatever file name it holds gives way to
// ServiceLog::kFileName. Without the setting the log goes to the user data folder.
GP::FileName Engine::logFilePath()
{
    GP::FileName path;
    std::string text;
    if (readUserText("LogFile", text))
        path.setPath(text);
    else
        getFolder(UserDataFolder, path);
    path.setFileName(ServiceLog::kFileName, true);
    return path;
}

// The engine database lives beside the product database. A Database setting of
// "D:\Data\Products.db" gives the folder D:\Data with the name EngineDB::kFileName; without the
// setting the user data folder is used.
GP::FileName Engine::engineDatabasePath()
{
    GP::FileName path;
    std::string text;
    if (readUserText("Database", text)) {
        path.setPath(text);
    } else {
        getFolder(UserDataFolder, path);
        path.setFileName("Products.db", true);
    }
    path.setFileName(EngineDB::kFileName, true);
    return path;
}

// Answers `wanted` when it can be used, else a path in the user data folder. Checking may create
// the folder of `wanted`. A fallback is never silent: a line about it is added to
// pendingLogProblem_.
GP::FileName Engine::usableSettingsPath(const GP::FileName& wanted, const char* what)
{
    // The settings are outside input: only an absolute path of this
    // machine's form whose folder exists or can be made is taken, never a
    // path relative to the working folder.
    if (wanted.isPosix() && !wanted.isRelative() && wanted.kind() == GP::FileName::kFile) {
        std::error_code error;
        const fs::path folder = wanted.folder(true);
        // The test for an existing folder must come first, because create_directories answers
        // false when it had nothing to create. The error code keeps both calls from throwing.
        if (fs::is_directory(folder, error) || fs::create_directories(folder, error))
            return wanted;
    }
    GP::FileName fallback;
    getFolder(UserDataFolder, fallback);
    fallback.setFileName(wanted.composePathString(true), true);
    // Every entry ends with a line break; configureLogging splits the text at these and would skip
    // an entry without one.
    pendingLogProblem_ += std::string("Unusable ") + what + " path \"" + wanted.fullPath() + "\", using \"" +
                          fallback.fullPath() + "\"\n";
    return fallback;
}

// Opens the log only when the user key exists and holds a LogLevel other than 0. On each way out
// without a log the pending problems are dropped, so that they do not turn up in a log opened by a
// later init.
void Engine::configureLogging()
{
    std::int32_t level = 0;
    RegistryKey key;
    if (!key.open(kServiceKeyPath, RegistryKey::modeRead | RegistryKey::rootUser)) {
        log("Could not open the user service key " + kServiceKeyPath, 2);
        pendingLogProblem_.clear();
        return;
    }
    if (!key.getInt("LogLevel", level)) {
        log("Could not read log-level from registry", 1);
        pendingLogProblem_.clear();
        return;
    }
    if (level == 0) {
        pendingLogProblem_.clear();
        return;
    }
    // This check can itself add a pending problem, so it has to run before the pending text is
    // taken below.
    const GP::FileName file = usableSettingsPath(logFilePath(), "log file");
    ServiceLog::instance().open(file, level, NetworkSettings::instance().clientIdentification() + "\n\n");
    // Problems met before the log was open go in now.
    std::string problems;
    // Takes the text and empties the member in one step, so no problem is reported twice.
    problems.swap(pendingLogProblem_);
    // For "a\nb\n" the breaks are at 1 and 3: the first pass logs "a" and moves the start to 2,
    // the second logs "b" and moves it to 4, where the search finds nothing more.
    for (std::size_t start = 0, end; (end = problems.find('\n', start)) != std::string::npos; start = end + 1)
        log(problems.substr(start, end - start), 1);
}

std::uint32_t Engine::getProxySettings(std::string& host, std::int32_t& port)
{
    log("Engine::getProxySettings", 4);
    if (!initialised_)
        return 3;
    NetworkSettings::instance().getProxy(host, port);
    return 0;
}

// The running settings change first and at once. With `store` the values are also written to the
// user key; when that fails the answer is 22, but the new proxy stays in use for this run.
std::uint32_t Engine::setProxySettings(const std::string& host, std::int32_t port, bool store)
{
    log("Engine::setProxySettings", 4);
    if (!initialised_)
        return 3;
    NetworkSettings::instance().setProxy(host, port);
    if (!store)
        return 0;
    RegistryKey key;
    // The conditions stop at the first failure, so the port is not written when the host could not
    // be.
    if (!key.open(kServiceKeyPath, RegistryKey::modeReadWrite | RegistryKey::modeCreate | RegistryKey::rootUser) ||
        !key.setString("ProxyHost", host) || !key.setInt("ProxyPort", port)) {
        log("Could not write proxy data to registry", 1);
        return 22;
    }
    return 0;
}

std::uint32_t Engine::getDownloadDir(std::string& out)
{
    log("Engine::getDownloadDir", 4);
    if (!initialised_)
        return 3;
    out = NetworkSettings::instance().downloadFolder();
    return 0;
}

// The folder must already exist: an empty text, a file or an unknown folder answers 12 and changes
// nothing. It is not created here.
std::uint32_t Engine::setDownloadDir(const std::string& folder)
{
    log("Engine::setDownloadDir", 4);
    if (!initialised_)
        return 3;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return 12;
    NetworkSettings::instance().setDownloadFolder(folder);
    // Told after the setting has changed, so a part that reads the setting back finds the new
    // folder.
    if (parts_)
        parts_->downloadFolderChanged(folder);
    return 0;
}

std::uint32_t Engine::getUseElevation(bool& out)
{
    log("Engine::getUseElevation", 4);
    if (!initialised_)
        return 3;
    out = useElevation_;
    return 0;
}

std::uint32_t Engine::setUseElevation(bool use)
{
    log("Engine::setUseElevation", 4);
    if (!initialised_)
        return 3;
    // Only remembered: startInstaller reads it to write a log entry and starts the installer the
    // same way for both values.
    useElevation_ = use;
    return 0;
}

std::uint32_t Engine::loadTranslationLanguage(const std::string& client, const std::string& language)
{
    log("Engine::loadTranslationLanguage", 4);
    if (!initialised_)
        return 3;
    // The translation engine takes the language first and the client second, the other way round
    // from this method. 12 means that the language could not be loaded.
    return TranslationEngine::instance().loadLanguage(language, client) ? 0 : 12;
}

// Before init the text comes back unchanged, so a caller has something to show at any time.
std::string Engine::translate(const std::string& text, const std::string& domain, const std::string& client)
{
    if (!initialised_)
        return text;
    return TranslationEngine::instance().translate(text, domain, client);
}

// --- Folders -------------------------------------------------------------

bool Engine::getFolder(std::uint32_t kind, GP::FileName& out)
{
    out.clear();
    const auto asFolder = [&out](const std::string& text) { out.setFolder(text, true); };
    switch (kind) {
    case InstallFolder:
    case ConfigFolder: {
        RegistryKey key;
        if (!key.open(kServiceKeyPath, RegistryKey::modeRead | RegistryKey::rootMachine)) {
            log("Could not open the system service key " + kServiceKeyPath, 2);
            return false;
        }
        std::string text;
        if (!key.getString("InstallDir", text) || text.empty()) {
            log("Could not read the installation folder from the registry", 1);
            return false;
        }
        // An InstallDir of "C:\Tool" gives "C:\Tool\conf\" for ConfigFolder. The separator is
        // added first, so that "conf" does not run into the last folder name.
        asFolder(kind == ConfigFolder ? withTrailingSeparator(text) + "conf\\" : text);
        return true;
    }
    case SharedToolFolder:
    case SharedMakerFolder:
        if (!GP::getCommonProgramFilesFolder(out, true)) {
            log("Could not retrieve shared program directory (native)", 1);
            return false;
        }
        // Only the tool kind goes one step deeper; the maker kind is the folder just found. The
        // x86 pair below works the same way.
        if (kind == SharedToolFolder)
            GP::appendMakerFolder(out, false, kToolFolderName);
        return true;
    case SharedToolFolderX86:
    case SharedMakerFolderX86:
        if (!GP::getCommonProgramFilesX86Folder(out, true)) {
            log("Could not retrieve shared program directory (x86)", 1);
            return false;
        }
        if (kind == SharedToolFolderX86)
            GP::appendMakerFolder(out, false, kToolFolderName);
        return true;
    // The fallback for the log, the databases and refused paths, so it is created when it does not
    // exist yet.
    case UserDataFolder: {
        if (!GP::getDocumentsFolder(out, true, kToolFolderName))
            return false;
        std::error_code error;
        const fs::path folder = out.fullPath();
        return fs::is_directory(folder, error) || fs::create_directories(folder, error);
    }
    case DownloadFolder: {
        std::string text;
        if (readUserText("DownloadLocation", text)) {
            asFolder(text);
            return true;
        }
        // An unset download folder is no failure: it is logged at level 6 and the desktop is used
        // instead.
        log("Could not read the user folder from the registry", 6);
        return GP::getDesktopFolder(out);
    }
    case LogFolder: {
        std::string text;
        if (readUserText("LogFile", text)) {
            out.setPath(text);
            return true;
        }
        // Asks this method again for another kind, which starts by clearing `out`, so nothing of
        // the failed read is left.
        return getFolder(UserDataFolder, out);
    }
    // Names a file, not a folder. The user's setting is taken as it stands here, without the
    // checks usableSettingsPath makes.
    case ProductDatabaseFile: {
        std::string text;
        if (readUserText("Database", text)) {
            out.setPath(text);
            return true;
        }
        if (!getFolder(UserDataFolder, out))
            return false;
        out.setFileName("Products.db", true);
        return true;
    }
    case TempFolder:
        // A path of more than 1024 characters is refused like a failed read, and `out` is cleared
        // again because it has been filled by then.
        if (!GP::getTempFolder(out) || out.fullPath().size() > 1024) {
            out.clear();
            log("Could not retrieve temp directory (native)", 1);
            return false;
        }
        return true;
    // Must exist already: this branch only tests for the folder, where UserDataFolder would create
    // it.
    case InstallerToolDataFolder: {
        if (!GP::getLocalAppDataFolder(out, true, kInstallerToolFolderName))
            return false;
        std::error_code error;
        return fs::is_directory(fs::path(out.fullPath()), error);
    }
    default:
        return false;
    }
}

// Translates the caller's folder kinds to the service's own and, when asked, makes sure that the
// folder exists. False means that the place is unknown or the folder could not be made.
bool Engine::getFolder(Folder kind, GP::FileName& out, bool create)
{
    std::uint32_t serviceKind = 0;
    switch (kind) {
    case Folder::InstallerToolData: serviceKind = InstallerToolDataFolder; break;
    case Folder::SharedTool: serviceKind = SharedToolFolder; break;
    case Folder::SharedToolX86: serviceKind = SharedToolFolderX86; break;
    case Folder::Download: serviceKind = DownloadFolder; break;
    case Folder::Config: serviceKind = ConfigFolder; break;
    case Folder::ProductDatabaseFile: serviceKind = ProductDatabaseFile; break;
    }
    if (!getFolder(serviceKind, out))
        return false;
    // The product database is a file path, so `create` is ignored for it and no folder is made
    // under the file's name.
    if (!create || serviceKind == ProductDatabaseFile)
        return true;
    std::error_code error;
    const fs::path folder = out.folder(true);
    return fs::is_directory(folder, error) || fs::create_directories(folder, error);
}

// --- Products ------------------------------------------------------------

bool Engine::passProductLock(bool exclusive, bool wait)
{
    return productLock_.pass(exclusive, wait, kGateTimeout);
}

// Needs no finished scan, only an initialised engine. The exclusive lock keeps scans and queries
// out while the database grows, and the new product's UPID is appended only on success.
std::uint32_t Engine::addProducts(const std::string& path, std::vector<qv::commons::UPID>& out, bool wait)
{
    log("Engine::addProducts", 4);
    if (!initialised_)
        return 3;
    if (!productLock_.lockExclusive(wait, kGateTimeout))
        return 11;
    // The answer for a path that names no regular file; the database's own answer replaces it once
    // the file has been found.
    std::uint32_t result = 2;
    const GP::FileName file(path);
    std::error_code error;
    if (file.kind() == GP::FileName::kFile && fs::is_regular_file(path, error)) {
        Product* product = nullptr;
        result = productDb_->addProduct(file, product);
        if (result == 0 && product)
            out.push_back(product->info->upid);
    }
    productLock_.unlockExclusive();
    return result;
}

// Waits for the lock, so 11 means that it was not free in time. 12 means that the database made no
// product for the number; `out` is written only on success.
std::uint32_t Engine::createProduct(PA::SNPID number, Product*& out)
{
    log("Engine::createProduct", 4);
    if (!initialised_)
        return 3;
    if (!productLock_.lockExclusive(true, kGateTimeout))
        return 11;
    Product* product = productDb_->createProduct(number);
    productLock_.unlockExclusive();
    if (!product)
        return 12;
    out = product;
    return 0;
}

// The cache is made on first use and then kept. Without a resource store there is none, and the
// four category questions below answer 22.
bool Engine::ensureCategoryCache()
{
    if (!categoryCache_ && resources_)
        categoryCache_ = resources_->makeCategoryCache();
    return categoryCache_ != nullptr;
}

std::uint32_t Engine::getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                              std::vector<std::string>& out)
{
    return ensureCategoryCache() ? categoryCache_->getCategoriesForProduct(product, deviceType, out) : 22;
}

std::uint32_t Engine::getCategories(std::int32_t deviceType, std::vector<std::string>& out)
{
    return ensureCategoryCache() ? categoryCache_->getCategories(deviceType, out) : 22;
}

std::uint32_t Engine::getProducts(std::int32_t deviceType, bool withVendor, std::vector<std::string>& out)
{
    return ensureCategoryCache() ? categoryCache_->getProducts(deviceType, withVendor, out) : 22;
}

std::uint32_t Engine::getProductsInCategory(const std::string& category, std::int32_t deviceType, bool withVendor,
                                            std::vector<std::string>& out)
{
    return ensureCategoryCache() ? categoryCache_->getProductsInCategory(category, deviceType, withVendor, out) : 22;
}

// Starts a scan of kind 1, 2 or 3 under the exclusive product lock. The lock outlives this call:
// once the scan has started, it belongs to the scan, and onOperationEnding or onOperationRemoved
// gives it back. With `wait` the answer is the scan's own result; without it, 0 only says that the
// scan has started.
std::uint32_t Engine::startScan(PA::ClientBase* requester, std::uint32_t& id, OperationPtr scan, bool wait)
{
    log("Engine::startScan", 4);
    if (!initialised_)
        return 3;
    // Other kinds must be kept out here, because the two callbacks release the lock only for scan
    // kinds; any other operation would leave it locked.
    if (!scan || !isScanKind(scan->kind()))
        return 12;
    // Does not wait: a scan that is running or a query that is being answered makes the start
    // answer 11 at once.
    if (!productLock_.lockExclusive(false))
        return 11;
    // A scan that did not start holds nothing; one that started gives the
    // lock back when it ends or is removed.
    if (const std::uint32_t started = startOperation(requester, id, scan, false); started != 0) {
        productLock_.unlockExclusive();
        return started;
    }
    if (!wait)
        return 0;
    // The local pointer was not moved into startOperation, so the scan is still there to be waited
    // for and asked for its result.
    scan->waitUntilFinished();
    return static_cast<std::uint32_t>(scan->result());
}

std::uint32_t Engine::startCompleteScan(PA::ClientBase* requester, std::uint32_t& id, bool wait)
{
    log("Engine::startCompleteScan", 4);
    if (!initialised_)
        return 3;
    // Kind 3 loads the product infos and scans the products in one run, so it needs no earlier
    // scan and names no single product.
    OperationPtr scan = parts_ ? parts_->makeProductScan(3, PA::SNPID {}, 0, std::string {}) : nullptr;
    return scan ? startScan(requester, id, std::move(scan), wait) : 22;
}

std::uint32_t Engine::startProductScan(PA::ClientBase* requester, std::uint32_t& id, const PA::SNPID& product,
                                       std::int32_t afterScan, const std::string& text, bool wait)
{
    log("Engine::startProductScan", 4);
    if (!initialised_)
        return 3;
    // A product scan builds on the loaded product infos. Until a scan of kind 1 or 3 has finished,
    // the answer is 13.
    if (!productInfosLoaded_)
        return 13;
    OperationPtr scan = parts_ ? parts_->makeProductScan(2, product, afterScan, text) : nullptr;
    return scan ? startScan(requester, id, std::move(scan), wait) : 22;
}

void Engine::onOperationUpdate(Operation& operation, std::uint32_t updateKind, std::int32_t result,
                               const PA::OperationData* data)
{
    EngineBase::onOperationUpdate(operation, updateKind, result, data);
}

void Engine::onOperationEnding(Operation& operation)
{
    // The scan gives the product lock back before its requester hears that
    // it has ended, so that a requester that asks at once is answered.
    if (isScanKind(operation.kind()))
        productLock_.unlockExclusive();
}

// Runs when a scan has finished: it sets the marks that open the queries, starts the resource scan
// where one follows and then tells the clients. The result is not looked at, so the marks say that
// a scan has finished, not that it succeeded.
void Engine::onOperationFinished(Operation& operation, std::int32_t, const PA::OperationData*)
{
    const std::uint32_t kind = operation.kind();
    if (!isScanKind(kind))
        return;
    // Kind 3 passes both tests and sets both marks; kind 1 sets only the first, so queries for
    // products still answer 7 after it.
    if (kind == 1 || kind == 3)
        productInfosLoaded_ = true;
    if (kind == 2 || kind == 3)
        productsScanned_ = true;
    // Has to come after productsScanned_ is set, since startResourceScan answers 13 without it. A
    // failed start is only logged; the product scan still counts as finished.
    if ((kind == 2 || kind == 3) && operation.resourceScanFollows()) {
        std::uint32_t id = 0;
        if (const std::uint32_t started = startResourceScan(id); started != 0)
            log("Engine: the resource scan after the product scan did not start (" + std::to_string(started) + ")",
                2);
    }
    PA::NotificationData data;
    // Sent last, so that a client that asks on receiving it finds the marks already set. Kind 4 is
    // sent after scans of all three kinds.
    notifyClients(4, data);
}

void Engine::onOperationRemoved(Operation& operation)
{
    // Operations that are not scans never took the lock through startScan, so they must not
    // release it here.
    if (isScanKind(operation.kind()))
        productLock_.unlockExclusive();
}

std::uint32_t Engine::startLoadProductInfos(PA::ClientBase* requester, std::uint32_t& id, const std::string& path,
                                            bool wait)
{
    log("Engine::startLoadProductInfos", 4);
    if (!initialised_)
        return 3;
    // Kind 1 loads the infos from `path` without scanning for products: afterwards
    // startProductScan is possible, while checkReady still answers 7 if no product scan has run.
    OperationPtr scan = parts_ ? parts_->makeProductScan(1, PA::SNPID {}, 0, path) : nullptr;
    return scan ? startScan(requester, id, std::move(scan), wait) : 22;
}

// Empty when there is no resource store or when the store is of another type, so the caller has to
// expect a null pointer.
std::shared_ptr<ResourceManager> Engine::resourceManager() const
{
    return std::dynamic_pointer_cast<ResourceManager>(resources_);
}

// Starts the scan of the installed products' resources on behalf of the engine, not of a client.
// It needs a finished product scan (else 13) and the parts (else 22), and it takes its list of
// products at the start.
std::uint32_t Engine::startResourceScan(std::uint32_t& id)
{
    log("Engine::startResourceScan", 4);
    if (!initialised_)
        return 3;
    if (!productsScanned_)
        return 13;
    if (!parts_ || !productDb_)
        return 22;
    const std::vector<Product*> products = collectInstalledProducts(*productDb_);
    const ProductResourceScanDef definition(products, engineDb_,
                                            std::make_shared<ResourceManagerScanner>(resourceManager()));
    const std::uint32_t started = parts_->operationManager().startForEngine(definition, id);
    if (started == 0) {
        // Set once the scan has started, not when it ends. The id is kept beside it as that of the
        // latest resource scan.
        resourcesScanned_ = true;
        lastResourceScanId_ = id;
    }
    // The operation manager has its own result numbers; they are translated so that callers see
    // only the engine's.
    return engineResultForStart(started);
}

std::uint32_t Engine::startMetalinkDownload(OperationManager::Client* client, std::uint32_t& id,
                                            const std::string& metalink)
{
    log("Engine::startMetalinkDownload", 4);
    if (!initialised_)
        return 3;
    MetalinkFileList list;
    // Read before the manager is looked up, so an unreadable document answers 12 even where no
    // download could be started.
    if (!readMetalink(metalink, list))
        return 12;
    OperationManager* manager = parts_ ? parts_->operationManager().manager() : nullptr;
    if (!manager)
        return 13;
    const DownloadViaDownloadManager2OperationDef definition(std::move(list));
    return engineResultForStart(manager->startOperation(client, definition, id));
}

// Completes the request with what the engine knows and hands it to the operation manager. It does
// not ask whether the engine is initialised; it tests the product database and the manager for
// null instead, and answers 13 without a manager.
std::uint32_t Engine::startInstaller(OperationManager::Client* client, std::uint32_t& id, InstallRequest request,
                                    bool silent)
{
    log("Engine::startInstaller", 4);
    // Installers cannot be started elevated here: the setting is kept, and
    // the installer runs as the user.
    if (useElevation_)
        log("Engine::startInstaller: elevation is not available, the installer runs as the user", 5);
    request.productDb = productDb_;
    request.silent = silent;
    // A product the database already knows is installed where it is now. For an unknown one the
    // folder in the request stays as the caller set it.
    if (productDb_)
        if (Product* product = productDb_->findByUpid(request.product))
            request.installFolder = product->getInstallDir(1);
    // The operation gets functions instead of values, so the folders and the version are looked up
    // when it asks for them. Two of the functions hold `this`, so the engine must outlive the
    // operation.
    InstallEnvironment environment;
    environment.downloadFolder = [this] {
        std::string folder;
        return getDownloadDir(folder) == 0 ? folder : std::string {};
    };
    environment.tempFolder = [](std::string& out) {
        GP::FileName folder;
        if (!GP::getTempFolder(folder))
            return false;
        out = folder.fullPath();
        return true;
    };
    environment.installedVersion = [this](const qv::commons::UPID& upid, VersionNumber& out) {
        Product* product = nullptr;
        // This goes through the normal query: it waits for the product lock, and it answers false
        // before the first product scan or when the product is not installed.
        if (getInstalledProduct(upid, product, true) != 0 || !product)
            return false;
        out = product->getInstalledVersion(1);
        return true;
    };
    OperationManager* manager = parts_ ? parts_->operationManager().manager() : nullptr;
    if (!manager)
        return 13;
    // The request and the environment are moved from here and must not be used afterwards.
    const InstallProductDef definition(std::move(request), std::move(environment));
    return engineResultForStart(manager->startOperation(client, definition, id));
}

// The common entry check of the queries: it logs the question, then answers 3 before init, 7 until
// a product scan has finished and 0 when the databases can be asked. It takes no lock; the caller
// does that next.
std::uint32_t Engine::checkReady(const std::string& logText)
{
    log(logText, 4);
    if (!initialised_)
        return 3;
    if (!productsScanned_)
        return 7;
    return 0;
}

// The frame of most product queries: check, shared lock, lookup, question, unlock. 20 means an
// unknown UPID, and the question is not run then. The question runs while the lock is held shared,
// so it must not call anything that takes the lock exclusively, such as getProduct.
std::uint32_t Engine::withProduct(const std::string& logText, const qv::commons::UPID& upid, bool wait,
                                  const std::function<std::uint32_t(Product&)>& question)
{
    if (const std::uint32_t ready = checkReady(logText))
        return ready;
    // Held shared for the lookup and the answer, so that no scan rewrites
    // the database meanwhile (a scan start answers 11 then).
    if (!productLock_.lockShared(wait, kGateTimeout))
        return 11;
    Product* product = productDb_->findByUpid(upid);
    const std::uint32_t result = product ? question(*product) : 20;
    productLock_.unlockShared();
    return result;
}

// Looks up by product number. A placeholder for a factory library counts as installed; a product
// in any other state answers 20, as an unknown one does. `out` is written only on success.
std::uint32_t Engine::getInstalledProduct(PA::SNPID number, Product*& out, bool wait)
{
    if (const std::uint32_t ready = checkReady("Engine::getInstalledProduct " + number.toText()))
        return ready;
    if (!productLock_.lockShared(wait, kGateTimeout))
        return 11;
    Product* product = productDb_->findBySnpid(number);
    // The state is read while the lock is still held, so that a scan cannot change it between the
    // lookup and the test.
    const bool installed =
        product && (product->installState == kInstalled || product->installState == kFactoryLibraryPlaceholder);
    productLock_.unlockShared();
    if (!installed)
        return 20;
    out = product;
    return 0;
}

// Like getInstalledProduct, but in whatever install state the product is: being known to the
// database is enough.
std::uint32_t Engine::getDetectedProduct(PA::SNPID number, Product*& out, bool wait)
{
    if (const std::uint32_t ready = checkReady("Engine::getDetectedProduct (SNPID=" + number.toText() + ")"))
        return ready;
    if (!productLock_.lockShared(wait, kGateTimeout))
        return 11;
    Product* product = productDb_->findBySnpid(number);
    productLock_.unlockShared();
    if (!product)
        return 20;
    out = product;
    return 0;
}

std::uint32_t Engine::getDetectedProduct(const qv::commons::UPID& upid, Product*& out, bool wait)
{
    return withProduct(upidLogText("getDetectedProduct", upid), upid, wait, [&out](Product& product) {
        out = &product;
        return 0u;
    });
}

// Unlike the detected and installed lookups, this one creates the record when the UPID is not in
// the database yet. It takes the lock exclusively, so it must not be called while the shared lock
// is held.
std::uint32_t Engine::getProduct(const qv::commons::UPID& upid, Product*& out, bool wait)
{
    if (const std::uint32_t ready = checkReady(upidLogText("getProduct", upid)))
        return ready;
    // May create the record: held exclusively for that.
    if (!productLock_.lockExclusive(wait, kGateTimeout))
        return 11;
    Product* product = productDb_->findByUpid(upid);
    // ensureProduct reports only success, so the product is looked up a second time to get its
    // pointer.
    if (!product && productDb_->ensureProduct(upid) == 0)
        product = productDb_->findByUpid(upid);
    productLock_.unlockExclusive();
    if (!product)
        return 20;
    out = product;
    return 0;
}

// Leaves the decision to the product's own isInstalled, where the overload by product number
// compares the install state.
std::uint32_t Engine::getInstalledProduct(const qv::commons::UPID& upid, Product*& out, bool wait)
{
    return withProduct(upidLogText("getInstalledProduct", upid), upid, wait, [&out](Product& product) {
        if (!product.isInstalled(true))
            return 20u;
        out = &product;
        return 0u;
    });
}

// With five installed products, two of them superseded, the count is 5 when superseded ones are
// wanted and 3 when not. `out` is written only on success.
std::uint32_t Engine::getNumInstalledProducts(std::uint64_t& out, bool getSuperseded, bool wait)
{
    const std::string logText =
        std::string("Engine::getNumInstalledProducts (getSuperseded=") + (getSuperseded ? "true" : "false") + ")";
    if (const std::uint32_t ready = checkReady(logText))
        return ready;
    if (!productLock_.lockShared(wait, kGateTimeout))
        return 11;
    std::uint64_t count = 0;
    for (const auto& [upid, product] : productDb_->products())
        if (product->isInstalled(true) && (getSuperseded || !product->superseded))
            ++count;
    productLock_.unlockShared();
    out = count;
    return 0;
}

namespace {
// Part by part, the build included: 1.10.0.0 is above 1.2.0.0.
bool higherVersion(const qv::commons::VersionNumber& a, const qv::commons::VersionNumber& b)
{
    const auto parts = [](const qv::commons::VersionNumber& v) {
        return std::array<std::uint32_t, 4> {v.getMajor(), v.getMinor(), v.getPatch(), v.getBuild()};
    };
    return parts(a) > parts(b);
}
} // namespace

// Finds the product that holds the highest installed version of an application, at or above the
// minimum. Application 0 is never searched for and so ends in 20.
std::uint32_t Engine::getInstalledAuthApp(std::int32_t appId, const qv::commons::VersionNumber& minimum,
                                          Product*& out, bool wait)
{
    const std::string logText = "Engine::getInstalledAuthApp (appID=" + std::to_string(appId) +
                                "; min-version=" + qv::commons::VersionNumber::toString(minimum, 4) + ")";
    if (const std::uint32_t ready = checkReady(logText))
        return ready;
    if (!productLock_.lockShared(wait, kGateTimeout))
        return 11;
    Product* best = nullptr;
    qv::commons::VersionNumber bestVersion;
    if (appId != 0) {
        VersionRange range;
        range.minVersion = minimum;
        for (const auto& [product, target] : productDb_->findInstalledApps(appId, range)) {
            const qv::commons::VersionNumber version = product->getInstalledVersion(target);
            // An equal version does not replace the one already held, so the first product found
            // wins a tie.
            if (!best || higherVersion(version, bestVersion)) {
                best = product;
                bestVersion = version;
            }
        }
    }
    const bool installed = best && best->isInstalled(true);
    productLock_.unlockShared();
    if (!installed)
        return 20;
    out = best;
    return 0;
}

// Works from the product infos alone, so it needs no product scan and answers 6, not 7, until they
// are loaded. When no record fits, `out` is emptied and the answer is 12.
std::uint32_t Engine::getAuthAppFileExt(std::int32_t appId, std::uint32_t familyVersion, std::string& out, bool wait)
{
    log("Engine::getAuthAppFileExt", 4);
    if (!initialised_)
        return 3;
    if (!productInfosLoaded_)
        return 6;
    if (!productLock_.lockShared(wait, kGateTimeout))
        return 11;
    const ProductInfo* record = productInfoDb_->findApplication(appId, familyVersion);
    out = record ? record->fileExtension : std::string();
    productLock_.unlockShared();
    return record ? 0 : 12;
}

namespace {
// The record's value, or 18 when the product has no record.
template <class Value, class Read>
std::uint32_t fromRecord(Product& product, Value& out, Read read)
{
    // `out` keeps its old value in this case, so callers must look at the result before using it.
    if (!product.info)
        return 18u;
    out = read(*product.info);
    return 0u;
}
} // namespace

std::uint32_t Engine::productGetProductName(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetProductName", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return info.name; });
    });
}

std::uint32_t Engine::productGetFamilyName(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetFamilyName", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return info.productFamily.Name; });
    });
}

std::uint32_t Engine::productGetType(const qv::commons::UPID& upid, std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetType", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return info.type; });
    });
}

// A product can list several numbers; the smallest stands for it, whatever their order in the
// record.
std::uint32_t Engine::productGetSNPID(const qv::commons::UPID& upid, PA::SNPID& out, bool wait)
{
    return withProduct(upidLogText("productGetSNPID", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return smallestNumber(info); });
    });
}

std::uint32_t Engine::productGetRegistryKey(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    // The key name is kept on the product itself, so this works without a record, and 18 is not
    // among the answers.
    return withProduct(upidLogText("productGetRegistryKey", upid), upid, wait, [this, &out](Product& product) {
        out = product.registryKeyName;
        log("Registry Key: " + out, 7);
        return 0u;
    });
}

std::uint32_t Engine::productGetWebsite(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetWebsite", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return info.website; });
    });
}

std::uint32_t Engine::productGetShopLink(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetShopLink", upid), upid, wait, [&out](Product& product) {
        out = product.getShopLink();
        return 0u;
    });
}

std::uint32_t Engine::productGetBinaryName(const qv::commons::UPID& upid, std::uint32_t target, std::string& out,
                                           bool wait)
{
    return withProduct(upidLogText("productGetBinaryName", upid), upid, wait, [&](Product& product) {
        out = product.getBinaryFileName(target);
        return 0u;
    });
}

// False with result 0 means a product without a parent bundle; an unknown product answers 20 and
// leaves `out` alone.
std::uint32_t Engine::productIsInstalledAsBundleMember(const qv::commons::UPID& upid, bool& out, bool wait)
{
    return withProduct(upidLogText("productIsInstalledAsBundleMember", upid), upid, wait, [&out](Product& product) {
        out = product.bundleParent != nullptr;
        return 0u;
    });
}

// 12 means that the product has no parent bundle. A parent without a record still answers 0, with
// an empty number, so callers should test the number as well.
std::uint32_t Engine::productGetBundleParentID(const qv::commons::UPID& upid, PA::SNPID& out, bool wait)
{
    return withProduct(upidLogText("productGetBundleParentID", upid), upid, wait, [&out](Product& product) {
        if (!product.bundleParent)
            return 12u;
        out = product.bundleParent->info ? product.bundleParent->info->firstProductNumber() : PA::SNPID();
        return 0u;
    });
}

std::uint32_t Engine::productGetProductSpecificValue(const qv::commons::UPID& upid, const std::string& key,
                                                     std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetProductSpecificValue", upid), upid, wait, [&](Product& product) {
        return product.getProductSpecificInt(key, out) ? 0u : 18u;
    });
}

std::uint32_t Engine::productGetProductSpecificValue(const qv::commons::UPID& upid, const std::string& key,
                                                     std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetProductSpecificValue", upid), upid, wait, [&](Product& product) {
        return product.getProductSpecificString(key, out) ? 0u : 18u;
    });
}

// Collects all fitting applications, where getInstalledAuthApp picks the best one. It takes no
// `wait` and always waits for the lock.
std::uint32_t Engine::getInstalledAuthApps(std::int32_t appId, qv::commons::VersionNumber minimum,
                                          std::vector<qv::commons::UPID>& out)
{
    const std::string logText = "Engine::getInstalledAuthApps (appID=" + std::to_string(appId) +
                                "; min-version=" + qv::commons::VersionNumber::toString(minimum, 4) + ")";
    if (const std::uint32_t ready = checkReady(logText))
        return ready;
    if (!productLock_.lockShared(true, kGateTimeout))
        return 11;
    VersionRange range;
    range.minVersion = qv::commons::VersionNumber(minimum.getMajor(), minimum.getMinor(), minimum.getPatch());
    productDb_->getInstalledAuthApps(appId, range, out);
    productLock_.unlockShared();
    return 0;
}

std::uint32_t Engine::getRelevantProducts(std::int32_t appId, const qv::commons::VersionNumber& appVersion,
                                          std::vector<qv::commons::UPID>& out, bool getSuperseded)
{
    const std::string logText = "Engine::getRelevantProducts (AuthAppID=" + std::to_string(appId) +
                                ", getSuperseded=" + (getSuperseded ? "true" : "false") + ")";
    if (const std::uint32_t ready = checkReady(logText))
        return ready;
    if (!productLock_.lockShared(true, kGateTimeout))
        return 11;
    productDb_->getRelevantProducts(appId, appVersion, out, getSuperseded);
    productLock_.unlockShared();
    return 0;
}

std::uint32_t Engine::productGetInstalledAuthApps(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out)
{
    log(upidLogText("productGetInstalledAuthApps", upid), 4);
    // 12 stands for an engine that has not made its product database yet; otherwise the database's
    // answer is passed on as it is.
    return productDb_ ? productDb_->getInstalledAuthAppsForProduct(upid, out) : 12;
}

// Compares a product with the highest installed version of an application. The two lookups lock
// for themselves, one after the other, so this method holds no lock of its own. `out` is false
// unless the comparison was reached and succeeded.
std::uint32_t Engine::productIsCompatible(const qv::commons::UPID& upid, std::int32_t appId, bool& out, bool wait)
{
    out = false;
    if (!initialised_)
        return 3;
    if (!productsScanned_)
        return 7;
    // This is where `wait` counts: without it, a running scan answers 11 here. The lookups that
    // follow wait in either case.
    if (!passProductLock(false, wait))
        return 11;
    Product* product = nullptr;
    if (const std::uint32_t found = getDetectedProduct(upid, product, true))
        return found;
    // Compatibility is answered only for content and for products of no kind; applications,
    // bundles and products without a record get 12.
    if (!product->info || (product->info->type != kProductNone && product->info->type != kProductContent))
        return 12;
    Product* app = nullptr;
    // The empty version sets no lower bound, so an installed application of any version will do;
    // if there is none, 20 is passed on.
    if (const std::uint32_t found = getInstalledAuthApp(appId, qv::commons::VersionNumber(), app, true))
        return found;
    out = product->isCompatible(appId, app->getInstalledVersion(kTargetHighest));
    log(std::string("productIsCompatible: ") + (out ? "true" : "false"), 7);
    return 0;
}

std::uint32_t Engine::productHasNativeContent(const qv::commons::UPID& upid, std::int32_t appId,
                                              const qv::commons::VersionNumber& version, bool& out)
{
    out = false;
    const std::string logText = "Engine::productHasNativeContent (UPID=" + GP::uuidToString(upid) +
                                ", AuthAppID=" + std::to_string(appId) + ")";
    return withProduct(logText, upid, true, [&](Product& product) {
        // The type is tested first, so a product that is not content answers false with result 0
        // instead of an error.
        out = product.info && product.info->type == kProductContent && product.hasNativeContent(appId, version);
        log(std::string("productHasNativeContent: ") + (out ? "true" : "false"), 7);
        return 0u;
    });
}

// Compares with the parent's smallest number only: for a parent that lists 700 and 650, asking for
// 650 is true and asking for 700 is false.
std::uint32_t Engine::productIsPartOfBundle(const qv::commons::UPID& upid, PA::SNPID bundle, bool& out, bool wait)
{
    out = false;
    return withProduct(upidLogText("productIsPartOfBundle", upid), upid, wait, [&](Product& product) {
        const Product* parent = product.bundleParent;
        out = parent && parent->info && smallestNumber(*parent->info) == bundle;
        return 0u;
    });
}

std::uint32_t Engine::productGetProductValue(const qv::commons::UPID& upid, std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetProductValue", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return info.value; });
    });
}

std::uint32_t Engine::productGetPluginID(const qv::commons::UPID& upid, std::int32_t& out, bool variant, bool wait)
{
    return withProduct(upidLogText("productGetPluginID", upid), upid, wait, [&](Product& product) {
        return fromRecord(product, out, [variant](const ProductInfo& info) {
            // Ids are stored under 1 for the variant and 0 for the ordinary plug-in. A record
            // without that id gives 0 with result 0, so a caller sees no error.
            const auto id = info.pluginIds.find(variant ? 1 : 0);
            return id == info.pluginIds.end() ? 0 : static_cast<std::int32_t>(id->second);
        });
    });
}

std::uint32_t Engine::productHasNativeContentForVersionsFrom(const qv::commons::UPID& upid, std::int32_t appId,
                                                             const qv::commons::VersionNumber& version, bool& out)
{
    out = false;
    const std::string logText = "Engine::productHasNativeContentForVersionsFrom (UPID=" + GP::uuidToString(upid) +
                                ", AuthAppID=" + std::to_string(appId) + ")";
    return withProduct(logText, upid, true, [&](Product& product) {
        out = product.info && product.info->type == kProductContent &&
              product.hasNativeContentForVersionsFrom(appId, version);
        log(std::string("productHasNativeContentForVersionsFrom: ") + (out ? "true" : "false"), 7);
        return 0u;
    });
}

// Lists the members of a bundle that are installed. The list is emptied before any check, so it is
// empty after a refusal too.
std::uint32_t Engine::productGetPartsOfBundle(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out,
                                              bool wait)
{
    out.clear();
    return withProduct(upidLogText("productGetPartsOfBundle", upid), upid, wait, [&](Product& product) {
        if (!product.info)
            return 20u;
        // The set drops repeated declarations and orders the rest: members declared as 40, 12 and
        // 40 are looked up as 12, then 40.
        std::set<std::uint32_t> numbers;
        for (const auto& [key, declaration] : product.info->bundleMembers)
            numbers.insert(declaration.number.value());
        for (const std::uint32_t number : numbers) {
            // The database is asked directly, because the lock is already held here and
            // getInstalledProduct would take it again.
            Product* member = productDb_->findBySnpid(PA::SNPID(number));
            if (member && (member->installState == kInstalled || member->installState == kFactoryLibraryPlaceholder))
                out.push_back(member->info->upid);
        }
        return 0u;
    });
}

namespace {
// The product-specific entry at the index, in key order, when it holds a
// value of that kind.
template <class Value>
std::uint32_t productSpecificAt(const Product& product, std::uint32_t index, std::string& key, Value& out)
{
    // An index past the end and an entry of another kind both give 18. With an int under "A" and a
    // text under "B", asking for ints gives "A" at 0 and 18 at 1. A caller that walks the entries
    // should therefore count them with productGetNumProductSpecificValue and not stop at the first
    // 18.
    if (!product.info || index >= product.info->productSpecific.size())
        return 18u;
    const auto entry = std::next(product.info->productSpecific.begin(), index);
    const Value* value = std::get_if<Value>(&entry->second);
    if (!value)
        return 18u;
    key = entry->first;
    out = *value;
    return 0u;
}
} // namespace

std::uint32_t Engine::productGetProductSpecificKeyAndIntValue(const qv::commons::UPID& upid, std::uint32_t index,
                                                              std::string& key, std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetProductSpecificKeyAndIntValue", upid), upid, wait,
                       [&](Product& product) { return productSpecificAt(product, index, key, out); });
}

std::uint32_t Engine::productGetProductSpecificKeyAndStringValue(const qv::commons::UPID& upid, std::uint32_t index,
                                                                 std::string& key, std::string& out, bool wait)
{
    // The type of `out` selects the kind of entry: this overload finds texts, the one above finds
    // ints.
    return withProduct(upidLogText("productGetProductSpecificKeyAndStringValue", upid), upid, wait,
                       [&](Product& product) { return productSpecificAt(product, index, key, out); });
}

std::uint32_t Engine::productGetDisplayName(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetDisplayName", upid), upid, wait, [&out](Product& product) {
        out = product.getDisplayName();
        return 0u;
    });
}

std::uint32_t Engine::productGetInternalName(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetInternalName", upid), upid, wait, [&out](Product& product) {
        if (!product.info)
            return 18u;
        out = product.info->internalName;
        return 0u;
    });
}

std::uint32_t Engine::productGetCompany(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetCompany", upid), upid, wait, [&out](Product& product) {
        if (!product.info)
            return 18u;
        out = product.info->company;
        return 0u;
    });
}

std::uint32_t Engine::productGetInstalledVersion(const qv::commons::UPID& upid, std::uint32_t target,
                                                 qv::commons::VersionNumber& out, bool wait)
{
    return withProduct(upidLogText("productGetInstalledVersion", upid), upid, wait, [&](Product& product) {
        out = product.getInstalledVersion(target);
        return 0u;
    });
}

// Lists the declared members of a bundle, installed or not, and makes sure that each has a product
// in the database. It works in two steps: the UPIDs are collected under the shared lock, then the
// products are looked up or created one by one.
std::uint32_t Engine::productGetBundleMembers(const qv::commons::UPID& upid, std::vector<qv::commons::UPID>& out,
                                              bool wait)
{
    std::vector<qv::commons::UPID> members;
    const std::uint32_t result =
        withProduct(upidLogText("productGetBundleMembers", upid), upid, wait, [&](Product& product) {
            if (!product.info)
                return 20u;
            // A product that is no bundle is not an error: the list is empty and the answer 0.
            if (product.info->type != kProductBundle)
                return 0u;
            for (const auto& [key, declaration] : product.info->bundleMembers)
                if (const ProductInfo* member = productInfoDb_->findByProductNumber(declaration.number))
                    members.push_back(member->upid);
            return 0u;
        });
    out.clear();
    if (result != 0)
        return result;
    // Creating a missing member record needs the lock exclusively, so it
    // comes after the shared hold above.
    for (const auto& member : members) {
        // Added before the product is ensured. If the second of three members fails, the list
        // holds the first two and the answer is 1.
        out.push_back(member);
        Product* product = nullptr;
        if (getProduct(member, product, true) != 0)
            return 1;
    }
    return 0;
}

// Finds the name under which a bundle contains a member. Only the product infos are asked, so no
// scan of products is needed. 20 stands for an unknown bundle or a UPID that is not among its
// members, 12 for a product that is not a bundle.
std::uint32_t Engine::productGetBundleMemberFlavourName(const qv::commons::UPID& bundle,
                                                        const qv::commons::UPID& member, std::string& out)
{
    log("Engine::productGetBundleMemberFlavourName (bundleId=" + GP::uuidToString(bundle) +
            ", bundleMemberId=" + GP::uuidToString(member) + ")",
        4);
    if (!productInfoDb_)
        return 20;
    const ProductInfo* record = productInfoDb_->findByUpid(bundle);
    if (!record)
        return 20;
    if (record->type != kProductBundle)
        return 12;
    for (const auto& [key, declaration] : record->bundleMembers) {
        const ProductInfo* memberRecord = productInfoDb_->findByProductNumber(declaration.number);
        if (!memberRecord || memberRecord->upid != member)
            continue;
        // The declared number decides the flavour: if the bundle declares one under which the
        // member is sold in a variant, that variant's name is given, else the member's own.
        const ProductInfoBase* flavour = memberRecord->findFlavour(declaration.number);
        out = flavour ? flavour->name : memberRecord->name;
        return 0;
    }
    return 20;
}

std::uint32_t Engine::productGetNumProductSpecificValue(const qv::commons::UPID& upid, std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetNumProductSpecificValue", upid), upid, wait, [&out](Product& product) {
        std::uint32_t count = 0;
        if (!product.info || !product.getNumProductSpecificValues(count))
            return 18u;
        out = static_cast<std::int32_t>(count);
        return 0u;
    });
}

std::uint32_t Engine::productIsZQSEnabled(const qv::commons::UPID& upid, bool& out, bool wait)
{
    // Starts as true, so after an answer other than 0 the caller still reads "enabled". The other
    // yes-or-no queries that preset `out` start with false.
    out = true;
    return withProduct(upidLogText("productIsZQSEnabled", upid), upid, wait, [this, &out](Product& product) {
        out = product.isZqsEnabled();
        log(std::string("productIsZQSEnabled: ") + (out ? "true" : "false"), 7);
        return 0u;
    });
}

std::uint32_t Engine::productIsBundle(const qv::commons::UPID& upid, bool& out, bool wait)
{
    out = false;
    return withProduct(upidLogText("productIsBundle", upid), upid, wait, [this, &out](Product& product) {
        out = product.info && product.info->type == kProductBundle;
        log(std::string("productIsBundle: ") + (out ? "true" : "false"), 7);
        return 0u;
    });
}

std::uint32_t Engine::productGetVendor(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetVendor", upid), upid, wait, [&out](Product& product) {
        if (!product.info)
            return 18u;
        out = product.info->vendor;
        return 0u;
    });
}

std::uint32_t Engine::productGetInstallDir(const qv::commons::UPID& upid, std::uint32_t target, std::string& out,
                                           bool wait)
{
    return withProduct(upidLogText("productGetInstallDir", upid), upid, wait, [&](Product& product) {
        out = product.getInstallDir(target);
        return 0u;
    });
}

// Runs a change on an installed product and passes its answer on. The caller must have checked
// that the engine is initialised, because the database is used without a test. The change must not
// call a query of this class that takes the product lock, since the lock is already held.
std::uint32_t Engine::changeInstalledProduct(const qv::commons::UPID& upid, bool wait,
                                             const std::function<std::uint32_t(Product&)>& change)
{
    // A change holds the lock exclusively for its whole run; it needs no
    // finished scan, only an installed product.
    if (!productLock_.lockExclusive(wait, kGateTimeout))
        return 11;
    Product* product = productDb_->findByUpid(upid);
    const bool installed =
        product && (product->installState == kInstalled || product->installState == kFactoryLibraryPlaceholder);
    // A product that is known but not installed answers 20, the same as an unknown one, and the
    // change is not run.
    const std::uint32_t result = installed ? change(*product) : 20;
    productLock_.unlockExclusive();
    return result;
}

std::uint32_t Engine::productSetInstallDir(const qv::commons::UPID& upid, std::uint32_t target,
                                           const std::string& folder, bool wait)
{
    log(upidLogText("productSetInstallDir", upid), 4);
    if (!initialised_)
        return 3;
    // Refused before the lock is touched.
    if (target != kTargetStandalone && target != kTargetVST && target != kTargetVST64)
        return 12;
    return changeInstalledProduct(upid, wait,
                                  [&](Product& product) { return product.setInstallDir(target, folder, true); });
}

// The content folder is one per product, so there is no target to check, unlike
// productSetInstallDir.
std::uint32_t Engine::productSetContentDir(const qv::commons::UPID& upid, const std::string& folder, bool wait)
{
    log(upidLogText("productSetContentDir", upid), 4);
    if (!initialised_)
        return 3;
    return changeInstalledProduct(upid, wait,
                                  [&folder](Product& product) { return product.setContentDir(folder, true); });
}

std::uint32_t Engine::productGetContentDir(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetContentDir", upid), upid, wait, [&out](Product& product) {
        out = product.contentDir;
        return 0u;
    });
}

namespace {
// The flavour the product is taken for: see Engine::productGetFlavourValue.
const ProductInfoBase* productFlavour(const ProductInfo& info)
{
    // Never null: when no flavour belongs to the first product number, the record itself serves as
    // one, so the callers can read value and name straight away.
    const ProductInfoBase* flavour = info.findFlavour(info.firstProductNumber());
    return flavour ? flavour : &info;
}
} // namespace

std::uint32_t Engine::productGetPoweredBy(const qv::commons::UPID& upid, std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetPoweredBy", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return info.poweredByApplication(); });
    });
}

std::uint32_t Engine::productGetFlavourValue(const qv::commons::UPID& upid, std::int32_t& out, bool wait)
{
    return withProduct(upidLogText("productGetFlavourValue", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return productFlavour(info)->value; });
    });
}

std::uint32_t Engine::productGetInstallName(const qv::commons::UPID& upid, std::string& out, bool wait)
{
    return withProduct(upidLogText("productGetInstallName", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [](const ProductInfo& info) { return productFlavour(info)->name; });
    });
}

// Compares major versions only. With family version 6, an installed 5.8 can be upgraded and an
// installed 6.0 cannot. A family version of 0, or no installed version, gives false with result 0.
std::uint32_t Engine::productIsUpgradeable(const qv::commons::UPID& upid, bool& out, bool wait)
{
    return withProduct(upidLogText("productIsUpgradeable", upid), upid, wait, [&out](Product& product) {
        return fromRecord(product, out, [&product](const ProductInfo& info) {
            const std::uint32_t offered = info.productFamily.Version;
            const VersionNumber installed = product.getInstalledVersion(kTargetHighest);
            return offered != 0 && !installed.isZero() && installed.getMajor() < offered;
        });
    });
}

std::uint32_t Engine::productGetImage(const qv::commons::UPID& upid, int kind, std::shared_ptr<UIA::Picture>& out,
                                      bool wait)
{
    return withProduct(upidLogText("productGetImage", upid), upid, wait, [this, kind, &out](Product& product) {
        // Fetched while the shared lock is held. A product without a picture of that kind answers
        // 18 and leaves `out` as it was.
        ProductDB::PicturePtr picture = productDb_->getImage(product, kind);
        if (!picture)
            return 18u;
        out = std::move(picture);
        return 0u;
    });
}

} // namespace QV::Pelvar
