#include "sampleimport/session/import_driver.h"

#include "sampleimport/support/source_listing.h"

#include <atomic>

namespace morvex {

namespace {

std::atomic<ImportDriver*> gDriver { nullptr };

ImportDriver& driver()
{
    ImportDriver* installed = gDriver.load();
    return installed != nullptr ? *installed : BuiltInImportDriver();
}

SamplerObjectList listingRoute(const ListingCall& call)
{
    const uint8_t stop = call.stopAfterFirst ? 1 : 0;
    return ListImportItems(call.request, &stop);
}

} // namespace

bool ImportDriver::isDirectConversionType(int32_t)
{
    return false;
}

SamplerObjectList ImportDriver::listImportItems(const CSamplerObject&, const uint8_t*)
{
    return {};
}

int32_t ImportDriver::convert(void*, CSamplerObject*, std::u16string&, int32_t&, int32_t&, const std::u16string&,
                              const std::u16string&, int32_t&, void*, CProgressContext&, CProgressInfo*&,
                              CImportOptions**, SamplerObjectList&, uint8_t&)
{
    return kStatusNotHandled;
}

std::u16string ImportDriver::formatConversionText(int32_t, const std::u16string&)
{
    return u"Unspecified Conversion";
}

ImportDriver* SetImportDriver(ImportDriver* installed) noexcept
{
    return gDriver.exchange(installed);
}

void InstallImportDriverListing()
{
    InstallListingIfEmpty(ListingRoute::importDriver, listingRoute);
}

SamplerObjectList ListImportItems(const CSamplerObject& request, const uint8_t* stopFlag)
{
    return driver().listImportItems(request, stopFlag);
}

bool IsDirectConversionType(const int32_t* typeCode)
{
    return typeCode != nullptr && driver().isDirectConversionType(*typeCode);
}

int32_t SendToImportDriver(void* owner, CSamplerObject* request, std::u16string& source, int32_t& typeCode,
                           int32_t& location, const std::u16string& instrumentFolder,
                           const std::u16string& sampleFolder, int32_t& target, void* spare,
                           CProgressContext& context, CProgressInfo*& slots, CImportOptions** options,
                           SamplerObjectList& results, uint8_t& session)
{
    return driver().convert(owner, request, source, typeCode, location, instrumentFolder, sampleFolder, target,
                            spare, context, slots, options, results, session);
}

std::u16string& GetFormatConversionText(std::u16string& text, const int32_t* typeCode, const std::u16string& source)
{
    text = driver().formatConversionText(typeCode != nullptr ? *typeCode : 0, source);
    return text;
}

} // namespace morvex
