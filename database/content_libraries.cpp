/*
 * Keeps one process-wide pointer to the installed library registry and answers with a constant
 * empty registry while that pointer is null, so callers of contentLibraries need no null test.
 */
#include "database/content_libraries.h"

#include <atomic>

namespace QV::DB {

namespace {

class NoContentLibraries final : public ContentLibraries {
public:
    std::optional<LibraryRecord> find(int32_t, uint32_t) const override { return std::nullopt; }
    std::optional<std::string> olderLibraryName(uint32_t) const override { return std::nullopt; }
    std::optional<LibraryRecord> next(const LibraryRecord*) const override { return std::nullopt; }
    GP::FileName demoContentFolder() const override { return {}; }
    bool dbCacheImportNeeded(const LibraryRecord&) const override { return false; }
};

const NoContentLibraries gNoLibraries;
std::atomic<const ContentLibraries*> gLibraries{nullptr};

} // namespace

const ContentLibraries& contentLibraries()
{
    const ContentLibraries* installed = gLibraries.load(std::memory_order_acquire);
    return installed ? *installed : gNoLibraries;
}

void setContentLibraries(const ContentLibraries* libraries)
{
    // Pairs with the acquire load above: a thread that sees the new pointer also sees what was
    // written to the object before this store.
    gLibraries.store(libraries, std::memory_order_release);
}

} // namespace QV::DB
