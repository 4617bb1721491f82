#include "services/registry/product_info_view.h"

namespace QV::Pelvar {

namespace {
constexpr std::uint32_t kNoDescription = 12;
constexpr std::uint32_t kNoValue = 20;
} // namespace

std::uint32_t ProductInfoView::getValid(bool& valid) const
{
    if (!product_.info)
        return kNoDescription;
    valid = !qv::commons::isNil(product_.info->upid) && product_.info->type != kProductNone;
    return 0;
}

std::uint32_t ProductInfoView::getLibraryId(std::int32_t& id) const
{
    if (!product_.info)
        return kNoDescription;
    const std::uint32_t number = product_.info->firstProductNumber().value();
    if (number == 0)
        return kNoValue;
    id = static_cast<std::int32_t>(number);
    return 0;
}

std::uint32_t ProductInfoView::getName(std::string& name) const
{
    if (!product_.info)
        return kNoDescription;
    std::string text = product_.getDisplayName();
    if (text.empty())
        return kNoValue;
    name = std::move(text);
    return 0;
}

std::uint32_t ProductInfoView::getContentFolder(std::string& folder) const
{
    if (!product_.info)
        return kNoDescription;
    if (product_.contentDir.empty())
        return kNoValue;
    folder = product_.contentDir;
    return 0;
}

} // namespace QV::Pelvar
