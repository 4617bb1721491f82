#include "ui/toolkit/toolkit.h"

#include "ui/toolkit/factories.h"

#include "ui/window/window_layer.h"

#include "varave/gp/block_allocator.h"
#include "varave/gp/library.h"

namespace QV::QGL {

namespace {

int32_t g_starts = 0;

} // namespace

bool initToolkit(uint32_t interfaceVersion, uint32_t buildWord)
{
    if (!QV::GP::initRegionNodePool())
        return false;
    try {
        QV::GP::checkLibraryVersion(QV::GP::kLibraryInterfaceVersion, QV::GP::kLibraryBuildWord);
        // The toolkit's interface version is the window layer's.
        QV::UIA::checkInterfaceVersion(interfaceVersion, buildWord, "init_qgl");
    } catch (...) {
        QV::GP::releaseRegionNodePool();
        return false;
    }
    ++g_starts;
    return true;
}

void exitToolkit()
{
    if (g_starts == 0)
        return;
    --g_starts;
    clearFactories();
    QV::GP::releaseRegionNodePool();
}

int32_t toolkitStarts() noexcept { return g_starts; }

} // namespace QV::QGL
