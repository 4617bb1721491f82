#include "ui/toolkit/form_manager.h"

#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/mouse_record.h"
#include "ui/toolkit/stacked_form.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/toolkit_settings.h"

#include "ui/window/app_module.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <exception>

namespace QV::QGL {

namespace {

bool isPointerEvent(int32_t code)
{
    return code >= QV::UIA::kMouseButtonEvent && code <= QV::UIA::kRawMouseEvent;
}

bool isKeyboardEvent(int32_t code)
{
    return code >= QV::UIA::kKeyDownEvent && code <= QV::UIA::kDeadKeyEvent;
}

bool pointIn(const QV::GP::Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Calls `draw` for each rectangle of the region.
template <class Draw>
void eachRect(const QV::GP::Region& region, Draw&& draw)
{
    if (region.isEmpty())
        return;
    if (!region.firstNode()) {
        draw(region.bounds());
        return;
    }
    for (const QV::GP::Region::Node* node = region.firstNode(); node; node = node->next)
        draw(node->rect);
}

Control* deepestControlAt(const Form& form, int32_t x, int32_t y, int32_t depth = 0, Control** hinted = nullptr);

// The control under a point (the container's coordinates) of the topmost
// visible form of a container there, null when none.
Control* deepestControlIn(const FormContainer& forms, int32_t x, int32_t y, int32_t depth, Control** hinted)
{
    for (int32_t i = forms.formCount(); i-- > 0;) {
        const Form* inner = forms.formAt(i);
        if (!inner || !inner->isVisible() || !pointIn(inner->frameRect(), x, y))
            continue;
        if (Control* found = deepestControlAt(*inner, x - inner->x(), y - inner->y(), depth + 1, hinted))
            return found;
    }
    return nullptr;
}

// The control under a point of a form (form coordinates), followed into
// the forms the form holds (a stacked form's pages) and those that
// sub-form controls embed. `hinted`, when given, receives the deepest
// control on that path that has a hint key (left as it is when none has).
Control* deepestControlAt(const Form& form, int32_t x, int32_t y, int32_t depth, Control** hinted)
{
    if (const FormContainer* pages = depth < 16 ? form.innerForms() : nullptr)
        if (Control* found = deepestControlIn(*pages, x, y, depth, hinted))
            return found;
    // The controls lie in the form's content, which a scrolled form moves.
    form.toWindow(x, y);
    form.windowToControls(x, y);
    Control* control = form.controlAt(x, y, false);
    if (hinted && control && !control->hintKey().empty())
        *hinted = control;
    FormContainer* embedded = control && depth < 16 ? control->embeddedContainer() : nullptr;
    if (!embedded)
        return control;
    Control* found = deepestControlIn(*embedded, x - control->rect().left, y - control->rect().top, depth, hinted);
    return found ? found : control;
}

// The window-level container (a form manager) a form lies in, through the
// sub-form controls and stacked forms that hold it; null when it has none.
const FormContainer* windowContainerOf(const Form& form)
{
    const FormContainer* container = form.container();
    for (int32_t depth = 0; container && depth < 32; ++depth) {
        if (const auto* host = dynamic_cast<const SubFormControl*>(container)) {
            const Form* outer = host->form();
            container = outer ? outer->container() : nullptr;
        } else if (const auto* stacked = dynamic_cast<const StackedForm*>(container)) {
            container = stacked->container();
        } else {
            return container;
        }
    }
    return nullptr;
}

// The control the keys reach in a form: its focused control, followed into
// the shown page of a stacked form and into the form a focused sub-form
// control embeds; null when the chain ends on no control.
Control* focusedLeaf(Form& form)
{
    Form* at = &form;
    for (int32_t depth = 0; at && depth < 32; ++depth) {
        if (auto* stack = dynamic_cast<StackedForm*>(at)) {
            if (Form* page = stack->shownForm(); page && page->focusControl()) {
                at = page;
                continue;
            }
        }
        Control* focused = at->focusControl();
        FormContainer* embedded = focused ? focused->embeddedContainer() : nullptr;
        if (!embedded || embedded->formCount() < 1 || !embedded->formAt(0))
            return focused;
        at = embedded->formAt(0);
    }
    return nullptr;
}

void runFormTimers(Form& form, int32_t elapsedMs, int32_t depth = 0);

void runContainerTimers(FormContainer& forms, int32_t elapsedMs, int32_t depth)
{
    for (int32_t j = 0; j < forms.formCount(); ++j)
        if (Form* inner = forms.formAt(j))
            runFormTimers(*inner, elapsedMs, depth + 1);
}

void runFormTimers(Form& form, int32_t elapsedMs, int32_t depth)
{
    form.runTimers(elapsedMs);
    if (depth >= 16)
        return;
    if (FormContainer* pages = form.innerForms())
        runContainerTimers(*pages, elapsedMs, depth);
    // Controls may be removed by a timer meanwhile: looked up by index each
    // time (a removed one stays alive until the dispatch ends).
    for (std::size_t i = 0; i < form.controls().size(); ++i)
        if (FormContainer* embedded = form.controls()[i]->embeddedContainer())
            runContainerTimers(*embedded, elapsedMs, depth);
}

} // namespace

FormManager::FormManager() : flags_(toolkitSettings().newFormManagerFlags) {}

FormManager::~FormManager()
{
    teardown();
}

// --- Forms ---------------------------------------------------------------------

bool FormManager::addForm(Form& form, int32_t resourceId, bool visible)
{
    if (!contains(form)) {
        if (!form.resourceManager())
            form.setResourceManager(resources_);
        if (resourceId >= 0 && form.resourceId() < 0 && !form.loadResource(resourceId))
            return false;
        forms_.push_back(&form);
        form.setContainer(this);
    }
    form.setVisible(visible);
    if (((flags_ & kOpenAddedForms) || windowOpen_) && !form.isOpen())
        form.open();
    form.invalidate();
    return true;
}

void FormManager::removeForm(Form& form, bool close)
{
    if (!contains(form))
        return;
    if (close)
        form.close();
    if (form.isVisible())
        left_.uniteRect(form.frameRect());
    forget(form);
    form.setContainer(nullptr);
}

void FormManager::forget(Form& form)
{
    forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
    if (modal_ == &form) {
        modal_ = nullptr;
        for (Form* other : forms_)
            other->setActive(true);
        QV::UIA::setModalFormActive(false);
    }
    if (keyboard_ == &form) {
        keyboard_ = nullptr;
        QV::UIA::setKeyboardCaptured(false);
    }
    if (focus_ == &form)
        focus_ = nullptr;
    if (capture_ == &form)
        capture_ = nullptr;
    if (hoverForm_ == &form) {
        hoverForm_ = nullptr;
        hoverControl_ = nullptr;
    }
    if (cursorForm_ == &form)
        cursorForm_ = nullptr;
}

Form* FormManager::formAt(int32_t index) const
{
    return index >= 0 && std::size_t(index) < forms_.size() ? forms_[std::size_t(index)] : nullptr;
}

bool FormManager::contains(const Form& form) const noexcept
{
    return std::find(forms_.begin(), forms_.end(), &form) != forms_.end();
}

QV::UIA::Size FormManager::contentSize() const
{
    QV::UIA::Size size{0, 0};
    for (const Form* form : forms_) {
        if (!form->isVisible())
            continue;
        const QV::GP::Rect r = form->frameRect();
        size.x = std::max(size.x, r.right);
        size.y = std::max(size.y, r.bottom);
    }
    return size;
}

void FormManager::setFormPosition(Form& form, int32_t x, int32_t y)
{
    form.setPosition(x, y);
}

void FormManager::resizeForm(Form& form, int32_t width, int32_t height)
{
    form.setSize(width, height);
    relayoutAfterResize(&form, width, height);
}

void FormManager::openForms()
{
    const std::vector<Form*> forms = forms_;
    for (Form* form : forms)
        if (contains(*form) && !form->isOpen())
            form->open();
}

// --- What the program adapts ------------------------------------------------------

void FormManager::relayoutAfterResize(Form*, int32_t, int32_t)
{
    layoutForms(nullptr);
    markWholeWindow();
}

void FormManager::layoutForms(Form*)
{
    markWholeWindow();
}

void FormManager::setModalForm(Form* form, bool on)
{
    if (on) {
        if (!form || !contains(*form))
            return;
        modal_ = form;
        for (Form* other : forms_)
            other->setActive(other == form);
        if (capture_ && capture_ != form)
            capture_ = nullptr;
        if (!QV::UIA::isModalFormActive())
            QV::UIA::setModalFormActive(true);
        return;
    }
    if (!modal_ || (form && form != modal_))
        return;
    modal_ = nullptr;
    for (Form* other : forms_)
        other->setActive(true);
    QV::UIA::setModalFormActive(false);
}

bool FormManager::dropFocusedForm()
{
    Form* form = focus_;
    if (!form)
        return false;
    focus_ = nullptr;
    form->setFocusControl(nullptr);
    return true;
}

void FormManager::tick(int32_t elapsedMs)
{
    DETAIL::DispatchScope scope;
    const std::vector<Form*> forms = forms_;
    for (Form* form : forms)
        if (contains(*form))
            runFormTimers(*form, elapsedMs);
}

void FormManager::showHelpTag(const std::string&) {}

void FormManager::hintsSwitchedOff() {}

// --- Events -------------------------------------------------------------------------

Form* FormManager::formAtPoint(int32_t x, int32_t y) const
{
    for (std::size_t i = forms_.size(); i-- > 0;) {
        Form* form = forms_[i];
        if (form->isVisible() && pointIn(form->frameRect(), x, y))
            return form;
    }
    return nullptr;
}

void FormManager::trackHover(Form* form, int32_t x, int32_t y)
{
    if (form != hoverForm_) {
        if (hoverForm_) {
            QV::UIA::MouseEventData left{x - hoverForm_->x(), y - hoverForm_->y(), 0};
            hoverForm_->handleEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&left));
        }
        hoverForm_ = form;
    }
    // The controls of a sub-form control often carry no hint key of their
    // own (a knob's dial and value field): the pointer is then on the
    // nearest host that has one, and the help text shows the host's.
    Control* hinted = nullptr;
    Control* deepest = form ? deepestControlAt(*form, x - form->x(), y - form->y(), 0, &hinted) : nullptr;
    Control* control = hinted ? hinted : deepest;
    if (control == hoverControl_)
        return;
    hoverControl_ = control;
    if (control && hintsOn_ && !control->hintKey().empty())
        showHelpTag(control->hintKey());
}

