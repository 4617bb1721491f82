#include "ui/toolkit/sub_form_control.h"

#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/mouse_record.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/picture.h"
#include "ui/window/window_events.h"

namespace QV::QGL {

namespace {

bool isSubFormMouseEvent(int32_t code)
{
    return code >= QV::UIA::kMouseButtonEvent && code <= QV::UIA::kRawMouseEvent;
}

// How many sub-form controls hold the form, counted outwards.
int32_t subFormDepth(const Form& form)
{
    int32_t depth = 0;
    for (const Form* at = &form; at && depth <= SubFormControl::kMaxNesting; ++depth) {
        const auto* holder = dynamic_cast<const SubFormControl*>(at->container());
        at = holder ? holder->form() : nullptr;
        if (!holder)
            break;
    }
    return depth;
}

} // namespace

const uint32_t SubFormControl::kSubFormTag = partTag("SUBF");

Control* SubFormControl::create()
{
    return new SubFormControl;
}

SubFormControl::~SubFormControl()
{
    dropForm();
}

void SubFormControl::dropForm()
{
    if (!form_)
        return;
    std::unique_ptr<Form> form = std::move(form_);
    form->close();
    form->setContainer(nullptr);
    // Deleted from inside its own handler or timer: freed once that call
    // has returned.
    DETAIL::retire(std::move(form));
}

std::unique_ptr<Form> SubFormControl::createForm()
{
    if (formClass_.empty())
        return nullptr;
    if (std::unique_ptr<Form> form = QV::QGL::createForm(formClass_))
        return form;
    return std::make_unique<Form>();
}

void SubFormControl::setFormId(int32_t id)
{
    if (id == formId_)
        return;
    formId_ = id;
    if (!form_)
        return;
    dropForm();
    invalidate();
    if (Form* outer = form()) {
        detach();
        attach(*outer);
    }
}

void SubFormControl::setCursor(platform::window::CursorHandle cursor)
{
    if (Form* outer = form())
        outer->setCursor(cursor);
}

// --- Control -------------------------------------------------------------------------

void SubFormControl::attach(Form& outer)
{
    Control::attach(outer);
    // A form resource that embeds itself would nest for ever.
    if (!form_ && subFormDepth(outer) >= kMaxNesting)
        return;
    if (!form_) {
        form_ = createForm();
        if (!form_)
            return;
        form_->setContainer(this);
        if (!form_->resourceManager())
            form_->setResourceManager(outer.resourceManager());
        if (formId_ >= 0 && form_->resourceId() < 0)
            form_->loadResource(formId_);
    }
    if (!form_->resourceManager())
        form_->setResourceManager(outer.resourceManager());
    form_->setSizeVariant(outer.sizeVariant());
    form_->open();
}

void SubFormControl::detach()
{
    if (form_)
        form_->close();
    Control::detach();
}

bool SubFormControl::handleEvent(int32_t code, intptr_t data)
{
    DETAIL::DispatchScope scope;
    Form* inner = form_.get();
    if (code == QV::UIA::kCaptureLostEvent) {
        // Held for the embedded form, hidden or not: the control inside
        // that took it is told in turn.
        if (inner)
            inner->releaseCapture();
        return true;
    }
    bool handled = false;
    if (inner && inner->isVisible()) {
        if (isSubFormMouseEvent(code) && data) {
            DETAIL::LocalMouseRecord local(code, data, rect().left + inner->x(), rect().top + inner->y());
            handled = inner->handleEvent(code, local.data());
        } else if (code != kTimerTickEvent) {
            handled = inner->handleEvent(code, data);
        }
    }
    return Control::handleEvent(code, data) || handled;
}

void SubFormControl::collectUpdateRegion(QV::GP::Region& region) const
{
    Control::collectUpdateRegion(region);
    if (!form_ || !form_->isVisible())
        return;
    QV::GP::Region inner;
    form_->collectUpdateRegion(inner);
    if (inner.isEmpty())
        return;
    inner.offset(rect().left + form_->x(), rect().top + form_->y());
    inner.intersectRect(rect());
    region.unite(region, inner);
}

bool SubFormControl::isTransparent() const
{
    if (!form_ || !form_->isVisible() || form_->isTransparent())
        return true;
    return !form_->frameRect().contains({0, 0, width(), height()});
}

void SubFormControl::collectOpaqueRegion(QV::GP::Region& region) const
{
    if (!form_ || !form_->isVisible())
        return;
    QV::GP::Region inner;
    form_->collectOpaqueRegion(inner);
    inner.offset(rect().left, rect().top);
    inner.intersectRect(rect());
    region.unite(region, inner);
}

void SubFormControl::draw(QV::UIA::Picture& picture)
{
    if (!form_)
        return;
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    picture.setOrigin(originX + rect().left, originY + rect().top);
    form_->draw(picture);
    picture.setOrigin(originX, originY);
}

bool SubFormControl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kSubFormTag, kSubFormVersion))
        return false;
    std::string formClass = part.data().readString();
    const int32_t formId = part.data().readInt32();
    if (!part.good())
        return false;
    formClass_ = std::move(formClass);
    setFormId(formId);
    return true;
}

bool SubFormControl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kSubFormTag, kSubFormVersion);
    part.data().writeString(formClass_);
    part.data().writeInt32(formId_);
    return part.finish();
}

// --- FormContainer ---------------------------------------------------------------------

Frame* SubFormControl::hostingFrame() const
{
    const Form* outer = form();
    return outer && outer->container() ? outer->container()->hostingFrame() : nullptr;
}

void SubFormControl::containerToWindow(int32_t& x, int32_t& y) const
{
    x += rect().left;
    y += rect().top;
    // The control moves with its form's content when that form scrolls.
    if (const Form* outer = form())
        outer->controlsToWindow(x, y);
}

void SubFormControl::setFormCursor(Form&, platform::window::CursorHandle cursor)
{
    setCursor(cursor);
}

void SubFormControl::formCaptureChanged(Form&, bool captured)
{
    if (captured)
        captureMouse();
    else
        releaseMouse();
}

void SubFormControl::formKeyboardChanged(Form&, bool held)
{
    if (held)
        captureKeyboard();
    else
        releaseKeyboard();
}

void SubFormControl::formInvalidated(Form&)
{
    if (Form* outer = form())
        outer->controlInvalidated(*this);
}

void SubFormControl::formGeometryChanged(Form&, const QV::GP::Rect&)
{
    invalidate();
}

void SubFormControl::controlDetached(Control& control)
{
    if (Form* outer = form(); outer && outer->container())
        outer->container()->controlDetached(control);
}

void SubFormControl::formDestroyed(Form& form)
{
    // Only this control deletes its form; one deleted elsewhere is let go.
    if (form_.get() == &form)
        (void)form_.release();
}

} // namespace QV::QGL
