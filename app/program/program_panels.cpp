#include "app/program/program_panels.h"

#include "ui/mainwindow/header.h"
#include "ui/mainwindow/status_bar.h"

#include <new>

MainPanels makeProgramPanels()
{
    // Each real panel replaces its stand-in here as its library gets it
    // (info bar; browser; rack).
    MainPanels panels = makeStandInPanels();
    panels.statusBar.reset(new (std::nothrow) StatusBar);
    panels.header.reset(new (std::nothrow) Header);
    return panels;
}
