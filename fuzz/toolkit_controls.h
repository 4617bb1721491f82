#pragma once
// The control classes the form-resource target reads and its seeds are
// written with: the toolkit's base control under "Control", and "Text", a
// control with a part of its own (a string and a colour) that draws its
// text with a font when it has one.

#include "ui/toolkit/control.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/resource_part.h"

#include <string>

namespace fuzz {

class TextControl : public QV::QGL::Control {
public:
    static QV::QGL::Control* create() { return new TextControl; }
    static QV::QGL::Control* createPlain() { return new QV::QGL::Control; }
    static void registerClasses()
    {
        QV::QGL::registerControlFactory("Control", &createPlain);
        QV::QGL::registerControlFactory("Text", &create);
    }

    std::string text;
    uint32_t colour = 0xFFFFFFFF;

    bool readResource(QV::GP::Stream& stream) override
    {
        if (!Control::readResource(stream))
            return false;
        QV::QGL::ResourcePartReader part;
        if (!part.open(stream, QV::QGL::partTag("TEXT"), 1))
            return false;
        std::string read = part.data().readString();
        const uint32_t readColour = part.data().readUInt32();
        if (!part.good())
            return false;
        text = std::move(read);
        colour = readColour;
        return true;
    }
    bool writeResource(QV::GP::Stream& stream) const override
    {
        if (!Control::writeResource(stream))
            return false;
        QV::QGL::ResourcePartWriter part(stream, QV::QGL::partTag("TEXT"), 1);
        part.data().writeString(text);
        part.data().writeUInt32(colour);
        return part.finish();
    }
};

} // namespace fuzz
