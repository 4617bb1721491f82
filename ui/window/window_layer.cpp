/*
 * Brings the window layer up and takes it down. initialize checks the library's version and the
 * caller's, then runs a table of steps in order and stops at the first one that fails. A
 * process-wide flag records the start, and shutdown clears it.
 */
#include "ui/window/window_layer.h"

#include "ui/window/async_event_window.h"
#include "ui/window/cursors.h"
#include "ui/window/key_tables.h"
#include "ui/window/window_impl.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

namespace QV::UIA {

namespace {

bool g_initialized = false;

bool buildAndAdaptKeyTables()
{
    // Adapting runs even after a failed build, but only the build's answer decides the step.
    const bool built = buildKeyTables();
    adaptKeyTablesToLayout();
    return built;
}

bool guardAgainstSecondStart()
{
    if (g_initialized)
        return false;
    g_initialized = true;
    return true;
}

bool registerWindowClasses() { return DETAIL::registerWindowClasses(); }

} // namespace

void checkInterfaceVersion(uint32_t interfaceVersion, uint32_t buildWord, const char* source)
{
    if (interfaceVersion != kInterfaceVersion)
        QV::GP::assertionFailed(source, __LINE__, "interface version mismatch");
    // Compares the low half only: 0xF0002 gives 2, and also passes the range test below.
    if ((buildWord & 0xFFFF) != 2)
        QV::GP::assertionFailed(source, __LINE__, "build word mismatch");
    if (buildWord < 0xF0000 || buildWord > 0xFFFFF)
        QV::GP::assertionFailed(source, __LINE__, "build word out of range");
}

bool initialize(uint32_t interfaceVersion, uint32_t buildWord)
{
    QV::GP::checkLibraryVersion(QV::GP::kLibraryInterfaceVersion, QV::GP::kLibraryBuildWord);
    checkInterfaceVersion(interfaceVersion, buildWord);
    using Step = bool (*)();
    const Step steps[] = {&buildAndAdaptKeyTables, &guardAgainstSecondStart, &registerWindowClasses,
                          &loadStandardCursors, &createAsyncEventWindow};
    for (Step step : steps) {
        if (!step()) {
            shutdown();
            return false;
        }
    }
    return true;
}

void shutdown()
{
    // Takes things down in the reverse of the order in which initialize brings them up.
    destroyAsyncEventWindow();
    DETAIL::unregisterWindowClasses();
    g_initialized = false;
}

bool isInitialized() noexcept { return g_initialized; }

} // namespace QV::UIA
