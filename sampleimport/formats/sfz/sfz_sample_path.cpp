#include "sampleimport/formats/sfz/sfz_sample_path.h"

#include "sampleimport/support/file_system.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sample_paths.h"

#include <algorithm>

namespace morvex {

bool GetSFZSamplePath(const std::u16string& sfzPath, const SFZOpcodeLists& region, std::u16string& fullPath,
                      std::u16string& sampleName)
{
    fullPath.clear();
    sampleName.clear();
    std::u16string value;
    for (std::size_t i = region.names.size(); i-- > 0;) {
        if (region.names[i] == u"sample") {
            value = TrimControlChars(region.values[i]);
            break;
        }
    }
    if (value.empty())
        return false;
    // The folder with its separator: a reference with folders in it is
    // appended to the base text.
    fullPath = ResolveRelativePath(GetFolderPart(sfzPath), region.defaultPath + value);
    // On this system's own paths "\" is no separator, and a sample named in
    // other case is listed by its name on disk, which the program opens.
    if (!fullPath.empty() && fullPath.front() == u'/') {
        std::replace(fullPath.begin(), fullPath.end(), u'\\', u'/');
        fullPath = NameOnDisk(fullPath);
    }
    sampleName = StripExtension(GetFileNamePart(fullPath));
    return true;
}

} // namespace morvex
