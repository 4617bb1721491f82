/*
 * Forwards to five registration functions, from the controls to the application's panels, and
 * keeps no state or result of its own.
 */
#include "app/program/program_ui_classes.h"

#include "app/panels/panel_classes.h"
#include "ui/browser/browser_classes.h"
#include "ui/controls/control_classes.h"
#include "ui/mainwindow/main_window_classes.h"
#include "ui/quickload/quick_load_classes.h"

void registerProgramUiClasses()
{
    registerProgramControls();
    registerQuickLoadClasses();
    registerMainWindowClasses();
    registerBrowserClasses();
    registerPanelClasses();
}
