// Opening the file that holds a sample's audio, also inside a container
// (a monolith or a platform file container).

#include "engine/files/file.h"
#include "engine/model/sample.h"

namespace {

// The file type code sample files are opened with.
constexpr uint32_t kSampleFileType = 0x58585858;

} // namespace

int32_t BSample::openFile(BFile& file) const
{
    const int kind = path.kind();
    if (kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return file.open(path, false, false, kSampleFileType) == BFileBase::kOk && file.isOpen() ? kOpenOk
                                                                                                 : kOpenFailed;
    // The file layer answers a missing container and a missing item alike;
    // opening the container on its own tells the two apart.
    const BPath container = containerFilePath();
    BFile probe;
    if (container.isEmpty() || probe.open(container, false, false) != BFileBase::kOk || !probe.isOpen())
        return kOpenFailed;
    probe.close();
    return file.open(path, false, false, kSampleFileType) == BFileBase::kOk && file.isOpen() ? kOpenOk
                                                                                             : kOpenNotInContainer;
}
