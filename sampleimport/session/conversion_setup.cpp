#include "sampleimport/session/conversion_setup.h"

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/writer/zantrel_writer.h"

namespace morvex {
namespace {

constexpr const char* kModule = "ConversionSetup";

// The options record's fields as the setup reads them; a missing record
// reads as zeros.
CImportOptions optionsOrZero(const CImportOptions* options, const char* function)
{
    if (options)
        return *options;
    AssertFailed(kModule, function, __LINE__);
    return CImportOptions {};
}

std::u16string withoutTrailingSpaces(const std::u16string& text)
{
    const std::size_t end = text.find_last_not_of(u' ');
    return end == std::u16string::npos ? std::u16string() : text.substr(0, end + 1);
}

WriterFactory installedFactory = nullptr;

} // namespace

WriterFactory SetWriterFactory(WriterFactory factory)
{
    const WriterFactory previous = installedFactory;
    installedFactory = factory;
    return previous;
}

int32_t GetClassObj(int32_t target, int32_t source, std::unique_ptr<CSampler>& writer)
{
    if (target != kTargetInstrument) {
        writer.reset();
        return kStatusFailed;
    }
    writer = installedFactory ? installedFactory() : std::make_unique<CZantrel>();
    if (!writer)
        return kStatusFailed;
    writer->SetTargetType(&target);
    writer->SetSourceFileType(&source);
    return kStatusConverted;
}

bool GetConversionOptions(void*, const CImportOptions* options, int32_t typeCode, const std::u16string& destination,
                          const std::u16string& subfolderName, ConversionSwitches& switches)
{
    const CImportOptions values = optionsOrZero(options, "GetConversionOptions");
    switches.combinePrograms = 0;
    switches.writtenCount = 0;
    const std::u16string folder = withoutTrailingSpaces(destination);
    switches.outputFolder = values.folderPerInstrument > 0 ? folder : AddPathSeparator(folder) + subfolderName;
    switch (typeCode) {
    case 192: case 193: case 225: case 251: case 271: case 272: switches.typeSwitch = 0; break;
    default: switches.typeSwitch = 1; break;
    }
    if (values.foreignTargetSwitch > 0)
        switches.typeSwitch = 1;
    if (values.writeAiff > 0)
        switches.writeAiff = 1;
    if (values.noFolderForSource > 0)
        switches.folderSwitch = 1;
    // The session's switch is overruled by the settings file whatever it says.
    const std::u16string reference = ReadIniValue(u"GigaSFRef");
    switches.referenceSourceSamples = reference == u"1" || reference == u"yes" || reference == u"true" ? 1 : 0;
    return true;
}

bool ShouldCopySamples(const std::u16string& sampleFolder, const CImportOptions* options)
{
    if (sampleFolder.find(u"Temp.") != std::u16string::npos ||
        sampleFolder.find(u"Temporary Conversions") != std::u16string::npos)
        return false;
    if (optionsOrZero(options, "ShouldCopySamples").copySamples == 1)
        return true;
    const std::u16string setting = ReadIniValue(u"CopySamples");
    return setting == u"yes" || setting == u"1";
}

std::u16string MakeWritingProgressText(const std::u16string& name, int32_t target)
{
    return ConvertingText(name, target == kTargetInstrument ? u"creating and writing Zantrel file"
                                                            : u"creating and writing file");
}

void ResetConversionFlags(uint8_t& first, uint8_t& second)
{
    first = 0;
    second = 0;
}

void ResetConversionTexts(std::u16string& first, std::u16string& second, int32_t& counter)
{
    first.clear();
    second.clear();
    counter = 0;
}

} // namespace morvex
