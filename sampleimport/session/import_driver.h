#pragma once
// The session's view of the import driver, which hands the formats of the
// import modules to their listings and converters: which file types it
// converts directly, the conversion itself, and the title of each kind of
// conversion. (Its listings are the importDriver route of SubDirs.)
//
// The driver is installed by the code that builds it; until then, and in
// tests, the default answers: no type is converted directly, no module takes
// a conversion (kStatusNotHandled), and every title is
// "Unspecified Conversion".
//
// Threads: the session's thread. Install a driver while no session runs.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

class ImportDriver {
public:
    virtual ~ImportDriver() = default;
    // True for the file types whose files are offered for conversion without
    // being opened (listed as containers).
    virtual bool isDirectConversionType(int32_t typeCode);
    // Converts one request, in SendToImportDriver's row; the module's status,
    // or kStatusNotHandled when no module takes the type.
    virtual int32_t convert(void* owner, CSamplerObject* request, std::u16string& source, int32_t& typeCode,
                            int32_t& location, const std::u16string& instrumentFolder,
                            const std::u16string& sampleFolder, int32_t& target, void* spare,
                            CProgressContext& context, CProgressInfo*& slots, CImportOptions** options,
                            SamplerObjectList& results, uint8_t& session);
    // The title of the kind of conversion of `typeCode`; the source path is
    // read only for type 29.
    virtual std::u16string formatConversionText(int32_t typeCode, const std::u16string& source);
};

// Installs `driver` (null restores the default) and returns the one it
// replaces. The driver must outlive its installation.
ImportDriver* SetImportDriver(ImportDriver* driver) noexcept;

// The installed driver's answers.
bool IsDirectConversionType(const int32_t* typeCode);
inline bool IsImportDriverType(const int32_t* typeCode) { return IsDirectConversionType(typeCode); }
int32_t SendToImportDriver(void* owner, CSamplerObject* request, std::u16string& source, int32_t& typeCode,
                           int32_t& location, const std::u16string& instrumentFolder,
                           const std::u16string& sampleFolder, int32_t& target, void* spare,
                           CProgressContext& context, CProgressInfo*& slots, CImportOptions** options,
                           SamplerObjectList& results, uint8_t& session);
// Fills `text` with the title and returns it.
std::u16string& GetFormatConversionText(std::u16string& text, const int32_t* typeCode, const std::u16string& source);

} // namespace morvex
