#include "sampleimport/formats/driver/import_modules.h"

namespace morvex {

namespace {

ImportModules& table()
{
    static ImportModules installed = BuiltInImportModules();
    return installed;
}

} // namespace

ImportModules BuiltInImportModules()
{
    // Each module joins here as it is built.
    return ImportModules {};
}

const ImportModules& InstalledImportModules()
{
    return table();
}

ImportModules SetImportModules(const ImportModules& modules)
{
    ImportModules previous = table();
    table() = modules;
    return previous;
}

} // namespace morvex
