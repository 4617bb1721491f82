#include "database/database_service.h"

#include "database/attribute_definitions.h"
#include "database/bg_jobs.h"
#include "database/content_libraries.h"
#include "database/content_tables.h"
#include "database/database.h"
#include "database/file_kind_table.h"
#include "database/file_scan.h"
#include "database/file_type_proxies.h"
#include "database/instance_lock.h"
#include "database/scan_folders.h"
#include "database/sound_database.h"
#include "database/sound_info_import.h"
#include "database/sound_info_mapping.h"

#include "engine/paths/program_folders.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_url.h"
#include "varave/gp/special_folders.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

namespace QV::DB {

namespace {

std::atomic<int32_t> gStartCount{0};
std::atomic<bool> gOpenMessage{false};
std::atomic<bool> gContentChanged{false};

struct VariableTables {
    std::mutex lock;
    std::map<std::string, std::string> variables; // folder URL -> variable
    std::map<std::string, std::string> libraries; // folder URL -> "librarydir"
    std::function<void()> defaultCategories;
    GP::FileName factoryOverride;
};

VariableTables& variableTables()
{
    static VariableTables instance;
    return instance;
}

// `folder` with one more level `leaf`, as a folder name.
GP::FileName childFolder(const GP::FileName& folder, const std::string& leaf)
{
    return GP::FileName((std::filesystem::path(folder.fullPath()) / leaf).string() + "/");
}

// The file URL of a folder, ending in "/" so that a key never matches a
// sibling folder whose name merely begins with the same text. Empty for a
// name without a path.
std::string folderUrl(const GP::FileName& folder)
{
    if (folder.isNone() || folder.fullPath().empty())
        return {};
    const GP::FileName asFolder
        = folder.kind() == GP::FileName::kFolder ? folder : GP::FileName(folder.fullPath() + "/");
    return GP::fileUrlFromPath(asFolder);
}

void addEntry(std::map<std::string, std::string>& table, const GP::FileName& folder, const std::string& variable)
{
    const std::string url = folderUrl(folder);
    if (!url.empty())
        table[url] = variable;
}

void deleteStorageFile(const GP::FileName& folder, const char* leaf)
{
    const std::filesystem::path base = std::filesystem::path(folder.fullPath()) / leaf;
    std::error_code error;
    for (const char* side : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(base.string() + side, error);
}

void openStep(const std::string& storage, const GP::FileName& factory, const GP::FileName& user)
{
    const DefinitionsStart started
        = startDefinitions("Zantrel", storage, factory.fullPath(), user.fullPath(), false, false);
    if (started.hasWarning)
        gOpenMessage = true;
}

void definitionsStep()
{
    loadAttributeDefinitions();
    std::function<void()> builder;
    {
        std::lock_guard<std::mutex> hold(variableTables().lock);
        builder = variableTables().defaultCategories;
    }
    if (builder)
        builder();
}

void contentJob()
{
    buildPathVariableTables();
    bool changed = false;
    const ContentLibraries& libraries = contentLibraries();
    for (std::optional<LibraryRecord> library = libraries.next(nullptr); library;
         library = libraries.next(&*library)) {
        if (libraries.dbCacheImportNeeded(*library)) {
            changed = true;
            break;
        }
    }
    ImportList factory;
    if (buildDumpImportList(factory) && compareWithCache(factory))
        changed = true;
    ImportList demo;
    if (addDemoContentDumps(demo) && compareWithCache(demo))
        changed = true;
    if (changed)
        gContentChanged = true;
}

} // namespace

GP::FileName userDatabaseFolder()
{
    GP::FileName folder;
    if (!GP::getLocalAppDataFolder(folder, true, kProductFolderName))
        return {};
    return childFolder(folder, kUserDatabaseFolderName);
}

GP::FileName factoryDatabaseFolder()
{
    {
        std::lock_guard<std::mutex> hold(variableTables().lock);
        if (!variableTables().factoryOverride.isNone())
            return variableTables().factoryOverride;
    }
    GP::FileName folder;
    if (!GP::getCommonProgramFilesFolder(folder, true))
        return {};
    return childFolder(childFolder(folder, kProductFolderName), kFactoryDatabaseFolderName);
}

void setFactoryDatabaseFolder(const GP::FileName& folder)
{
    std::lock_guard<std::mutex> hold(variableTables().lock);
    variableTables().factoryOverride = folder;
}

void startDatabaseService(bool inBackground)
{
    if (!databaseJobThread())
        createDatabaseJobThread();
    ++gStartCount;

    const GP::FileName user = userDatabaseFolder();
    // Every missing level: a fresh account has none of them.
    if (!GP::folderExists(user))
        GP::createFolder(user, true);
    copyOldDataStorage(user.fullPath());
    const std::string storage = (std::filesystem::path(user.fullPath()) / kDataStorageFileName).string();
    const GP::FileName factory = factoryDatabaseFolder();
    Database::setFileImport(&FileScanImport::instance());

    // A store whose file is damaged opens empty and read-only: the database
    // tab tells the user once it is up, where only its label told of it.
    const auto enable = [] {
        setDatabaseEnabled(true);
        if (isDatabaseCorrupt())
            requestCorruptDatabaseNotice();
    };
    if (inBackground) {
        queueBackgroundJob([storage, factory, user] { openStep(storage, factory, user); });
        queueBackgroundJob(definitionsStep);
        queueBackgroundJob(enable);
    } else {
        openStep(storage, factory, user);
        definitionsStep();
        enable();
    }
    BuildFileKindTable();
}

void stopDatabaseService(bool commitFirst)
{
    if (commitFirst && isDatabaseEnabled() && !Database::instance().isReadOnly())
        Database::instance().commit();
    // Only the last stop closes: the other starts still use the store.
    if (gStartCount.fetch_sub(1) != 1)
        return;
    destroyDatabaseJobThread();
    setDatabaseEnabled(false);
    closeDefinitions();
    destroyFileTypeProxies();
    Database::setFileImport(nullptr);
}

void resetDatabase()
{
    closeDefinitions();
    setDatabaseEnabled(false);
    const GP::FileName user = userDatabaseFolder();
    deleteStorageFile(user, kDataStorageFileName);
    deleteStorageFile(user, kOldDataStorageFileName);
    startDatabaseService(false);
    --gStartCount;
}

void prepareDatabaseContent()
{
    installSoundInfoHooks(soundInfoToItem, itemToSoundInfo);
    queueBackgroundJob(contentJob);
}

bool isDatabaseReadOnly()
{
    return !isDatabaseEnabled() || Database::instance().isReadOnly();
}

bool isDatabaseReady() { return isDatabaseEnabled() && !fileScanRunning(); }

bool isDatabaseCorrupt()
{
    return isDatabaseEnabled() && isDatabaseOpen() && !Database::instance().nameMatched();
}

bool corruptDatabaseMayBeReset()
{
    if (!isDatabaseCorrupt())
        return false;
    const GP::FileName user = userDatabaseFolder();
    InstanceLock probe;
    return probe.acquire((std::filesystem::path(user.fullPath()) / kDataStorageFileName).string()
                         + kLockStorageSuffix);
}

void commitDatabase()
{
    if (isDatabaseEnabled())
        Database::instance().commit();
}

int32_t databaseStartCount()
{
    return gStartCount.load();
}

bool openMessageFlag()
{
    return gOpenMessage.load();
}

void clearOpenMessageFlag()
{
    gOpenMessage = false;
}

bool contentChangedFlag()
{
    return gContentChanged.load();
}

void clearContentChangedFlag()
{
    gContentChanged = false;
}

void setDefaultCategoriesBuilder(std::function<void()> builder)
{
    std::lock_guard<std::mutex> hold(variableTables().lock);
    variableTables().defaultCategories = std::move(builder);
}

void buildPathVariableTables()
{
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> libraryFolders;
    addEntry(variables, presetsFolder().toFileName(), kPresetsVariable);
    addEntry(variables, factoryDatabaseFolder(), kDatabaseVariable);
    const ContentLibraries& libraries = contentLibraries();
    if (const std::optional<LibraryRecord> factory = libraries.find(kFactoryLibraryId, 0))
        addEntry(variables, factory->folder, kFactoryLibraryVariable);
    addEntry(variables, libraries.demoContentFolder(), kDemoLibraryVariable);
    for (std::optional<LibraryRecord> library = libraries.next(nullptr); library;
         library = libraries.next(&*library))
        addEntry(libraryFolders, library->folder, kLibraryVariable);
    {
        std::lock_guard<std::mutex> hold(variableTables().lock);
        variableTables().variables = std::move(variables);
        variableTables().libraries = std::move(libraryFolders);
    }
    installLocationHooks(contractPathVariable, expandPathVariable);
}

std::map<std::string, std::string> pathVariableTable()
{
    std::lock_guard<std::mutex> hold(variableTables().lock);
    return variableTables().variables;
}

std::map<std::string, std::string> libraryFolderTable()
{
    std::lock_guard<std::mutex> hold(variableTables().lock);
    return variableTables().libraries;
}

bool expandPathVariable(const std::string& variable, const std::string& rest, GP::FileName& out)
{
    // The conversion's own answer: an unconvertible rest must not become an
    // item with an empty location.
    if (variable.empty())
        return GP::setPathFromFileUrl(rest, out);
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(variableTables().lock);
        for (const auto& [url, name] : variableTables().variables) {
            if (name == variable) {
                folder = url;
                break;
            }
        }
    }
    if (folder.empty())
        return false;
    return GP::setPathFromFileUrl(folder + rest, out);
}

bool contractPathVariable(const GP::FileName& file, std::string& variable, std::string& rest)
{
    variable.clear();
    rest = GP::fileUrlFromPath(file);
    std::lock_guard<std::mutex> hold(variableTables().lock);
    for (const auto* table : {&variableTables().variables, &variableTables().libraries}) {
        for (const auto& [url, name] : *table) {
            if (rest.compare(0, url.size(), url) == 0) {
                variable = name;
                rest.erase(0, url.size());
                return true;
            }
        }
    }
    return false;
}

bool addDemoContentDumps(ImportList& list)
{
    const GP::FileName folder = contentLibraries().demoContentFolder();
    std::error_code error;
    if (folder.isNone() || !std::filesystem::is_directory(folder.fullPath(), error))
        return false;
    return appendDumpFiles(folder, list);
}

} // namespace QV::DB
