#pragma once
// What the product registry asks of the service engine: its folders and
// whether writes go through elevation. The engine implements it; tests give
// folders of their own.

#include "varave/gp/file_name.h"

namespace QV::Pelvar {

class ServiceEnvironment {
public:
    enum class Folder {
        InstallerToolData,   // the installer tool's data folder
        SharedTool,          // the service's shared program folder
        SharedToolX86,       // the same in the 32-bit program files
        Download,            // the download folder (also for temporary files)
        Config,              // the service's configuration folder
        ProductDatabaseFile, // the JSON product database file
    };

    virtual ~ServiceEnvironment() = default;
    // False when the folder kind has no folder here; with `create`, a missing
    // folder is made first (false when that fails).
    virtual bool getFolder(Folder kind, GP::FileName& out, bool create) = 0;
    virtual bool getUseElevation() const = 0;
};

} // namespace QV::Pelvar
