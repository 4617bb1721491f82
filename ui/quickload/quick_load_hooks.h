#pragma once
// The quick-load system's part in the form manager's life (FormManagerHooks):
// on the first tick the quick-load data starts and the manager's
// QuickLoadViews is made and initialised; at teardown its load-complete
// listeners go, the closures still queued for the GUI thread run and the
// views go; at the release the quick-load data stops (its last user ends
// the "quickload" thread and frees the trees).
//
// Threads: GUI thread.

struct FormManagerHooks;
class QuickLoadViews;
class ZantrelFormManager;

// Sets the three quick-load hooks. The program calls it on its options'
// hooks at start-up; tests that build the real program do the same.
void installQuickLoadHooks(FormManagerHooks& hooks);

// The views of a form manager whose quick-load system started; null
// before its first tick and after its teardown.
QuickLoadViews* quickLoadViews(const ZantrelFormManager& manager);
