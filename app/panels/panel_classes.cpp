#include "app/panels/panel_classes.h"

#include "app/ui_class_registry.h"

void registerPanelClasses()
{
    // One setUiClassFactory line per class of this library.
}