bool FormManager::routeMouse(int32_t code, intptr_t data)
{
    if (!data)
        return false;
    const auto* at = reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    if (code == QV::UIA::kMouseLeaveEvent) {
        Form* form = hoverForm_;
        hoverForm_ = nullptr;
        hoverControl_ = nullptr;
        if (!form)
            return false;
        DETAIL::LocalMouseRecord local(code, data, form->x(), form->y());
        return form->handleEvent(code, local.data());
    }
    Form* target = modal_ ? modal_ : capture_ ? capture_ : formAtPoint(at->x, at->y);
    if (code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseEnterEvent)
        trackHover(target, at->x, at->y);
    const bool press = code == QV::UIA::kMouseButtonEvent &&
                       reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->action == QV::UIA::kMousePress;
    // A press in this window ends an entry that runs in another, keeping
    // what was typed, as the focus leaving that window does; the press then
    // goes on (a Save pressed saves the value just typed elsewhere).
    if (TextEditControl* entry = press ? TextEditControl::runningEntry() : nullptr)
        if (entry->form() && windowContainerOf(*entry->form()) != this)
            entry->endEdit(true, kFocusLostEvent);
    if (!target) {
        if (press && toolkitSettings().pressDropsFocus)
            dropFocusedForm();
        return false;
    }
    DETAIL::LocalMouseRecord local(code, data, target->x(), target->y());
    // Only compared after the press, never followed: the press may remove it.
    const Control* pressed = press ? deepestControlAt(*target, local.x(), local.y()) : nullptr;
    const bool handled = target->handleEvent(code, local.data());
    if (press)
        endTypingBesides(pressed);
    if (press && contains(*target)) {
        // Did the press reach the control that now holds its form's focus?
        Control* focused = target->focusControl();
        if (focused && target->controlAt(local.x(), local.y(), true) == focused) {
            if (focus_ && focus_ != target && contains(*focus_))
                focus_->setFocusControl(nullptr);
            focus_ = target;
        } else if (toolkitSettings().pressDropsFocus) {
            dropFocusedForm();
        }
    }
    return handled;
}

