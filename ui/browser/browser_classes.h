#pragma once
// The browser's rows of the UI class table, and the typed look-ups through
// which the browser forms find their lists.
//
// Threads: GUI thread, at start-up (registerProgramUiClasses).

#include <cstdint>

namespace QV::QGL {
class Form;
}

namespace BRWS {
class BrowserAttributeClassList;
class BrowserMultisaveList;
class BrowserResultsList;
}

// Sets the create function of every class of this library in the UI class
// table (setUiClassFactory), before the table is registered.
void registerBrowserClasses();

namespace BRWS {

// The form's child of that id when it was created under exactly the list's
// registered name (a longer name is another class); else null and false.
bool findMultisaveList(const QV::QGL::Form& form, int32_t id, BrowserMultisaveList*& list);
bool findResultsList(const QV::QGL::Form& form, int32_t id, BrowserResultsList*& list);
bool findAttributeClassList(const QV::QGL::Form& form, int32_t id, BrowserAttributeClassList*& list);

} // namespace BRWS
