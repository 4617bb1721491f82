#include "ui/toolkit/menu_level_window.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/menu_controls.h"

#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>

namespace QV::QGL::DETAIL {

// The popup's one form: it draws the level over the whole client area and
// turns the mouse events it gets into screen points for the menu.
class MenuLevelWindow::LevelForm : public Form {
public:
    LevelForm(PopupMenuControlBase& menu, StandardMenuControl& level) : menu_(&menu), level_(&level)
    {
        setBackgroundMode(kBackgroundColour);
        setBackgroundColour(0xFFF8F8F8u);
    }
    ~LevelForm() override { release(); }

    StandardMenuControl* held() const noexcept { return level_; }
    PopupMenuControlBase* menu() const noexcept { return menu_; }
    // The level goes (closed or deleted): nothing of it or of the menu is
    // used afterwards.
    void release()
    {
        StandardMenuControl* level = level_;
        level_ = nullptr;
        menu_ = nullptr;
        if (level && level->form() == this)
            level->detach();
    }

    void open() override
    {
        Form::open();
        // Attached, the level draws with this form's fonts and pictures.
        if (level_ && level_->form() != this)
            level_->attach(*this);
    }
    void close() override
    {
        if (level_ && level_->form() == this)
            level_->detach();
        Form::close();
    }
    void draw(QV::UIA::Picture& picture) override
    {
        Form::draw(picture);
        if (!level_ || !picture.pixels())
            return;
        const int32_t originX = picture.originX();
        const int32_t originY = picture.originY();
        picture.setOrigin(originX + x(), originY + y());
        level_->draw(picture);
        picture.setOrigin(originX, originY);
    }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        const bool mouse = code == QV::UIA::kMouseButtonEvent || code == QV::UIA::kMouseMoveEvent ||
                           code == QV::UIA::kMouseDragMoveEvent;
        // A key pressed while the pointer is over the popup is the menu's
        // (Escape closes it), as when the main window has the keyboard.
        if (menu_ && code == QV::UIA::kKeyDownEvent && data)
            return menu_->handleEvent(code, data);
        // A release is the window's the menu belongs to: a key held since
        // before the menu opened (a note played on the computer keyboard)
        // would never see its release there, its note left sounding.
        if (menu_ && code == QV::UIA::kKeyUpEvent && data)
            if (const Form* owner = menu_->form(); owner && owner->container())
                if (Frame* frame = owner->container()->hostingFrame())
                    if (QV::UIA::WindowBase* window = frame->window())
                        return window->handleEvent(code, data);
        if (menu_ && code == QV::UIA::kMouseWheelEvent && data) {
            const auto& wheel = *reinterpret_cast<const QV::UIA::WheelEventData*>(data);
            return menu_->handleScreenWheel(formToScreen(*this, {wheel.x, wheel.y}), wheel.delta);
        }
        if (!menu_ || !mouse || !data)
            return Form::handleEvent(code, data);
        const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        // The menu may close this level (and this popup) while it handles
        // the event: the window layer keeps the popup until the event is
        // done, and nothing of this form is used after the call.
        return menu_->handleScreenMouse(code, formToScreen(*this, {at.x, at.y}), data);
    }

private:
    PopupMenuControlBase* menu_;
    StandardMenuControl* level_;
};

// The popup's form manager: it holds the one form, keeps the popup on the
// level and repaints what the level changed, each tick.
class MenuLevelWindow::LevelManager : public FormManager {
public:
    LevelManager(PopupMenuControlBase& menu, StandardMenuControl& level, ResourceManager* resources)
        : form(menu, level)
    {
        setFlags(kOpenAddedForms);
        setResourceManager(resources);
        form.setResourceManager(resources);
        form.setSize(level.width(), level.height());
        addForm(form, -1, true);
    }
    ~LevelManager() override { teardown(); }

    void tick(int32_t elapsedMs) override
    {
        FormManager::tick(elapsedMs);
        if (StandardMenuControl* level = form.held())
            level->scrollTick(elapsedMs);
        // The first level's popup keeps the menu's time; the menu may
        // close deeper levels then, never this one.
        if (PopupMenuControlBase* menu = form.menu(); menu && form.held() && !menu->levels().empty() &&
                                                      menu->levels().front().get() == form.held())
            menu->tick(elapsedMs);
        if (window)
            window->follow();
        // The level is no control of the form's: its changes (the hot row)
        // repaint the whole popup.
        if (StandardMenuControl* level = form.held(); level && level->dirtyFlags() != 0) {
            level->clearDirtyFlags();
            form.invalidate();
        }
    }

    LevelForm form;
    MenuLevelWindow* window = nullptr;
};

QV::UIA::Point formToScreen(const Form& form, QV::UIA::Point at)
{
    form.toWindow(at.x, at.y);
    if (const FormContainer* container = form.container())
        if (const Frame* frame = container->hostingFrame())
            if (const QV::UIA::WindowBase* window = frame->window())
                return window->clientToScreen(at);
    return at;
}

MenuLevelWindow::MenuLevelWindow(Frame& owner, LevelManager* manager)
    : Window<QV::UIA::PopupWindow>(&owner, manager, kOwnsManager), manager_(manager)
{
    manager_->window = this;
}

MenuLevelWindow::~MenuLevelWindow()
{
    // Gone before its level (the owner closed): the menu forgets it.
    PopupMenuControlBase* menu = menu_;
    menu_ = nullptr;
    if (menu)
        menu->levelWindowGone(*this);
    manager_->window = nullptr;
    manager_->form.release();
}

MenuLevelWindow* MenuLevelWindow::create(PopupMenuControlBase& menu, StandardMenuControl& level, Frame& owner,
                                         ResourceManager* resources)
{
    auto* window = new MenuLevelWindow(owner, new LevelManager(menu, level, resources));
    using QV::UIA::WindowDescription;
    WindowDescription description;
    description.flags =
        WindowDescription::kSizeGiven | WindowDescription::kPositionGiven | WindowDescription::kClientSize;
    description.style = WindowDescription::kNoCaption | WindowDescription::kFrameless | WindowDescription::kTopmost |
                        WindowDescription::kNeverActivated;
    description.left = level.position().x;
    description.top = level.position().y;
    description.right = description.left + std::max(level.width(), 1);
    description.bottom = description.top + std::max(level.height(), 1);
    // The window layer deletes the object once its native window is gone.
    window->setAutoDelete(true);
    if (!window->open(description)) {
        delete window;
        return nullptr;
    }
    window->menu_ = &menu;
    window->follow();
    window->show(true);
    return window;
}

void MenuLevelWindow::retire()
{
    menu_ = nullptr;
    manager_->form.release();
    if (hasNoWindow()) {
        delete this;
        return;
    }
    close();
}

StandardMenuControl* MenuLevelWindow::level() const noexcept
{
    return manager_->form.held();
}

void MenuLevelWindow::follow()
{
    const StandardMenuControl* shown = level();
    if (!shown || hasNoWindow())
        return;
    const QV::GP::Rect r{shown->position().x, shown->position().y, shown->position().x + shown->width(),
                         shown->position().y + shown->height()};
    if (r == placed_)
        return;
    placed_ = r;
    manager_->form.setSize(shown->width(), shown->height());
    setPosition({r.left, r.top}, true);
    setSize({std::max(shown->width(), 1), std::max(shown->height(), 1)}, true);
    manager_->form.invalidate();
}

} // namespace QV::QGL::DETAIL
