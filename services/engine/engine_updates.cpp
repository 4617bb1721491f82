// The update getters: one update offer's fields, read under the update lock.

#include "services/engine/engine.h"

#include "services/registry/product.h"
#include "services/registry/product_info_db.h"

#include "varave/gp/uuid.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/format.hpp>

namespace QV::Pelvar {

namespace {

// The offer's day as "YYYY-MM-DD" by the proleptic Gregorian calendar; "--"
// without a date (0, -1 and -2 say so; no real day number is below 1).
std::string releaseDayText(std::int32_t day)
{
    if (day <= 0)
        return "--";
    const auto date = boost::gregorian::gregorian_calendar::from_day_number(static_cast<unsigned long>(day));
    return (boost::format("%04d-%02d-%02d") % date.year % static_cast<unsigned>(date.month) % date.day).str();
}

} // namespace

std::uint32_t Engine::updateUpdateDB(const std::string& json)
{
    log("Engine::updateUpdateDB", 4);
    if (!initialised_)
        return 3;
    if (!updateDb_)
        return 22;
    const InstalledProductsProvider installedProductFromEngine = [this](const qv::commons::UPID& upid,
                                                                        const Product*& out) {
        Product* product = nullptr;
        if (getInstalledProduct(upid, product, true) != 0)
            return false;
        out = product;
        return true;
    };
    return updateDb_->readAnswer(json, updateLock_, installedProductFromEngine);
}

std::uint32_t Engine::getAvailableDownloads(std::int32_t type, std::vector<qv::commons::DownloadID>& out, bool wait)
{
    log("Engine::getAvailableDownloads", 4);
    if (!initialised_)
        return 3;
    if (!updateLock_.lockShared(wait, kGateTimeout))
        return 11;
    if (updateDb_)
        updateDb_->getAvailableDownloads(type, out);
    else
        out.clear();
    updateLock_.unlockShared();
    return 0;
}

std::uint32_t Engine::getAvailableDownloads(
    std::int32_t type, const std::vector<std::pair<qv::commons::UPID, qv::commons::VersionNumber>>& products,
    std::vector<qv::commons::DownloadID>& out)
{
    log("Engine::getAvailableDownloads", 4);
    if (!initialised_)
        return 3;
    if (!passProductLock(false, true))
        return 11;
    // Products as the caller says they are installed, made from the
    // product information and dropped on return.
    std::vector<std::unique_ptr<Product>> temporary;
    for (const auto& [upid, version] : products) {
        ProductInfo* info = productInfoDb_ ? productInfoDb_->findByUpid(upid) : nullptr;
        if (!info)
            continue;
        auto product = std::make_unique<Product>(info);
        product->setTargetVersion(kTargetStandalone, version);
        temporary.push_back(std::move(product));
    }
    const InstalledProductsProvider findProductByUpid = [&temporary](const qv::commons::UPID& upid,
                                                                     const Product*& found) {
        for (const auto& product : temporary)
            if (product->info && product->info->upid == upid) {
                found = product.get();
                return true;
            }
        return false;
    };
    if (!updateLock_.lockShared(true, kGateTimeout))
        return 11;
    if (updateDb_)
        updateDb_->getAvailableDownloads(type, out, findProductByUpid);
    else
        out.clear();
    updateLock_.unlockShared();
    return 0;
}

std::uint32_t Engine::withUpdate(const std::string& logText, const qv::commons::DownloadID& id, bool wait,
                                 const std::function<std::uint32_t(const UpdateRecord&)>& answer)
{
    log(logText, 4);
    if (!initialised_)
        return 3;
    if (!updateLock_.lockShared(wait, kGateTimeout))
        return 11;
    const UpdateRecord* record = updateDb_ ? updateDb_->getUpdateInfo(id) : nullptr;
    const std::uint32_t result = record ? answer(*record) : 12;
    updateLock_.unlockShared();
    return result;
}

std::uint32_t Engine::updateGetTitle(const qv::commons::DownloadID& id, std::string& out, bool wait)
{
    return withUpdate("Engine::updateGetTitle", id, wait, [&out](const UpdateRecord& record) {
        out = record.title;
        return 0u;
    });
}

std::uint32_t Engine::updateGetType(const qv::commons::DownloadID& id, std::int32_t& out, bool wait)
{
    return withUpdate("Engine::updateGetType", id, wait, [&out](const UpdateRecord& record) {
        out = record.type;
        return 0u;
    });
}

std::uint32_t Engine::updateGetVersion(const qv::commons::DownloadID& id, qv::commons::VersionNumber& out, bool wait)
{
    return withUpdate("Engine::updateGetVersion", id, wait, [&out](const UpdateRecord& record) {
        out = record.version;
        return 0u;
    });
}

std::uint32_t Engine::updateGetDate(const qv::commons::DownloadID& id, std::string& out, bool wait)
{
    return withUpdate("Engine::updateGetDate", id, wait, [&out](const UpdateRecord& record) {
        out = releaseDayText(record.releaseDay);
        return 0u;
    });
}

std::uint32_t Engine::updateGetSize(const qv::commons::DownloadID& id, std::uint64_t& out, bool wait)
{
    return withUpdate("Engine::updateGetSize", id, wait, [&out](const UpdateRecord& record) {
        out = record.size;
        return 0u;
    });
}

std::uint32_t Engine::updateGetInfo(const qv::commons::DownloadID& id, std::string& out, bool wait)
{
    return withUpdate("Engine::updateGetInfo", id, wait, [&out](const UpdateRecord& record) {
        out = record.info;
        return 0u;
    });
}

std::uint32_t Engine::updateGetIcon(const qv::commons::DownloadID& id, std::shared_ptr<UIA::Picture>& out, bool wait)
{
    qv::commons::UPID only {};
    std::size_t products = 0;
    const std::uint32_t found = withUpdate("Engine::updateGetIcon", id, wait, [&](const UpdateRecord& record) {
        products = record.products.size();
        if (products == 1)
            only = *record.products.begin();
        return 0u;
    });
    if (found != 0)
        return found;
    if (products == 0)
        return 18;
    if (products > 1) {
        out.reset();
        return 0;
    }
    // Asked after the update lock is left: the product query takes the
    // product lock, and no lock is held while waiting for another.
    return productGetImage(only, 0, out, true);
}

std::uint32_t Engine::updateGetFiles(const qv::commons::DownloadID& id, std::vector<std::string>& out, bool wait)
{
    return withUpdate("Engine::updateGetFiles", id, wait, [&out](const UpdateRecord& record) {
        out.reserve(out.size() + record.fileSets.size());
        for (const PA::DownloadFileSetInfo& file : record.fileSets)
            out.push_back(file.targetFile);
        return 0u;
    });
}

std::uint32_t Engine::updateGetFileSetInfos(const qv::commons::DownloadID& id,
                                            std::vector<PA::DownloadFileSetInfo>& out, bool wait)
{
    return withUpdate("Engine::updateGetFileSetInfos", id, wait, [&out](const UpdateRecord& record) {
        out = record.fileSets;
        return 0u;
    });
}

std::uint32_t Engine::updateGetMetalinkUrl(const qv::commons::DownloadID& id, std::string& out, bool wait)
{
    return withUpdate("Engine::updateGetMetalinkUrl", id, wait, [&out](const UpdateRecord& record) {
        if (record.fileSets.size() != 1)
            return 12u;
        out = record.fileSets.front().url;
        return 0u;
    });
}

std::uint32_t Engine::updateGetProducts(const qv::commons::DownloadID& id, std::vector<qv::commons::UPID>& out)
{
    return withUpdate("Engine::updateGetProducts " + GP::uuidToString(id), id, false,
                      [&out](const UpdateRecord& record) {
                          out.assign(record.products.begin(), record.products.end());
                          return 0u;
                      });
}

std::uint32_t Engine::updateGetUPID(const qv::commons::DownloadID& id, qv::commons::UPID& out, bool wait)
{
    return withUpdate("Engine::updateGetUPID", id, wait, [&out](const UpdateRecord& record) {
        if (record.products.empty())
            return 18u;
        out = *record.products.begin();
        return 0u;
    });
}

} // namespace QV::Pelvar
