#pragma once
// A content-library registry for tests: libraries, older names, the demo
// folder and the libraries whose "db.cache" awaits import are set by the
// test. Lookups follow the registry's rules (ids above 0x5100 but 0x7fff are
// never found; the walk skips ids outside 1..0x4fff and up to 0x5100).
// While a FakeContentLibraries lives it is the installed registry.

#include "database/content_libraries.h"

#include <map>
#include <set>
#include <utility>

namespace dbtest {

class FakeContentLibraries final : public QV::DB::ContentLibraries {
public:
    FakeContentLibraries() { QV::DB::setContentLibraries(this); }
    ~FakeContentLibraries() override { QV::DB::setContentLibraries(nullptr); }
    FakeContentLibraries(const FakeContentLibraries&) = delete;
    FakeContentLibraries& operator=(const FakeContentLibraries&) = delete;

    // Adds or replaces a library; `folder` may be empty.
    void add(int32_t id, uint32_t subId, const std::string& name, const std::string& folder = {})
    {
        QV::DB::LibraryRecord record;
        record.id = id;
        record.subId = subId;
        record.name = name;
        if (!folder.empty())
            record.folder.setPath(folder);
        libraries_[{id, subId}] = record;
    }
    // The older library with this 16-bit id.
    void addOlder(uint16_t id, const std::string& name) { older_[id] = name; }
    void setDemoFolder(const std::string& folder) { demo_.setPath(folder); }
    // The library (id, 0) has a db.cache newer than its recorded import.
    void setCacheNewer(int32_t id, bool newer)
    {
        if (newer)
            cacheNewer_.insert(id);
        else
            cacheNewer_.erase(id);
    }

    std::optional<QV::DB::LibraryRecord> find(int32_t id, uint32_t subId) const override
    {
        if (id > QV::DB::kLastLookedUpLibraryId && id != QV::DB::kLegacyLibraryId)
            return std::nullopt;
        const auto found = libraries_.find({id, subId});
        if (found == libraries_.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<std::string> olderLibraryName(uint32_t identifier) const override
    {
        const auto found = older_.find(static_cast<uint16_t>(identifier >> 16));
        if (found == older_.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<QV::DB::LibraryRecord> next(const QV::DB::LibraryRecord* after) const override
    {
        auto it = after ? libraries_.upper_bound({after->id, after->subId}) : libraries_.begin();
        for (; it != libraries_.end(); ++it) {
            const int32_t id = it->first.first;
            if ((id >= 1 && id <= 0x4fff) || id > QV::DB::kLastLookedUpLibraryId)
                return it->second;
        }
        return std::nullopt;
    }
    QV::GP::FileName demoContentFolder() const override { return demo_; }
    bool dbCacheImportNeeded(const QV::DB::LibraryRecord& library) const override
    {
        return library.id <= QV::DB::kLastLookedUpLibraryId && cacheNewer_.count(library.id) != 0;
    }

private:
    std::map<std::pair<int32_t, uint32_t>, QV::DB::LibraryRecord> libraries_;
    std::map<uint16_t, std::string> older_;
    QV::GP::FileName demo_;
    std::set<int32_t> cacheNewer_;
};

} // namespace dbtest