void FormManager::endTypingBesides(const Control* pressed)
{
    // A press beside a field that takes typed text (a control that takes no
    // keys, a disabled one, an empty spot) ends the field's hold on the keys,
    // whether or not presses drop the focus otherwise: what is typed next
    // must not land, unseen, in the field.
    const std::vector<Form*> forms = forms_;
    for (Form* form : forms) {
        if (!contains(*form))
            continue;
        Control* leaf = focusedLeaf(*form);
        if (leaf && leaf != pressed && leaf->takesTypedText() && leaf->form())
            leaf->form()->setFocusControl(nullptr);
    }
}

bool FormManager::routeKey(int32_t code, intptr_t data)
{
    if (modal_)
        return modal_->handleEvent(code, data);
    if (keyboard_)
        return keyboard_->handleEvent(code, data);
    if (focus_ && focus_->handleEvent(code, data))
        return true;
    for (std::size_t i = forms_.size(); i-- > 0;) {
        if (i >= forms_.size())
            continue;
        Form* form = forms_[i];
        if (form != focus_ && form->isVisible() && form->handleEvent(code, data))
            return true;
    }
    return false;
}

bool FormManager::handleEvent(int32_t code, intptr_t data, intptr_t)
{
    DETAIL::DispatchScope scope;
    switch (code) {
    case QV::UIA::kWindowCreatedEvent:
        windowOpen_ = true;
        openForms();
        markWholeWindow();
        return false;
    case QV::UIA::kWindowDestroyedEvent:
        windowClosing();
        return false;
    case QV::UIA::kSizeEvent:
        layoutForms(nullptr);
        markWholeWindow();
        return false;
    case QV::UIA::kCaptureLostEvent:
        // Another window (a menu, a dialog) took the mouse: the release
        // will not come here, so the control holding the press drops it.
        if (Form* form = capture_) {
            capture_ = nullptr;
            form->releaseCapture();
        }
        return false;
    default:
        break;
    }
    if (isPointerEvent(code))
        return routeMouse(code, data);
    if (isKeyboardEvent(code))
        return routeKey(code, data);
    // Commands, drops and the rest: the modal form alone, else the forms
    // from the top until one takes it.
    if (modal_)
        return modal_->handleEvent(code, data);
    for (std::size_t i = forms_.size(); i-- > 0;) {
        if (i >= forms_.size())
            continue;
        Form* form = forms_[i];
        if (form->isVisible() && form->handleEvent(code, data))
            return true;
    }
    return false;
}

