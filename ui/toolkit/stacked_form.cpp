#include "ui/toolkit/stacked_form.h"

#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/mouse_record.h"

#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>

namespace QV::QGL {

namespace {

bool isStackedMouse(int32_t code)
{
    return code >= QV::UIA::kMouseButtonEvent && code <= QV::UIA::kRawMouseEvent;
}

} // namespace

StackedForm::~StackedForm()
{
    // Form's destructor closes only the stacked form itself.
    for (Page& page : pages_) {
        page.form->close();
        page.form->setContainer(nullptr);
    }
    pages_.clear();
}

Form* StackedForm::formById(int32_t formId) const noexcept
{
    for (const Page& page : pages_)
        if (page.id == formId)
            return page.form.get();
    return nullptr;
}

Form* StackedForm::addForm(int32_t formId, bool shown, std::unique_ptr<Form> form)
{
    if (formById(formId))
        return nullptr;
    if (!form) {
        form = std::make_unique<Form>();
        if (formId >= 0)
            form->loadResource(formId);
    }
    Form* page = form.get();
    page->setContainer(this);
    page->setPosition(0, 0);
    // A stacked form not sized yet leaves the page its own size; setSize
    // sizes them all later.
    if (width() > 0 || height() > 0)
        page->setSize(width(), height());
    pages_.push_back({formId, std::move(form)});
    if (shown) {
        showForm(formId);
    } else {
        page->releaseCapture();
        page->setVisible(false);
    }
    if (isOpen())
        openPage(*page);
    return page;
}

bool StackedForm::showForm(int32_t formId)
{
    if (!formById(formId))
        return false;
    shown_ = formId;
    // Looked up by index: a page's reaction to being hidden may add pages.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        Form& page = *pages_[i].form;
        const bool visible = pages_[i].id == formId;
        if (!visible)
            page.releaseCapture();
        page.setVisible(visible);
    }
    invalidate();
    return true;
}

Form* StackedForm::formAt(int32_t index) const
{
    return index >= 0 && std::size_t(index) < pages_.size() ? pages_[std::size_t(index)].form.get() : nullptr;
}

void StackedForm::openPage(Form& page)
{
    if (!page.resourceManager())
        page.setResourceManager(resourceManager());
    page.setSizeVariant(sizeVariant());
    page.open();
}

// --- Form ------------------------------------------------------------------------------

void StackedForm::open()
{
    Form::open();
    for (std::size_t i = 0; i < pages_.size(); ++i)
        openPage(*pages_[i].form);
}

void StackedForm::close()
{
    for (Page& page : pages_)
        page.form->close();
    Form::close();
}

void StackedForm::setSize(int32_t width, int32_t height)
{
    Form::setSize(width, height);
    for (Page& page : pages_)
        page.form->setSize(this->width(), this->height());
}

bool StackedForm::handleEvent(int32_t code, intptr_t data)
{
    DETAIL::DispatchScope scope;
    Form* page = shownForm();
    if (page && page->isVisible()) {
        if (code == kHintRequestEvent && data) {
            auto& request = *reinterpret_cast<HintRequest*>(data);
            HintRequest inner;
            inner.x = request.x - page->x();
            inner.y = request.y - page->y();
            if (page->handleEvent(code, reinterpret_cast<intptr_t>(&inner))) {
                request.answered = inner.answered;
                request.text = std::move(inner.text);
                return true;
            }
        } else if (isStackedMouse(code) && data) {
            DETAIL::LocalMouseRecord local(code, data, page->x(), page->y());
            if (page->handleEvent(code, local.data()))
                return true;
        } else if (page->handleEvent(code, data)) {
            return true;
        }
    }
    return Form::handleEvent(code, data);
}

void StackedForm::draw(QV::UIA::Picture& picture)
{
    Form::draw(picture);
    Form* page = shownForm();
    if (!isVisible() || !page || !picture.pixels())
        return;
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    const QV::GP::Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    // The page is cut to the stacked form's area.
    QV::GP::Rect clip = frameRect();
    if (picture.clipActive())
        clip.intersect(picture.clipRect());
    if (clip.isEmpty())
        return;
    picture.setClipRect(clip);
    picture.setOrigin(originX + x(), originY + y());
    try {
        page->draw(picture);
    } catch (...) {
        picture.setOrigin(originX, originY);
        picture.restoreClip(savedClip, savedActive);
        throw;
    }
    picture.setOrigin(originX, originY);
    picture.restoreClip(savedClip, savedActive);
}

void StackedForm::collectUpdateRegion(QV::GP::Region& region) const
{
    Form::collectUpdateRegion(region);
    const Form* page = shownForm();
    if (!page || !page->isVisible())
        return;
    QV::GP::Region inner;
    page->collectUpdateRegion(inner);
    if (inner.isEmpty())
        return;
    inner.offset(page->x(), page->y());
    inner.intersectRect({0, 0, width(), height()});
    region.unite(region, inner);
}

void StackedForm::validate()
{
    Form::validate();
    for (Page& page : pages_)
        page.form->validate();
}

void StackedForm::releaseCapture()
{
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pages_[i].form->releaseCapture();
    Form::releaseCapture();
}

// --- FormContainer ------------------------------------------------------------------------

Frame* StackedForm::hostingFrame() const
{
    return container() ? container()->hostingFrame() : nullptr;
}

void StackedForm::containerToWindow(int32_t& x, int32_t& y) const
{
    toWindow(x, y);
}

void StackedForm::setFormCursor(Form&, platform::window::CursorHandle cursor)
{
    setCursor(cursor);
}

void StackedForm::formCaptureChanged(Form&, bool captured)
{
    if (FormContainer* outer = container())
        outer->formCaptureChanged(*this, captured);
}

void StackedForm::formKeyboardChanged(Form&, bool held)
{
    if (FormContainer* outer = container())
        outer->formKeyboardChanged(*this, held);
}

void StackedForm::formInvalidated(Form&)
{
    contentInvalidated();
}

void StackedForm::formGeometryChanged(Form& form, const QV::GP::Rect& old)
{
    invalidateRect(old);
    invalidateRect(form.frameRect());
}

void StackedForm::controlDetached(Control& control)
{
    if (FormContainer* outer = container())
        outer->controlDetached(control);
}

void StackedForm::formDestroyed(Form& form)
{
    // A page deleted elsewhere is let go.
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (it->form.get() == &form) {
            (void)it->form.release();
            if (shown_ == it->id)
                shown_ = -1;
            pages_.erase(it);
            return;
        }
}

} // namespace QV::QGL
