#include "ui/browser/browser_classes.h"

#include "app/ui_class_registry.h"

void registerBrowserClasses()
{
    // One setUiClassFactory line per class of this library.
}
