// Form records ("FRM"): the form reader with two control classes of the
// target's and the toolkit's own (labels, switches, sub-forms, popup menus,
// text and value edits, selectors, lists, trees, menu controls) registered, then what it read written back and read again, the controls
// drawn, hit-tested and clicked; the same bytes as a picture map and a font
// map. A popup menu part of a later version is reported through the error
// handler, which throws here.

#include "fuzz_support.h"
#include "toolkit_controls.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_maps.h"
#include "ui/toolkit/toolkit.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "varave/gp/error_handler.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord);
    fuzz::TextControl::registerClasses();
    QV::GP::Assertion::setThrowing(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size); // exactly sized: a read past it is a report
    try {
        QV::QGL::Form form;
        if (form.readResource(bytes)) {
            form.open();
            QV::UIA::Picture picture;
            if (picture.resize(64, 64, true))
                form.draw(picture);
            (void)form.controlAt(5, 5, true);
            for (int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
                QV::UIA::MouseButtonEventData press{5, 5, 0, 1, action};
                form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
            }
            QV::QGL::Form copy;
            QV::GP::MemoryStream stream;
            stream.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
            if (form.writeResource(stream)) {
                const auto* written = stream.memoryStorage().data();
                const std::vector<uint8_t> again(written, written + stream.memoryStorage().position());
                copy.readResource(again);
            }
            form.setSize(form.width() / 2 + 17, form.height() / 2 - 3);
        }
    } catch (const QV::GP::Assertion::exception&) {
        // The reader's report of a part it must not read.
    }
    std::vector<QV::QGL::PictureMapEntry> pictures;
    QV::QGL::readPictureMap(bytes, pictures);
    std::vector<QV::QGL::FontMapEntry> fonts;
    QV::QGL::readFontMap(bytes, fonts);
    return 0;
}
