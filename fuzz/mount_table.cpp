// The mount table as the volume list reads it (/proc/self/mountinfo): the
// input as the table's text, read into volumes and searched for the device
// mounted at a root, as the files tab's eject asks.

#include "varave/gp/volumes.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<QV::GP::VolumeInfo> volumes = QV::GP::detail::volumesFromMountTable(text, "/nonexistent-sys");
    QV::GP::detail::deviceOfMount(text, "/");
    for (const QV::GP::VolumeInfo& volume : volumes)
        QV::GP::detail::deviceOfMount(text, volume.root);
    return 0;
}
