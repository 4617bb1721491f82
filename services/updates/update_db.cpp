// The update database and its feasibility filter.

#include "services/updates/update_db.h"

#include "services/engine/read_write_spin_lock.h"
#include "services/registry/product.h"

#include <boost/format.hpp>

#include <algorithm>

namespace QV::Pelvar {

namespace {

// The exclusive hold of the engine's update lock for one change.
class ExclusiveHold {
public:
    explicit ExclusiveHold(ReadWriteSpinLock& lock)
        : lock_(lock)
    {
        lock_.lockExclusive(true);
    }
    ~ExclusiveHold() { lock_.unlockExclusive(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    ReadWriteSpinLock& lock_;
};

constexpr std::uint32_t kFirstTarget = 1;

bool acceptsVersion(const PropertyCondition& condition, const qv::commons::VersionNumber& version)
{
    return condition.matches(1, version);
}

} // namespace

bool acceptDownloadFile(const PA::DownloadFileSetInfo& file)
{
    return file.type != kDownloaderFileType;
}

bool UpdateList::insert(UpdateEntry entry)
{
    const qv::commons::DownloadID id = entry.updateId;
    return byId_.emplace(id, std::move(entry)).second;
}

UpdateEntry* UpdateList::find(const qv::commons::DownloadID& id)
{
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &it->second;
}

const UpdateEntry* UpdateList::find(const qv::commons::DownloadID& id) const
{
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &it->second;
}

std::vector<const UpdateEntry*> UpdateList::byType() const
{
    std::vector<const UpdateEntry*> out;
    out.reserve(byId_.size());
    for (const auto& [id, entry] : byId_)
        out.push_back(&entry);
    std::stable_sort(out.begin(), out.end(),
                     [](const UpdateEntry* a, const UpdateEntry* b) { return a->updateType < b->updateType; });
    return out;
}

UpdateDB::UpdateFilter::UpdateFilter(UpdateList& list, InstalledProductsProvider provider)
    : SupportsLogging(0)
    , list_(&list)
    , provider_(std::move(provider))
{
}

const Product* UpdateDB::UpdateFilter::installed(const qv::commons::UPID& upid) const
{
    const Product* product = nullptr;
    if (!provider_ || !provider_(upid, product))
        return nullptr;
    return product;
}

bool UpdateDB::UpdateFilter::requirementsFulfilled(const UpdateEntry& entry) const
{
    for (const UpdateRequirement& requirement : entry.info->requirements) {
        const Product* product = installed(requirement.upid);
        if (!product)
            return false;
        if (!requirement.condition.isDefault() &&
            !acceptsVersion(requirement.condition, product->getInstalledVersion(kTargetHighest)))
            return false;
    }
    return true;
}

bool UpdateDB::UpdateFilter::installedVersionLower(const UpdateEntry& entry) const
{
    if (entry.updateType != 2)
        return true;
    if (entry.info->upids.empty())
        return false;
    const Product* product = installed(*entry.info->upids.begin());
    if (!product)
        return false;
    const bool perTarget = product->isApplicationOrPlugin();
    int versioned = 0;
    bool target8Lower = false;
    for (std::uint32_t t = kFirstTarget; t <= 254; ++t) {
        if (t == 128 || (t != 1 && !perTarget))
            continue;
        const qv::commons::VersionNumber v = product->getInstalledVersion(t);
        if (v.isZero())
            continue;
        ++versioned;
        if (v < entry.info->version) {
            log((boost::format("Installed version for target %1% is < update version") % t).str(), 7);
            if (t != 8)
                return true;
            target8Lower = true;
        }
    }
    if (target8Lower && versioned == 1)
        return true;
    if (versioned > 0)
        return false;
    return perTarget;
}

bool UpdateDB::UpdateFilter::isNewestForProducts(const UpdateEntry& entry) const
{
    if (entry.updateType == 3 || entry.updateType == 4)
        return true;
    for (const auto& [id, other] : list_->byId()) {
        if (id == entry.updateId || other.updateType != entry.updateType)
            continue;
        if (other.updateType != 1 && other.updateType != 2 && other.updateType != 6)
            continue;
        if (other.info->upids == entry.info->upids && other.info->version > entry.info->version)
            return false;
    }
    return true;
}

std::vector<qv::commons::DownloadID>
UpdateDB::UpdateFilter::collectUpdatesForProduct(const qv::commons::UPID& upid) const
{
    std::vector<qv::commons::DownloadID> out;
    for (const auto& [id, entry] : list_->byId())
        if (entry.info->upids.count(upid))
            out.push_back(id);
    return out;
}

bool UpdateDB::UpdateFilter::dependenciesResolvable(const UpdateEntry& entry) const
{
    // A met dependency is not erased from the shared record: the same record
    // is filtered again later against other installed products.
    for (const UpdateRequirement& dependency : entry.info->dependencies) {
        const Product* product = installed(dependency.upid);
        if (product && acceptsVersion(dependency.condition, product->getInstalledVersion(kTargetHighest)))
            continue;
        bool met = false;
        for (const qv::commons::DownloadID& id : collectUpdatesForProduct(dependency.upid)) {
            const UpdateEntry* candidate = list_->find(id);
            if (candidate && acceptsVersion(dependency.condition, candidate->info->version)) {
                met = true;
                break;
            }
        }
        if (!met)
            return false;
    }
    return true;
}

void UpdateDB::UpdateFilter::postProcessUpdateList()
{
    log("UpdateDB::UpdateFilter::postProcessUpdateList", 5);
    auto& entries = list_->byId();
    for (auto it = entries.begin(); it != entries.end();) {
        const UpdateEntry& entry = it->second;
        log("Processing step 1: " + entry.info->title, 7);
        if (!requirementsFulfilled(entry)) {
            log("Requirements for update not fulfilled", 8);
            it = entries.erase(it);
        } else if (!installedVersionLower(entry)) {
            log("Installed version equal or higher than update version", 8);
            it = entries.erase(it);
        } else {
            log("Update is feasible (step 1)", 8);
            ++it;
        }
    }
    for (auto it = entries.begin(); it != entries.end();) {
        log("Processing step 2: " + it->second.info->title, 7);
        if (!isNewestForProducts(it->second)) {
            log("Update w/ higher version found", 8);
            it = entries.erase(it);
        } else {
            log("Update is feasible (step 2)", 8);
            ++it;
        }
    }
    for (auto it = entries.begin(); it != entries.end();) {
        log("Processing step 3: " + it->second.info->title, 7);
        if (!dependenciesResolvable(it->second)) {
            log("Unresolvable dependency", 1);
            it = entries.erase(it);
        } else {
            log("Update is feasible (step 3)", 8);
            ++it;
        }
    }
}

UpdateDB::UpdateDB()
    : SupportsLogging(0)
{
}

void UpdateDB::addUpdateInfo(const UpdateInfo2& info)
{
    if (qv::commons::isNil(info.updateId) || !info.condition.platformTest())
        return;
    log("UpdateDB::addUpdateInfo(2): " + info.title, 5);
    if (UpdateEntry* existing = all_.find(info.updateId)) {
        existing->info->upids.insert(info.upids.begin(), info.upids.end());
        records_[info.updateId].products = existing->info->upids;
        return;
    }
    auto copy = std::make_shared<UpdateInfo2>(info);
    records_[info.updateId] = copy->toRecord();
    all_.insert(UpdateEntry{info.updateId, info.type, std::move(copy)});
}

void UpdateDB::postProcessUpdateList(const InstalledProductsProvider& provider)
{
    log("UpdateDB::postProcessUpdateList", 5);
    feasible_ = all_;
    UpdateFilter filter(feasible_, provider);
    filter.postProcessUpdateList();
}

void UpdateDB::clear()
{
    all_.clear();
    feasible_.clear();
    records_.clear();
}

void UpdateDB::collectUpdates(const UpdateList& list, std::int32_t type, std::vector<qv::commons::DownloadID>& out)
{
    std::vector<const UpdateEntry*> chosen;
    for (const UpdateEntry* entry : list.byType())
        if (type == 0 || entry->updateType == type)
            chosen.push_back(entry);
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const UpdateEntry* a, const UpdateEntry* b) { return a->info->title < b->info->title; });
    for (const UpdateEntry* entry : chosen)
        out.push_back(entry->updateId);
}

void UpdateDB::getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out) const
{
    out.clear();
    collectUpdates(feasible_, type, out);
}

