#pragma once
// The program's UI classes from every library above the application shell.
//
// Threads: GUI thread, at start-up.

// Runs each upper library's registration function, which sets its rows of
// the UI class table (app/ui_class_registry.h). Called before the module
// starts, so that its start step RegisterUiClasses finds them; the order
// of the calls decides nothing (the table's order is the registration
// order).
void registerProgramUiClasses();
