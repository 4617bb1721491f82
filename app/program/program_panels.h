#pragma once
// The main window's panels as the program makes them.
//
// Threads: GUI thread.

#include "app/main_panels.h"

// The five panels for the program's form manager (BAppOptions::panels):
// each real panel where its library has one, the stand-in elsewhere. A
// null entry is a panel that could not be made.
MainPanels makeProgramPanels();
