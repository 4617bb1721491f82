/*
 * Answers the content library's questions about products in two steps: the process-wide facade
 * gives product handles, then recordOf asks the engine for the product behind each handle and
 * turns it into a record. A handle the engine cannot resolve is dropped, so a list may be shorter
 * than the handles it came from.
 */
#include "services/engine/content_product_service.h"

#include "services/engine/communicator.h"
#include "services/engine/engine.h"
#include "services/registry/installed_content_product.h"
#include "services/support/service_log.h"

#include <utility>

namespace QV::PA {

namespace {
// The record of the product a handle names; false when the engine no longer
// has it.
bool recordOf(const ProductHandle& handle, InstalledContentProduct& out)
{
    // A true answer needs all three: a handle with a facade, result 0 and a product. Otherwise
    // `out` stays untouched.
    Pelvar::Product* product = nullptr;
    if (!handle.facade || Pelvar::Engine::instance().getDetectedProduct(handle.upid, product, true) != 0 || !product)
        return false;
    out = Pelvar::installedContentProductOf(*product);
    return true;
}
} // namespace

FacadeProductService::FacadeProductService(std::int32_t appId, qv::commons::VersionNumber appVersion)
    : appId_(appId), appVersion_(std::move(appVersion))
{
}

// A refused facade call and an empty result look the same to the caller: both give an empty list.
std::vector<InstalledContentProduct> FacadeProductService::installedContentProducts()
{
    std::vector<ProductHandle> handles;
    std::vector<InstalledContentProduct> products;
    if (communicatorGetInstalledProducts(appId_, appVersion_, handles) != 0)
        return products;
    for (const ProductHandle& handle : handles)
        if (InstalledContentProduct record; recordOf(handle, record))
            products.push_back(std::move(record));
    return products;
}

bool FacadeProductService::installedProduct(uint32_t productNumber, InstalledContentProduct& out)
{
    ProductHandle handle;
    return communicatorGetInstalledProduct(SNPID(productNumber), handle, true) == 0 && recordOf(handle, out);
}

uint32_t FacadeProductService::ownProductNumber() { return PA::ownProductNumber().value(); }

// The number is written even when the answer is false; it is 0 then.
bool FacadeProductService::ownProductNumber(uint32_t& number) const
{
    number = PA::ownProductNumber().value();
    return number != 0;
}

void FacadeProductService::reportLibraryChange(int32_t id, uint32_t subId)
{
    Pelvar::ServiceLog::instance().writeEntry(
        "ContentProductService::reportLibraryChange " + std::to_string(id) + " " + std::to_string(subId), 4);
}

std::uint32_t descriptorContentProducts(const std::string& descriptor, std::vector<InstalledContentProduct>& out)
{
    std::vector<ProductHandle> handles;
    // Handles go into a local list first, so a refused descriptor leaves `out` as it was.
    const std::uint32_t result = communicatorDescriptorProducts(descriptor, handles);
    if (result != 0)
        return result;
    for (const ProductHandle& handle : handles)
        if (InstalledContentProduct record; recordOf(handle, record))
            out.push_back(std::move(record));
    return 0;
}

} // namespace QV::PA
