#pragma once
// The session's view of the import driver, which hands the formats of the
// import modules to their listings and converters: which file types it
// converts directly, the listing and the conversion of a source, and the
// title of each kind of conversion. Its listings are the importDriver route
// of SubDirs (InstallImportDriverListing).
//
// The driver in use is the library's own (formats/driver) unless a test
// installs a double. The answers of this base class are those of a driver
// without modules: no type is converted directly, every listing is empty, no
// module takes a conversion (kStatusNotHandled), and every title is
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
    // The entries of a source, from the listing of the module of its type;
    // `stopFlag` (null reads as 0) asks for the first entry only.
    virtual SamplerObjectList listImportItems(const CSamplerObject& request, const uint8_t* stopFlag);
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

// Installs `driver` (null restores the library's own) and returns the one it
// replaces. The driver must outlive its installation.
ImportDriver* SetImportDriver(ImportDriver* driver) noexcept;
// The library's own driver (formats/driver).
ImportDriver& BuiltInImportDriver();
// Makes the installed driver's listing the importDriver route of SubDirs
// unless that route already has a listing. The session entry calls it at the
// start of every session.
void InstallImportDriverListing();

// The installed driver's answers.
bool IsDirectConversionType(const int32_t* typeCode);
inline bool IsImportDriverType(const int32_t* typeCode) { return IsDirectConversionType(typeCode); }
SamplerObjectList ListImportItems(const CSamplerObject& request, const uint8_t* stopFlag);
inline SamplerObjectList SubDirs_ImportDriver(const CSamplerObject& request, const uint8_t* stopFlag)
{
    return ListImportItems(request, stopFlag);
}
inline SamplerObjectList ImportDriverSubDirs(const CSamplerObject& request, const uint8_t* stopFlag)
{
    return ListImportItems(request, stopFlag);
}
int32_t SendToImportDriver(void* owner, CSamplerObject* request, std::u16string& source, int32_t& typeCode,
                           int32_t& location, const std::u16string& instrumentFolder,
                           const std::u16string& sampleFolder, int32_t& target, void* spare,
                           CProgressContext& context, CProgressInfo*& slots, CImportOptions** options,
                           SamplerObjectList& results, uint8_t& session);
// Fills `text` with the title and returns it.
std::u16string& GetFormatConversionText(std::u16string& text, const int32_t* typeCode, const std::u16string& source);

} // namespace morvex
