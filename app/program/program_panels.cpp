#include "app/program/program_panels.h"

MainPanels makeProgramPanels()
{
    // Each real panel replaces its stand-in here as its library gets it
    // (status bar, info bar and header; browser; rack), for example
    //     panels.statusBar.reset(new (std::nothrow) StatusBar);
    MainPanels panels = makeStandInPanels();
    return panels;
}
