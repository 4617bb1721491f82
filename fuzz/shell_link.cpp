// Shell links: the input read as a link in memory, then as a ".lnk" file
// resolved to its target and listed by the finder in its shortcut mode, as
// the quick-load folders are read.

#include "fuzz_support.h"

#include "platform/shelllink/shell_link.h"
#include "varave/gp/file_finder.h"
#include "varave/gp/shortcuts.h"

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzz::scratchFolder() + "/links");
    QV::GP::registerPredefinedFileTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::shelllink::ShellLink link;
    platform::shelllink::readShellLink({data, size}, link);

    const std::string folder = fuzz::scratchFolder() + "/links/";
    const std::string path = fuzz::writeScratchFile("links/input.lnk", data, size);
    QV::GP::FileName target;
    QV::GP::resolveShortcut(path, target, true);
    QV::GP::FileName listed;
    QV::GP::FileFinder finder(QV::GP::getFileType(QV::GP::kFileTypeUnknown), QV::GP::FileName(folder),
                              QV::GP::FileFinder::kResolveShortcuts | QV::GP::FileFinder::kNoUserInterface);
    while (finder.next(listed)) {
    }
    return 0;
}
