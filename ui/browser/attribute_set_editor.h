#pragma once
// BRWS::AttributeSetEditor: what the attribute class form drives beside it
// on the save page, the form that shows the chosen set in an editing
// column (the save-attributes form). A header of its own, so that the
// editing form can implement it without knowing the class form.
//
// Threads: GUI thread.

#include <cstdint>

namespace BRWS {

class AttributeSetEditor {
public:
    virtual ~AttributeSetEditor() = default;
    // The column shows the container with that id.
    virtual void showContainer(int32_t containerId) = 0;
    // The column goes; the argument is ignored (the form has one column).
    virtual void removeColumn(int32_t slotId) = 0;
};

} // namespace BRWS
