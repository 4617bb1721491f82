#pragma once
// What the product registry asks of the service engine: its folders,
// whether writes go through elevation, and its clients' help with a picture
// the service's own files lack. The engine implements it; tests give folders
// and answers of their own.

#include "varave/gp/file_name.h"

#include <string>

namespace QV::UIA {
class Picture;
}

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
    // Asks the engine's clients to fill the picture of that file name (the
    // "image needed" notification); false when none did.
    virtual bool requestImage(UIA::Picture& picture, const std::string& name) = 0;
};

} // namespace QV::Pelvar
