// The program zantrel: answers --version, then opens the display (nothing
// else is touched when there is none) and runs the application module.
#include "app/app_module.h"
#include "app/program/program_panels.h"
#include "app/program/program_ui_classes.h"
#include "app/program_layers.h"
#include "app/zantrel_app.h"

#include "platform/resources/resources.h"
#include "platform/x11/x11_backend.h"
#include "ui/quickload/quick_load_hooks.h"
#include "ui/window/app_module.h"
#include "ui/window/window_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

int main(int argc, char** argv)
{
    // Answered without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s 5.6.6.16\n", kProductName);
            return 0;
        }
    }
    platform::x11::X11Backend backend;
    if (!backend.open(nullptr)) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            std::fprintf(stderr, "zantrel: cannot open display (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "zantrel: cannot open display \"%s\"\n", display);
        return 1;
    }
    QV::UIA::setWindowPlatform(&backend);
    setProductServices(&facadeProductServices());
    static BAppModule module(programLayers());
    // The upper libraries' classes, before the start registers the table.
    registerProgramUiClasses();
    setApplicationMaker([] {
        BAppOptions options = BAppOptions::program();
        options.panels = makeProgramPanels;
        installQuickLoadHooks(options.formManagerHooks);
        return new BApp(std::move(options));
    });
    QV::UIA::enterModule(&platform::thisModule(), argc, argv);
    const int result = QV::UIA::runModule();
    QV::UIA::setWindowPlatform(nullptr);
    return result;
}
