/*
 * Decides how the process's one content database may be opened, opens it and keeps it until it is
 * closed. The constructor peeks at the stored version and name, then tries for the instance lock,
 * and only then opens the data for writing; each obstacle on the way turns the instance read-only
 * and leaves a flag that tells why. A read-only instance works on a copy in memory, so the later
 * steps run the same way for both kinds. openSoundDatabase turns the flags into the user's
 * warning, and the database critical section guards the shared process state.
 */
#include "database/sound_database.h"

#include "varave/gp/localisation.h"

#include <filesystem>
#include <system_error>

namespace QV::DB {

namespace {

// While opened is true, database points to the object owned here; closing resets all three fields
// together.
struct ProcessState {
    SoundDatabase* database = nullptr;
    bool opened = false;
    std::string warning;
};

ProcessState& state()
{
    static ProcessState process;
    return process;
}

// Replaces the one "%s" of a message with the product name.
std::string withProduct(const char* message, const std::string& productName)
{
    std::string text = message;
    const std::size_t at = text.find("%s");
    // A message without the placeholder comes back unchanged.
    if (at != std::string::npos)
        text.replace(at, 2, productName);
    return text;
}

} // namespace

SoundDatabase::SoundDatabase(const std::string& productName, const std::string& path, bool checkName,
                             bool readOnly)
    : readOnly_(readOnly), readOnlyRequested_(readOnly)
{
    // Look at the stored version and name before anything is written, so
    // that a storage this instance may not write is never opened for it.
    bool damaged = false;
    // The defaults describe a new storage, so a missing or empty file passes both the version and
    // the name test.
    int32_t version = kCurrentVersion;
    std::string name = productName;
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        SqlStorage peek;
        if (!peek.openReadOnly(path)) {
            damaged = true;
        } else {
            ContentTables peekTables(peek);
            if (peekTables.count(T::Version) > 0) {
                version = peekTables.storedVersion();
                const std::string stored = peekTables.storedName();
                // A stored name counts only from version 3 on and when not empty; otherwise the
                // product's own name stands and the name test passes.
                if (version >= 3 && !stored.empty())
                    name = stored;
            }
        }
    }
    // Damage counts as a mismatch even when checkName is off.
    nameMatched_ = !damaged && (!checkName || name == productName);
    if (!nameMatched_)
        readOnly_ = true;
    if (version > kCurrentVersion) {
        newerVersion_ = true;
        readOnly_ = true;
    }
    // The lock is tried only if writing is still allowed, so an instance that is read-only for
    // another reason never takes it from one that could write.
    if (!readOnly_ && !lock_.acquire(path + kLockStorageSuffix)) {
        readOnly_ = true;
        lockRefused_ = true;
    }

    // When the file cannot be opened for writing, the lock is given back at once so that another
    // instance can have it.
    if (!readOnly_ && !data_.openWritable(path)) {
        lock_.release();
        readOnly_ = true;
        nameMatched_ = false;
        damaged = true;
    }
    // A damaged file is not tried again: the instance goes straight to an empty store in memory.
    // Otherwise a failed copy ends there too and is reported as a mismatch.
    if (readOnly_ && (damaged || !data_.openMemoryCopy(path))) {
        if (!damaged)
            nameMatched_ = false;
        data_.openEmptyMemory();
    }

    openedVersion_ = tables_.declareViews(productName);
    // A read-only instance upgrades as well, but only its store in memory; the file keeps its
    // version.
    if (openedVersion_ < kCurrentVersion)
        tables_.upgradeAfterDeclare(openedVersion_);
    if (!readOnly_)
        data_.commit();
}

SoundDatabase::~SoundDatabase()
{
    if (!readOnly_)
        data_.commit();
    // The lock is released last, so the next instance to get it finds the data committed and
    // closed.
    data_.close();
    lock_.release();
}

void SoundDatabase::commit()
{
    if (!readOnly_)
        data_.commit();
}

QV::GP::CriticalSection& databaseLock()
{
    static QV::GP::CriticalSection* section = [] {
        // Never destroyed: threads may still wait in it while the process
        // shuts down.
        auto* created = new QV::GP::CriticalSection;
        created->create();
        return created;
    }();
    return *section;
}

void openSoundDatabase(const std::string& productName, const std::string& path, bool checkName, bool readOnly)
{
    QV::GP::ScopedCriticalSection hold(databaseLock());
    ProcessState& process = state();
    if (process.opened)
        return;
    process.database = new SoundDatabase(productName, path, checkName, readOnly);
    process.warning.clear();
    const SoundDatabase& db = *process.database;
    if (db.isReadOnly()) {
        QV::GP::TranslationTable& texts = QV::GP::getLocalizationTable();
        // Several flags can be set at once, so the order decides the text: a damaged file opened
        // read-only on request is reported as corrupt, not as read-only.
        if (!db.nameMatched())
            process.warning = texts.translate("Your database is corrupt!");
        else if (db.newerVersion())
            process.warning = withProduct("Your database is modified with a newer Version of %s.\n"
                                          "Changes made to the database will not be saved.",
                                          productName);
        else if (db.readOnlyRequested())
            process.warning = texts.translate("Changes made to the database in this instance will not be saved.");
        else
            process.warning = withProduct("Another instance of %s appears to be running.\n"
                                          "Changes made to the database in this instance will not be saved.",
                                          productName);
    }
    process.opened = true;
}

void closeSoundDatabase()
{
    QV::GP::ScopedCriticalSection hold(databaseLock());
    ProcessState& process = state();
    delete process.database;
    process.database = nullptr;
    process.opened = false;
    process.warning.clear();
}

bool isDatabaseOpen()
{
    QV::GP::ScopedCriticalSection hold(databaseLock());
    return state().opened;
}

SoundDatabase* currentSoundDatabase()
{
    // Takes no lock itself: the pointer is good only while the caller holds databaseLock(), since
    // closing deletes the object.
    return state().database;
}

std::string databaseWarningText()
{
    QV::GP::ScopedCriticalSection hold(databaseLock());
    return state().warning;
}

bool copyOldDataStorage(const std::string& folder)
{
    const std::filesystem::path current = std::filesystem::path(folder) / kDataStorageFileName;
    const std::filesystem::path old = std::filesystem::path(folder) / kOldDataStorageFileName;
    std::error_code error;
    if (std::filesystem::exists(current, error) || !std::filesystem::exists(old, error))
        return false;
    // With copy_options::none an existing target is an error, so a current file that appears after
    // the test above is still not overwritten.
    return std::filesystem::copy_file(old, current, std::filesystem::copy_options::none, error);
}

} // namespace QV::DB
