#include "ui/mainwindow/main_window_classes.h"

#include "app/ui_class_registry.h"

void registerMainWindowClasses()
{
    // One setUiClassFactory line per class of this library.
}
