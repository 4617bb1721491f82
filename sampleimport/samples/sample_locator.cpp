#include "sampleimport/samples/sample_locator.h"

namespace morvex {

namespace {

SampleLocator installedLocator = nullptr;

} // namespace

SampleLocator SetSampleLocator(SampleLocator locator)
{
    const SampleLocator previous = installedLocator;
    installedLocator = locator;
    return previous;
}

int32_t LocateAndConvertSample(void* owner, std::u16string& reference, std::u16string& result,
    const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
    const std::u16string& sourceFolder, const std::u16string& sourcePath, int32_t sourceType,
    int32_t targetType, const CImportOptions* options, StringVector& searchFolders, int32_t sampleType)
{
    if (installedLocator != nullptr)
        return installedLocator(owner, reference, result, targetName, number, sampleFolder, sourceFolder,
            sourcePath, sourceType, targetType, options, searchFolders, sampleType);
    result = reference;
    return 2;
}

} // namespace morvex
