#pragma once
// The library's import driver: it routes a listing or a conversion request
// by its file-type code to the import module of that type (import_modules.h)
// and names every kind of conversion. The routing order decides codes that
// belong to several families: the first matching rule takes the request.
//
// A conversion starts with the writer slot empty; a writer that the module
// leaves there (whatever its result) is destroyed when the module returns.
// A conversion of code 0, of a code no module takes, or of a module this
// build lacks is reported to AssertFailed and gives kStatusNotHandled
// without calling anything. A listing of a code no module takes is empty.
//
// Threads: the session's thread; the driver keeps no state between calls.

#include "sampleimport/session/import_driver.h"

namespace morvex {

class ModuleImportDriver final : public ImportDriver {
public:
    bool isDirectConversionType(int32_t typeCode) override;
    SamplerObjectList listImportItems(const CSamplerObject& request, const uint8_t* stopFlag) override;
    int32_t convert(void* owner, CSamplerObject* request, std::u16string& source, int32_t& typeCode,
                    int32_t& location, const std::u16string& instrumentFolder, const std::u16string& sampleFolder,
                    int32_t& target, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions** options, SamplerObjectList& results, uint8_t& session) override;
    std::u16string formatConversionText(int32_t typeCode, const std::u16string& source) override;
};

} // namespace morvex
