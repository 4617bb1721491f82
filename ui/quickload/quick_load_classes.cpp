#include "ui/quickload/quick_load_classes.h"

#include "app/ui_class_registry.h"

void registerQuickLoadClasses()
{
    // One setUiClassFactory line per class of this library.
}
