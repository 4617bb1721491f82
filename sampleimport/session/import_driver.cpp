#include "sampleimport/session/import_driver.h"

#include <atomic>

namespace morvex {

namespace {

ImportDriver& defaultDriver()
{
    static ImportDriver driver;
    return driver;
}

std::atomic<ImportDriver*> gDriver { nullptr };

ImportDriver& driver()
{
    ImportDriver* installed = gDriver.load();
    return installed != nullptr ? *installed : defaultDriver();
}

} // namespace

bool ImportDriver::isDirectConversionType(int32_t)
{
    return false;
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