void FormManager::windowClosing()
{
    windowOpen_ = false;
    if (hint_)
        hint_->hide();
    if (Form* form = capture_) {
        capture_ = nullptr;
        form->releaseCapture();
    }
    hoverForm_ = nullptr;
    hoverControl_ = nullptr;
}

// --- Hints --------------------------------------------------------------------------

void FormManager::showHint(Control& control)
{
    if (toolkitSettings().openPopupMenu)
        return;
    hideHint();
    if (!hint_)
        hint_ = std::make_unique<HintWindow>(*this);
    hint_->show(control);
}

void FormManager::hideHint()
{
    if (toolkitSettings().openPopupMenu)
        return;
    if (hint_)
        hint_->hide();
}

void FormManager::setHintsOn(bool on)
{
    if (on == hintsOn_)
        return;
    hintsOn_ = on;
    if (!on) {
        hideHint();
        hintsSwitchedOff();
    }
}

Control* FormManager::hintControl() const noexcept
{
    return hint_ ? hint_->control() : nullptr;
}

// --- Drawing ---------------------------------------------------------------------------

void FormManager::setWindowSize(int32_t width, int32_t height) noexcept
{
    windowWidth_ = std::max(width, 0);
    windowHeight_ = std::max(height, 0);
}

void FormManager::collectDirtyRegion(QV::GP::Region& region) const
{
    if (wholeWindow_) {
        QV::UIA::Size size{windowWidth_, windowHeight_};
        if (size.x == 0 || size.y == 0)
            size = contentSize();
        region.uniteRect({0, 0, size.x, size.y});
        return;
    }
    region.unite(region, left_);
    for (const Form* form : forms_) {
        if (!form->isVisible())
            continue;
        QV::GP::Region dirty;
        form->collectUpdateRegion(dirty);
        if (dirty.isEmpty())
            continue;
        dirty.offset(form->x(), form->y());
        dirty.intersectRect(form->frameRect());
        region.unite(region, dirty);
    }
}

void FormManager::showDragImage(Control& image, int32_t x, int32_t y)
{
    if (dragImage_)
        left_.uniteRect(dragImageRect());
    dragImage_ = &image;
    dragImageX_ = x;
    dragImageY_ = y;
    left_.uniteRect(dragImageRect());
}

void FormManager::moveDragImage(int32_t x, int32_t y)
{
    if (!dragImage_ || (x == dragImageX_ && y == dragImageY_))
        return;
    left_.uniteRect(dragImageRect());
    dragImageX_ = x;
    dragImageY_ = y;
    left_.uniteRect(dragImageRect());
}

void FormManager::dropDragImage()
{
    if (!dragImage_)
        return;
    left_.uniteRect(dragImageRect());
    dragImage_ = nullptr;
}

QV::GP::Rect FormManager::dragImageRect() const noexcept
{
    if (!dragImage_)
        return {0, 0, 0, 0};
    const QV::GP::Rect own = dragImage_->rect();
    return {dragImageX_, dragImageY_, dragImageX_ + own.width(), dragImageY_ + own.height()};
}

