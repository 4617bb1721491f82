#pragma once
// The browser's rows of the UI class table.
//
// Threads: GUI thread, at start-up (registerProgramUiClasses).

// Sets the create function of every class of this library in the UI class
// table (setUiClassFactory), before the table is registered.
void registerBrowserClasses();
