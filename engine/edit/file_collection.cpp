#include "file_collection.h"

#include "engine/files/folder_scanner.h"

#include <string>

void collectInstrumentFiles(const BPath& folder, std::vector<BPath>& files)
{
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, false, true) != BFolderScanner::kStarted)
        return;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath entry = scanner.currentPath();
        const std::string name = scanner.currentName();
        if (entry.isEmpty() || name.empty() || name.front() == '.')
            continue;
        if (scanner.isFolder()) {
            if (entry.kind() == BPath::kOrdinary)
                collectInstrumentFiles(entry, files);
            continue;
        }
        const std::string extension = entry.extensionUpper();
        if (extension == "ZQI" || extension == "ZQM" || extension == "ZQB")
            files.push_back(entry);
    }
}