void FormManager::drawDragImage(QV::UIA::Picture& picture, const QV::GP::Rect& clip)
{
    if (!dragImage_ || !dragImage_->isVisible())
        return;
    QV::GP::Rect area = dragImageRect();
    area.intersect(clip);
    if (area.isEmpty())
        return;
    // The control draws at its own rectangle: the origin moves that onto
    // the image's place in the window.
    const QV::GP::Rect own = dragImage_->rect();
    const int32_t dx = dragImageX_ - own.left;
    const int32_t dy = dragImageY_ - own.top;
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    picture.setOrigin(originX + dx, originY + dy);
    picture.setClipRect({area.left - dx, area.top - dy, area.right - dx, area.bottom - dy});
    try {
        dragImage_->draw(picture);
    } catch (const std::exception&) {
        // An image that cannot draw leaves the forms below as they are.
    }
    picture.setOrigin(originX, originY);
}

void FormManager::draw(QV::UIA::Picture& picture, const QV::GP::Region& region, int32_t mode)
{
    if (picture.pixels()) {
        const QV::GP::Rect savedClip = picture.clipRect();
        const bool savedActive = picture.clipActive();
        eachRect(region, [&](const QV::GP::Rect& r) {
            picture.setClipRect(r);
            const QV::GP::Rect clip = picture.clipRect();
            if (clip.isEmpty())
                return;
            // Forms below one that covers the rectangle with opaque colour
            // are not drawn.
            std::size_t first = 0;
            bool covered = false;
            for (std::size_t i = forms_.size(); i-- > 0 && !covered;) {
                const Form& form = *forms_[i];
                const QV::GP::Rect area = form.frameRect();
                if (!form.isVisible() || !area.contains(clip))
                    continue;
                if (form.isTransparent()) {
                    QV::GP::Region opaque;
                    form.collectOpaqueRegion(opaque);
                    if (opaque.rectIn(clip) != QV::GP::Region::kInside)
                        continue;
                }
                first = i;
                covered = true;
            }
            if ((mode & kDrawBackground) && !covered)
                picture.fillRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, 0xFF000000u);
            if (mode & kDrawForms) {
                for (std::size_t i = first; i < forms_.size(); ++i) {
                    Form& form = *forms_[i];
                    if (form.isVisible() && form.frameRect().overlaps(clip))
                        form.draw(picture);
                }
                drawDragImage(picture, clip);
                picture.restoreClip(clip, true);
            }
        });
        picture.restoreClip(savedClip, savedActive);
    }
    for (Form* form : forms_)
        form->validate();
    left_.clear();
    wholeWindow_ = false;
}

void FormManager::teardown()
{
    if (hint_) {
        hint_->hide();
        hint_.reset();
    }
    if (modal_) {
        modal_ = nullptr;
        QV::UIA::setModalFormActive(false);
    }
    if (keyboard_) {
        keyboard_ = nullptr;
        QV::UIA::setKeyboardCaptured(false);
    }
    const std::vector<Form*> forms = std::move(forms_);
    forms_.clear();
    for (Form* form : forms) {
        form->close();
        form->setContainer(nullptr);
    }
    focus_ = nullptr;
    capture_ = nullptr;
    hoverForm_ = nullptr;
    hoverControl_ = nullptr;
    cursorForm_ = nullptr;
    dragImage_ = nullptr;
    left_.clear();
}

// --- FormContainer ------------------------------------------------------------------------

void FormManager::containerToWindow(int32_t&, int32_t&) const {}

void FormManager::setFormCursor(Form& form, platform::window::CursorHandle cursor)
{
    cursorForm_ = &form;
    if (frame_)
        frame_->setCursor(cursor);
}

void FormManager::formCaptureChanged(Form& form, bool captured)
{
    if (captured)
        capture_ = &form;
    else if (capture_ == &form)
        capture_ = nullptr;
}

void FormManager::formKeyboardChanged(Form& form, bool held)
{
    if (held) {
        keyboard_ = &form;
        QV::UIA::setKeyboardCaptured(true);
    } else if (keyboard_ == &form) {
        keyboard_ = nullptr;
        QV::UIA::setKeyboardCaptured(false);
    }
}

void FormManager::formInvalidated(Form&) {}

void FormManager::formGeometryChanged(Form&, const QV::GP::Rect& old)
{
    left_.uniteRect(old);
}

void FormManager::controlDetached(Control& control)
{
    if (dragImage_ == &control)
        dropDragImage();
    if (hoverControl_ == &control)
        hoverControl_ = nullptr;
}

void FormManager::formDestroyed(Form& form)
{
    if (contains(form))
        forget(form);
}

} // namespace QV::QGL
