/*
 * Starts and ends the toolkit in matched pairs. A start takes a reference on the region node pool,
 * has two versions checked, counts itself and then fills the control factory table; an exit lowers
 * the count, empties the tables and returns the reference. The count in g_starts changes only
 * after the checks pass, so a failed start leaves nothing for an exit to undo.
 */
#include "ui/toolkit/toolkit.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/tree_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/window_layer.h"

#include "varave/gp/block_allocator.h"
#include "varave/gp/library.h"

namespace QV::QGL {

namespace {

int32_t g_starts = 0;

// The toolkit's own control classes, by the names form resources use.
void registerToolkitControls()
{
    const struct {
        const char* name;
        ControlCreateFunction create;
    } classes[] = {{LabelControl::className(), &LabelControl::create},
                   {SwitchControl::className(), &SwitchControl::create},
                   {SubFormControl::className(), &SubFormControl::create},
                   {PopupMenu::className(), &PopupMenu::create},
                   {TextEditControl::className(), &TextEditControl::create},
                   {ValueEditControl::className(), &ValueEditControl::create},
                   {SelectorControl::className(), &SelectorControl::create},
                   {ListControl::className(), &ListControl::create},
                   {ListControl2::className(), &ListControl2::create},
                   {TreeControl::className(), &TreeControl::create},
                   {PopupMenuControl::className(), &PopupMenuControl::create}};
    // A name that already has a factory keeps it, so a class registered earlier under one of these
    // names stays in force and a repeated start adds no duplicates.
    for (const auto& c : classes)
        if (!hasControlFactory(c.name))
            registerControlFactory(c.name, c.create);
}

} // namespace

bool initToolkit(uint32_t interfaceVersion, uint32_t buildWord)
{
    if (!QV::GP::initRegionNodePool())
        return false;
    // Either check may throw, and no exception leaves this function: the reference taken above
    // goes back and the caller sees false.
    try {
        QV::GP::checkLibraryVersion(QV::GP::kLibraryInterfaceVersion, QV::GP::kLibraryBuildWord);
        // The toolkit's interface version is the window layer's.
        QV::UIA::checkInterfaceVersion(interfaceVersion, buildWord, "init_qgl");
    } catch (...) {
        QV::GP::releaseRegionNodePool();
        return false;
    }
    ++g_starts;
    registerToolkitControls();
    return true;
}

void exitToolkit()
{
    // Without a start to end, nothing is released, so the count cannot fall below zero.
    if (g_starts == 0)
        return;
    --g_starts;
    clearFactories();
    QV::GP::releaseRegionNodePool();
}

int32_t toolkitStarts() noexcept { return g_starts; }

} // namespace QV::QGL
