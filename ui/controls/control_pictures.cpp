/*
 * Looks a picture up through form, manager and entry, and gives null at the first link that is
 * missing; id 0 means no picture.
 */
#include "ui/controls/control_pictures.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"

const QV::UIA::Picture* heldPicture(const QV::QGL::Form* form, int32_t id) noexcept
{
    if (!form || id == 0)
        return nullptr;
    const QV::QGL::PictureManager* manager = form->pictureManager();
    const QV::QGL::PictureEntry* entry = manager ? manager->entry(uint32_t(id)) : nullptr;
    return entry ? entry->picture() : nullptr;
}
