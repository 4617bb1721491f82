#include "app/program/program_panels.h"

#include "app/panels/rack_container.h"

#include "ui/browser/browser_container.h"
#include "ui/mainwindow/header.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/mainwindow/status_bar.h"

#include <new>

MainPanels makeProgramPanels()
{
    MainPanels panels = makeStandInPanels();
    panels.statusBar.reset(new (std::nothrow) StatusBar);
    panels.header.reset(new (std::nothrow) Header);
    panels.infoBar.reset(new (std::nothrow) InfoBar);
    panels.rack.reset(new (std::nothrow) RackContainerForm);
    panels.browser.reset(new (std::nothrow) BrowserContainerForm);
    return panels;
}