void UpdateDB::getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out,
                                     const InstalledProductsProvider& provider) const
{
    log("UpdateDB::getAvailableDownloads (InstalledProductsProvider)", 5);
    out.clear();
    UpdateList copy = all_;
    UpdateFilter filter(copy, provider);
    filter.postProcessUpdateList();
    collectUpdates(copy, type, out);
}

std::uint32_t UpdateDB::getUpdateInfo(const qv::commons::DownloadID& id, std::shared_ptr<UpdateInfo2>& out) const
{
    const UpdateEntry* entry = all_.find(id);
    if (!entry)
        return 12;
    out = entry->info;
    return 0;
}

const UpdateRecord* UpdateDB::getUpdateInfo(const qv::commons::DownloadID& id) const
{
    const auto it = records_.find(id);
    return it == records_.end() ? nullptr : &it->second;
}

std::uint32_t UpdateDB::readAnswer(std::string_view text, ReadWriteSpinLock& lock,
                                   const InstalledProductsProvider& provider)
{
    std::unique_ptr<JSON::ObjectBase> root;
    if (!JSON::parseText(root, text)) {
        log("Invalid JSON format in Engine::updateUpdateDB", 1);
        return 12;
    }
    const auto* top = dynamic_cast<const JSON::Object*>(root.get());
    const auto body = top ? top->getObject("response_body") : nullptr;
    const auto artifacts = body ? body->getArray("artifacts") : nullptr;
    if (!artifacts || artifacts->size() > kMaxUpdateArrayElements) {
        log("Invalid server response", 1);
        return 12;
    }
    for (const JSON::Value& element : artifacts->elements()) {
        UpdateInfo2 info;
        const auto object = JSON::objectOf(element);
        if (object && info.read(*object, acceptDownloadFile)) {
            ExclusiveHold hold(lock);
            addUpdateInfo(info);
        } else {
            log("Could not read Update Info from JSON server response", 1);
        }
    }
    ExclusiveHold hold(lock);
    postProcessUpdateList(provider);
    return 0;
}

} // namespace QV::Pelvar
