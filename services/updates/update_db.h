#pragma once
// The updates the update service announced, and the feasible ones among
// them: those whose requirements the installed products meet, that are newer
// than what is installed, newest of their kind for their products, and whose
// dependencies resolve.
//
// No lock of its own: the engine's update lock guards a database, held
// shared by readers and exclusively around every change.

#include "services/engine/engine_parts.h"
#include "services/support/service_log.h"
#include "services/updates/update_info.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace QV::Pelvar {

struct UpdateEntry {
    qv::commons::DownloadID updateId{};
    std::int32_t updateType = 0;
    std::shared_ptr<UpdateInfo2> info;
};

// Entries by update id (the order every filter pass walks), and by type.
class UpdateList {
public:
    using ById = std::map<qv::commons::DownloadID, UpdateEntry>;

    bool insert(UpdateEntry entry);
    UpdateEntry* find(const qv::commons::DownloadID& id);
    const UpdateEntry* find(const qv::commons::DownloadID& id) const;
    ById::iterator erase(ById::iterator at) { return byId_.erase(at); }
    void clear() { byId_.clear(); }
    bool empty() const { return byId_.empty(); }
    std::size_t size() const { return byId_.size(); }

    ById& byId() { return byId_; }
    const ById& byId() const { return byId_; }
    // By ascending type; equal types by update id.
    std::vector<const UpdateEntry*> byType() const;

private:
    ById byId_;
};

class UpdateDB : public UpdateStore, public SupportsLogging {
public:
    // Decides, against the installed products, which updates of a list are
    // feasible; removes the others from that list. The records are shared
    // with the list they were copied from and are never changed.
    class UpdateFilter : public SupportsLogging {
    public:
        UpdateFilter(UpdateList& list, InstalledProductsProvider provider);
        void postProcessUpdateList();

        bool requirementsFulfilled(const UpdateEntry& entry) const;
        bool installedVersionLower(const UpdateEntry& entry) const;
        bool isNewestForProducts(const UpdateEntry& entry) const;
        bool dependenciesResolvable(const UpdateEntry& entry) const;
        std::vector<qv::commons::DownloadID> collectUpdatesForProduct(const qv::commons::UPID& upid) const;

    private:
        const Product* installed(const qv::commons::UPID& upid) const;

        UpdateList* list_;
        InstalledProductsProvider provider_;
    };

    UpdateDB();

    // Ignores an info without id or for another system. An id seen before
    // only adds its products to the entry it has.
    void addUpdateInfo(const UpdateInfo2& info);
    // The feasible updates anew from all updates, against `provider`.
    void postProcessUpdateList(const InstalledProductsProvider& provider);
    void clear() override;

    // The feasible updates of the type (0 every type), sorted by title.
    void getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out) const override;
    // The updates feasible for the given products, filtered on a copy: the
    // feasible list stays as it is.
    void getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out,
                               const InstalledProductsProvider& provider) const override;
    // 0 and the info when the id is among all updates, else 12.
    std::uint32_t getUpdateInfo(const qv::commons::DownloadID& id, std::shared_ptr<UpdateInfo2>& out) const;
    const UpdateRecord* getUpdateInfo(const qv::commons::DownloadID& id) const override;

    static void collectUpdates(const UpdateList& list, std::int32_t type, std::vector<qv::commons::DownloadID>& out);

    const UpdateList& allUpdates() const { return all_; }
    const UpdateList& feasibleUpdates() const { return feasible_; }

    // Reads an answer of the update service into the database and rebuilds
    // the feasible list: `lock` held exclusively around each change. 0; 12
    // for text that is no JSON or not an answer (nothing changes then).
    std::uint32_t readAnswer(std::string_view text, ReadWriteSpinLock& lock,
                             const InstalledProductsProvider& provider) override;

private:
    UpdateList all_;
    UpdateList feasible_;
    // What the engine's getters read, kept beside each info.
    std::map<qv::commons::DownloadID, UpdateRecord> records_;
};

// The file filter of the answer: the service's own downloader is not offered.
bool acceptDownloadFile(const PA::DownloadFileSetInfo& file);

} // namespace QV::Pelvar
