/*
 * Opening hands the target to the shell of the current back end and fails without one; a library
 * handle is a heap-allocated module object that its caller owns.
 */
#include "ui/window/shell.h"

#include "ui/window/window_platform.h"

#include "platform/module/module.h"

#include <memory>

namespace QV::UIA {

namespace {

bool launch(const std::string& target)
{
    platform::window::Backend* backend = windowPlatform();
    return backend && !target.empty() && backend->shell().open(target);
}

} // namespace

bool openFile(const QV::GP::FileName& name)
{
    if (name.isNone())
        return false;
    return launch(name.fullPath());
}

bool openDocument(const char* text) { return text && launch(text); }

LibraryHandle loadLibrary(const char* path)
{
    if (!path || !*path)
        return nullptr;
    // Owned here until the open succeeds, so a failed load frees the object; after the release
    // only freeLibrary deletes it.
    auto module = std::make_unique<platform::module::Module>();
    if (!module->open(path))
        return nullptr;
    return module.release();
}

void* getLibrarySymbol(LibraryHandle library, const char* name)
{
    return library && name ? library->symbol(name) : nullptr;
}

void freeLibrary(LibraryHandle library) { delete library; }

} // namespace QV::UIA
