// The X11 back end's drag and drop: our drags (a pointer grab; our windows'
// targets called directly, other programs' windows through XDND 5), and
// other programs' drags over our windows.
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection.h"

#include "varave/gp/clock.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <poll.h>

namespace platform::x11 {

// Xlib takes the data of a format 32 message as longs, though 32 bits of each go over the wire.
// The event starts zeroed, so fields not set here go out as zero. A caller that needs the message
// to leave at once must flush the display itself.
void sendClientMessage(Display* display, XWindow to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &event);
}

namespace {

// The newest protocol version spoken here. It is written on our windows as XdndAware and caps what
// a drag of ours announces: a target that speaks version 4 is sent 4.
constexpr long kXdndVersion = 5;
// How long a dropped drag waits for the target's XdndFinished: 2,000,000 microseconds, two
// seconds. After that the drag ends as cancelled.
constexpr int64_t kFinishTimeoutMicros = 2'000'000;

// Turns an X state mask into MK_ flags. X numbers the middle button 2 and the right one 3, and
// Mod1 is taken as Alt. The mask of a button or key event holds the state before that event, so
// callers must apply the change themselves.
uint32_t keyStateOf(unsigned int state)
{
    uint32_t keys = 0;
    if (state & Button1Mask)
        keys |= pw::MK_LBUTTON;
    if (state & Button2Mask)
        keys |= pw::MK_MBUTTON;
    if (state & Button3Mask)
        keys |= pw::MK_RBUTTON;
    if (state & ShiftMask)
        keys |= pw::MK_SHIFT;
    if (state & ControlMask)
        keys |= pw::MK_CONTROL;
    if (state & Mod1Mask)
        keys |= pw::MK_ALT;
    return keys;
}

// None gives no effect, and an action that is neither move nor link, the private one included,
// counts as a copy.
uint32_t effectOfAction(const Atoms& atoms, Atom action)
{
    if (action == atoms.xdndActionMove)
        return pw::DROPEFFECT_MOVE;
    if (action == atoms.xdndActionLink)
        return pw::DROPEFFECT_LINK;
    if (action == None)
        return pw::DROPEFFECT_NONE;
    return pw::DROPEFFECT_COPY;
}

// A message carries a single action, so a mask with several effects is narrowed in the order copy,
// move, link: COPY | MOVE becomes the copy action. Flags outside these three, such as the scroll
// flag, give None when they stand alone.
Atom actionOfEffect(const Atoms& atoms, uint32_t effect)
{
    if (effect & pw::DROPEFFECT_COPY)
        return atoms.xdndActionCopy;
    if (effect & pw::DROPEFFECT_MOVE)
        return atoms.xdndActionMove;
    if (effect & pw::DROPEFFECT_LINK)
        return atoms.xdndActionLink;
    return None;
}

// The action a drag proposes to another program: what the keys ask for
// among the allowed effects (Ctrl copy, Shift move, both link), else move,
// else copy, else link.
Atom proposedAction(const Atoms& atoms, uint32_t allowed, uint32_t keyState)
{
    // A key counts only when the effect it asks for is allowed, otherwise the next test decides.
    // With copy and move allowed and both keys down, link fails and Ctrl gives copy. With only
    // move allowed, Ctrl matches nothing and the loop below picks move.
    const bool control = keyState & pw::MK_CONTROL;
    const bool shift = keyState & pw::MK_SHIFT;
    if (control && shift && (allowed & pw::DROPEFFECT_LINK))
        return atoms.xdndActionLink;
    if (control && (allowed & pw::DROPEFFECT_COPY))
        return atoms.xdndActionCopy;
    if (shift && (allowed & pw::DROPEFFECT_MOVE))
        return atoms.xdndActionMove;
    for (uint32_t effect : {pw::DROPEFFECT_MOVE, pw::DROPEFFECT_COPY, pw::DROPEFFECT_LINK}) {
        if (allowed & effect)
            return actionOfEffect(atoms, effect);
    }
    return None;
}

// The XDND version a window speaks (0: none).
long xdndVersionOf(const X11Backend::Connection& c, XWindow window)
{
    const auto version = c.cardinals(window, c.atoms.xdndAware, XA_ATOM, 1);
    return version && !version->empty() ? (*version)[0] : 0;
}

// An override-redirect ARGB window that shows the drag image.
class DragImageWindow {
public:
    DragImageWindow(X11Backend::Connection& c, const pw::DragImage& image) : c_(c), image_(image)
    {
        XVisualInfo visual{};
        // With an empty image or no 32-bit TrueColor visual the object stays without a window.
        // moveTo then does nothing, and the drag runs on without a picture.
        if (image.image.isEmpty() || !XMatchVisualInfo(c.display, c.screen, 32, TrueColor, &visual))
            return;
        const auto width = unsigned(image.image.width);
        const auto height = unsigned(image.image.height);
        colormap_ = XCreateColormap(c.display, c.root, visual.visual, AllocNone);
        std::vector<uint32_t> pixels = image.image.pixels;
        // A keyed image has no alpha of its own: pixels of the key colour become fully transparent
        // and the others opaque. With key 0xFF00FF, 0x00FF00FF turns into 0 and 0x00112233 into
        // 0xFF112233. An image without a key keeps its pixels as they are.
        if (image.image.colourKey) {
            for (uint32_t& pixel : pixels)
                pixel = (pixel & 0xFFFFFF) == *image.image.colourKey ? 0 : (pixel | 0xFF000000u);
        }
        const Pixmap pixmap = XCreatePixmap(c.display, c.root, width, height, 32);
        XImage* ximage = XCreateImage(c.display, visual.visual, 32, ZPixmap, 0,
                                      reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
        if (ximage) {
            const GC gc = XCreateGC(c.display, pixmap, 0, nullptr);
            XPutImage(c.display, pixmap, gc, ximage, 0, 0, 0, 0, width, height);
            XFreeGC(c.display, gc);
            // XDestroyImage frees the data pointer too, so it has to be cleared first or the
            // vector's memory would be freed twice.
            ximage->data = nullptr; // the pixels belong to the vector
            XDestroyImage(ximage);
        }
        // Override-redirect keeps the window manager from framing or placing the window. The
        // colormap and border pixel must be given because the window's depth may differ from the
        // root's: inheriting them would fail with BadMatch. With the picture as its background the
        // server repaints the window itself, so no expose handling is needed.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.colormap = colormap_;
        attributes.border_pixel = 0;
        attributes.background_pixmap = pixmap;
        window_ = XCreateWindow(c.display, c.root, 0, 0, width, height, 0, 32, InputOutput, visual.visual,
                                CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixmap, &attributes);
        // The server keeps the pixmap's contents for as long as the window uses it as background,
        // so our id can go at once.
        XFreePixmap(c.display, pixmap);
    }
    ~DragImageWindow()
    {
        if (window_)
            XDestroyWindow(c_.display, window_);
        if (colormap_)
            XFreeColormap(c_.display, colormap_);
    }
    DragImageWindow(const DragImageWindow&) = delete;
    DragImageWindow& operator=(const DragImageWindow&) = delete;

    // Places the image so that its hot spot lies under the pointer: pointer (500, 300) with offset
    // (16, 8) puts the corner at (484, 292). The window is mapped only after its first move, so it
    // doesn't show up at (0, 0) first.
    void moveTo(int x, int y)
    {
        if (!window_)
            return;
        XMoveWindow(c_.display, window_, x - image_.offsetX, y - image_.offsetY);
        if (!mapped_) {
            XMapRaised(c_.display, window_);
            mapped_ = true;
        }
    }
    // Zero when no window was made. The drag loop uses this id to skip the image while it looks
    // for the window under the pointer, as the image would otherwise cover each target.
    XWindow window() const noexcept { return window_; }

private:
    X11Backend::Connection& c_;
    // Held by reference, so the image must outlive this object.
    const pw::DragImage& image_;
    XWindow window_ = 0;
    Colormap colormap_ = 0;
    bool mapped_ = false;
};

} // namespace

// --- Registration ---------------------------------------------------------------------

pw::HRESULT X11Backend::registerDragDrop(pw::WindowHandle window, pw::DropTarget* target)
{
    // A window has one target at a time: a second registration fails until the first is revoked.
    if (!connection_ || !target || !isWindow(window) || connection_->dropTargets.count(window))
        return pw::E_INVALIDARG;
    Connection& c = *connection_;
    // The map holds plain pointers, so the reference taken here is what keeps the target alive.
    // revokeDragDrop gives it back.
    target->addRef();
    c.dropTargets[window] = target;
    if (const XWindow native = XWindow(nativeWindow(window))) {
        // Xlib reads format 32 property data as an array of long, so the value must be a long and
        // not a 32-bit integer.
        const long version = kXdndVersion;
        XChangeProperty(c.display, native, c.atoms.xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
    }
    return pw::S_OK;
}

pw::HRESULT X11Backend::revokeDragDrop(pw::WindowHandle window)
{
    if (!connection_)
        return pw::E_INVALIDARG;
    Connection& c = *connection_;
    auto it = c.dropTargets.find(window);
    if (it == c.dropTargets.end())
        return pw::E_INVALIDARG;
    pw::DropTarget* target = it->second;
    // The entry goes before the release, so the map never holds a pointer to a target that the
    // release may have destroyed.
    c.dropTargets.erase(it);
    if (const XWindow native = XWindow(nativeWindow(window))) {
        XDeleteProperty(c.display, native, c.atoms.xdndAware);
        // A drag from another program that is over this window holds its own references to the
        // target and the data. Resetting it lets go of them and makes later messages of that drag
        // fail the source check.
        if (c.foreign.window == native)
            c.foreign = ForeignDrag{};
    }
    target->release();
    return pw::S_OK;
}

// The menu strip is part of the X window but not of the client area, so its height comes off y as
// well: with the window's top at 100 and a strip of 20, screen y 150 becomes 30. The point stays
// as it is, still with a true result, when there is no X window or its rectangle can't be read.
bool X11Backend::screenToClient(pw::WindowHandle window, pw::ScreenPoint& point)
{
    if (!isWindow(window))
        return false;
    const XWindow native = XWindow(nativeWindow(window));
    if (!native)
        return true;
    if (const auto rect = connection_->rootRect(native)) {
        point.x -= rect->left;
        point.y -= rect->top + menuStripHeight(window);
    }
    return true;
}

pw::DataObject* X11Backend::dragSourceData() const { return connection_ ? connection_->draggedData : nullptr; }

// --- Other programs' drags over our windows ----------------------------------------------

bool X11Backend::handleForeignDrag(void* messagePointer)
{
    // Returns true for the four messages a target receives (enter, position, leave, drop), even
    // when they are ignored as stale, and false for others. The state between them lives in the
    // connection's `foreign`: enter fills it, and leave or drop empties it.
    auto& message = *static_cast<XClientMessageEvent*>(messagePointer);
    Connection& c = *connection_;
    const Atoms& a = c.atoms;
    ForeignDrag& drag = c.foreign;
    const XWindow source = XWindow(message.data.l[0]);
    auto targetOf = [&c](XWindow window) -> pw::DropTarget* {
        auto handle = c.handles.find(window);
        if (handle == c.handles.end())
            return nullptr;
        auto target = c.dropTargets.find(handle->second);
        return target == c.dropTargets.end() ? nullptr : target->second;
    };
    // XDND position and drop messages carry no buttons or modifiers, so the server is asked for
    // the present ones. The left button is always added, because the drag counts as held by it.
    // The drop branch takes it out again.
    auto pointerKeys = [&c] {
        XWindow rootReturn = 0;
        XWindow child = 0;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned int mask = 0;
        XQueryPointer(c.display, c.root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
        return keyStateOf(mask) | pw::MK_LBUTTON;
    };
    if (message.message_type == a.xdndEnter) {
        drag = ForeignDrag{};
        drag.source = source;
        drag.window = message.window;
        // The top byte holds the version, so 0x05000001 means version 5. Bit 0 says that the
        // source has more than three types: they then stand in a property on its window, and
        // otherwise in the last three values of the message, where zero marks an unused slot.
        drag.version = message.data.l[1] >> 24;
        if (message.data.l[1] & 1) {
            if (const auto list = c.cardinals(source, a.xdndTypeList, XA_ATOM, 4096))
                drag.types.assign(list->begin(), list->end());
        } else {
            for (int i = 2; i < 5; ++i) {
                if (message.data.l[i])
                    drag.types.push_back(static_cast<unsigned long>(message.data.l[i]));
            }
        }
        if (drag.types.empty())
            drag.types.push_back(None);
        auto* data = new SelectionDataObject(*this, a.xdndSelection, CurrentTime, drag.types);
        drag.data = pw::ComPtr<pw::DataObject>(data);
        return true;
    }
    if (message.message_type == a.xdndPosition) {
        // Leave and drop reset the source to zero, so a late position, or one from a program that
        // never sent an enter, ends here without an answer.
        if (source != drag.source || !drag.data)
            return true;
        pw::DropTarget* target = targetOf(message.window);
        // The root position is packed with x in the upper 16 bits and y in the lower: 0x012C00C8
        // is (300, 200).
        const pw::ScreenPoint point{int32_t(message.data.l[2] >> 16 & 0xFFFF), int32_t(message.data.l[2] & 0xFFFF)};
        // What another program drags in is offered as a copy, whatever it
        // proposes (XDND lets a target always answer with a copy): the
        // program reads the files and leaves them where they are, and a
        // source told of a move would delete them. A file manager proposes
        // a move within one file system.
        const bool proposed = effectOfAction(a, Atom(message.data.l[4])) != pw::DROPEFFECT_NONE;
        uint32_t effect = proposed ? pw::DROPEFFECT_COPY : pw::DROPEFFECT_NONE;
        if (!target) {
            effect = pw::DROPEFFECT_NONE;
        } else if (drag.target.get() != target) {
            // XdndEnter has no position, so the target's dragEnter waits for the first position
            // message. Moving to another target first tells the old one that the drag has left it.
            if (drag.target)
                drag.target->dragLeave();
            drag.target = pw::ComPtr<pw::DropTarget>(target);
            drag.target->dragEnter(drag.data.get(), pointerKeys(), point, effect);
        } else {
            drag.target->dragOver(pointerKeys(), point, effect);
        }
        drag.effect = effect & ~pw::DROPEFFECT_SCROLL;
        drag.point = point;
        // Bit 0 says whether a drop would be accepted. Bit 1, always set, asks for further
        // positions even inside the rectangle, which is left empty. So 3 accepts and 2 refuses.
        sendClientMessage(c.display, source, a.xdndStatus, long(message.window), (drag.effect ? 1 : 0) | 2, 0, 0,
                          long(actionOfEffect(a, drag.effect)));
        // The source may hold back its next position until it has this answer, so it can't stay in
        // the output buffer.
        XFlush(c.display);
        return true;
    }
    if (message.message_type == a.xdndLeave) {
        if (source == drag.source && drag.target)
            drag.target->dragLeave();
        if (source == drag.source)
            drag = ForeignDrag{};
        return true;
    }
    if (message.message_type == a.xdndDrop) {
        if (source != drag.source)
            return true;
        // The state is moved out and reset before the target runs. The local copy keeps target and
        // data alive, and a new drag that begins while the drop is being handled gets a fresh
        // state.
        ForeignDrag dropped = std::move(drag);
        drag = ForeignDrag{};
        uint32_t effect = pw::DROPEFFECT_NONE;
        if (dropped.target && dropped.effect) {
            effect = dropped.effect;
            // `effect` goes in as the target's last answer and comes back as what it did. The left
            // button is removed since a drop means it was released. A target that last answered
            // with no effect gets dragLeave instead, so it can still clear its feedback.
            dropped.target->drop(dropped.data.get(), pointerKeys() & ~pw::MK_LBUTTON, dropped.point, effect);
            effect &= ~pw::DROPEFFECT_SCROLL;
        } else if (dropped.target) {
            dropped.target->dragLeave();
        }
        // Sent for refused drops too, as the source waits for it before it ends its drag.
        sendClientMessage(c.display, source, a.xdndFinished, long(message.window), effect ? 1 : 0,
                          long(actionOfEffect(a, effect)), 0, 0);
        XFlush(c.display);
        return true;
    }
    return false;
}

// --- Our drags -----------------------------------------------------------------------------

pw::HRESULT X11Backend::doDragDrop(pw::DataObject* data, pw::DropSource* source, uint32_t allowedEffects,
                                   uint32_t& effect, const pw::DragImage* image)
{
    effect = pw::DROPEFFECT_NONE;
    if (!data || !source)
        return pw::E_INVALIDARG;
    if (!connection_)
        return pw::E_FAIL;
    Connection& c = *connection_;
    const Atoms& a = c.atoms;
    Display* display = c.display;
    // A real server time is needed for the grabs and the selection: ownership taken with
    // CurrentTime can't be ordered against other clients' requests.
    const Time start = c.serverTime();
    // Fails when another client already holds the pointer. Nothing has been changed by then, so
    // there is nothing to undo.
    if (XGrabPointer(display, c.root, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, start) != GrabSuccess)
        return pw::E_FAIL;
    XGrabKeyboard(display, c.root, False, GrabModeAsync, GrabModeAsync, start);
    XSetSelectionOwner(display, a.xdndSelection, c.selectionWindow, start);
    c.draggedData = data;
    pw::DragImage noImage;
    DragImageWindow imageWindow(c, image ? *image : noImage);

    // The types another program is offered: every format of ours that it
    // can read (never a private one).
    std::vector<long> types;
    {
        std::vector<pw::FormatEtc> formats;
        data->enumFormatEtc(pw::DATADIR_GET, formats);
        for (const pw::FormatEtc& format : formats) {
            for (Atom target : targetsOfFormat(c, format.format))
                types.push_back(long(target));
        }
        // XdndEnter has room for three types. With more, the full list is put on the selection
        // window, and bit 0 of the enter message sends the target there.
        if (types.size() > 3)
            XChangeProperty(display, c.selectionWindow, a.xdndTypeList, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(types.data()), int(types.size()));
    }

    // What the pointer is over: a target of ours or a foreign window, never both, or neither.
    // `answered` is the effect it last agreed to. The two flags let one position at a time be on
    // its way to a foreign window.
    struct Over {
        pw::ComPtr<pw::DropTarget> ours;
        XWindow foreign = 0;
        uint32_t answered = pw::DROPEFFECT_NONE;
        bool waitingForStatus = false;
        bool positionPending = false;
    } over;
    pw::ScreenPoint point;
    Time time = start;
    uint32_t keyState = pw::MK_LBUTTON;
    {
        XWindow rootReturn = 0;
        XWindow child = 0;
        int x = 0;
        int y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, c.root, &rootReturn, &child, &point.x, &point.y, &x, &y, &mask);
        keyState = keyStateOf(mask) | pw::MK_LBUTTON;
    }
    // Reads point, time and keys when it is called, so a position that had to wait goes out with
    // the newest values and not those of the motion that asked for it.
    auto sendPosition = [&] {
        over.waitingForStatus = true;
        over.positionPending = false;
        sendClientMessage(display, over.foreign, a.xdndPosition, long(c.selectionWindow), 0,
                          long(point.x) << 16 | (point.y & 0xFFFF), long(time),
                          long(proposedAction(a, allowedEffects, keyState)));
    };
    // Tells whichever side is under the pointer and then clears the state. With nothing under it,
    // only the reset happens, so it may be called at any time.
    auto leave = [&] {
        if (over.ours)
            over.ours->dragLeave();
        else if (over.foreign)
            sendClientMessage(display, over.foreign, a.xdndLeave, long(c.selectionWindow), 0, 0, 0, 0);
        over = Over{};
    };
    // The window under the pointer: ours by handle, or another program's
    // that speaks XDND; the image window is looked through.
    auto windowAt = [&](pw::ScreenPoint p, pw::WindowHandle& ours) -> XWindow {
        ours = pw::kNoWindow;
        XWindow unusedRoot = 0;
        XWindow unusedParent = 0;
        XWindow* children = nullptr;
        unsigned int count = 0;
        XWindow found = 0;
        if (!XQueryTree(display, c.root, &unusedRoot, &unusedParent, &children, &count))
            return 0;
        // XQueryTree lists children from bottom to top, so the walk goes backwards and the first
        // hit is the topmost window. The decrement inside the test keeps the unsigned index from
        // running below zero, also for an empty list.
        for (unsigned int i = count; i-- > 0 && !found;) {
            if (children[i] == imageWindow.window())
                continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            // The right and bottom edges are exclusive: a window at x 100 with width 50 covers 100
            // to 149.
            if (p.x >= attributes.x && p.x < attributes.x + attributes.width && p.y >= attributes.y &&
                p.y < attributes.y + attributes.height)
                found = children[i];
        }
        if (children)
            XFree(children);
        if (!found)
            return 0;
        if (auto handle = c.handles.find(found); handle != c.handles.end()) {
            ours = handle->second;
            return found;
        }
        // Window managers put the program's window inside a frame.
        for (int depth = 0; found && depth < 8; ++depth) {
            // Looks for XdndAware from the frame inwards, following the child that holds the point
            // for at most eight levels. Versions below 3 are passed over. A level without a child
            // there gives 0 and ends the search.
            if (xdndVersionOf(c, found) >= 3)
                return found;
            int x = 0;
            int y = 0;
            XWindow child = 0;
            if (!XTranslateCoordinates(display, c.root, found, p.x, p.y, &x, &y, &child))
                break;
            found = child;
        }
        return 0;
    };
    auto moveTo = [&] {
        imageWindow.moveTo(point.x, point.y);
        pw::WindowHandle ours = pw::kNoWindow;
        const XWindow under = windowAt(point, ours);
        pw::DropTarget* target = nullptr;
        if (ours != pw::kNoWindow) {
            auto it = c.dropTargets.find(ours);
            target = it == c.dropTargets.end() ? nullptr : it->second;
        }
        const XWindow foreign = ours == pw::kNoWindow ? under : 0;
        // On a change the old side hears of the leave before the new one hears of the enter.
        // leave() also resets `answered`, so the feedback below shows no effect until the new side
        // has agreed to one.
        if (target != over.ours.get() || foreign != over.foreign) {
            leave();
            if (target) {
                over.ours = pw::ComPtr<pw::DropTarget>(target);
                // Goes in as the allowed effects and comes back as the target's choice, so it
                // needs a fresh copy for each call.
                uint32_t offered = allowedEffects;
                over.ours->dragEnter(data, keyState, point, offered);
                over.answered = offered & ~pw::DROPEFFECT_SCROLL;
            } else if (foreign) {
                over.foreign = foreign;
                const long version = std::min(kXdndVersion, xdndVersionOf(c, foreign));
                sendClientMessage(display, foreign, a.xdndEnter, long(c.selectionWindow),
                                  version << 24 | (types.size() > 3 ? 1 : 0), types.size() > 0 ? types[0] : 0,
                                  types.size() > 1 ? types[1] : 0, types.size() > 2 ? types[2] : 0);
                // An enter gets no answer, so the first position follows at once. For a foreign
                // window `answered` stays at none until its status arrives.
                sendPosition();
            }
        } else if (over.ours) {
            uint32_t offered = allowedEffects;
            over.ours->dragOver(keyState, point, offered);
            over.answered = offered & ~pw::DROPEFFECT_SCROLL;
        } else if (over.foreign) {
            // The next position waits for the answer to the last one.
            if (over.waitingForStatus)
                over.positionPending = true;
            else
                sendPosition();
        }
        source->giveFeedback(over.answered);
    };

    pw::HRESULT result = pw::DRAGDROP_S_CANCEL;
    bool escape = false;
    bool finished = false;
    // Enters the window under the pointer at the start, without waiting for a first motion.
    moveTo();
    while (!finished) {
        XFlush(display);
        if (XPending(display) == 0) {
            // While the pointer carries the data the windows still paint and
            // tick, as under the system's drag loop: a target shows where
            // the data would land.
            if (dispatchPaintOrDueTimer())
                continue;
            // Reached only when Xlib's own queue is empty: events it has already read would not
            // make the descriptor readable. The wait is bounded by the next timer, so timers keep
            // running during the drag.
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            currentClock().pollFor(&fd, 1, microsToNextTimer());
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        bool input = false;
        switch (event.type) {
        case MotionNotify:
            // Only the latest position counts.
            while (XCheckTypedEvent(display, MotionNotify, &event)) {
            }
            point = {event.xmotion.x_root, event.xmotion.y_root};
            keyState = keyStateOf(event.xmotion.state);
            time = event.xmotion.time;
            input = true;
            break;
        case ButtonPress:
        case ButtonRelease: {
            // The event's state is from before it; the button changes now.
            unsigned int state = event.xbutton.state;
            // Releasing button 1 arrives with Button1Mask still set. Clearing it here is what lets
            // the drop source see the button as up. Buttons above 3, such as the wheel, have no
            // mask here and leave the state alone.
            const unsigned int mask = event.xbutton.button == 1   ? Button1Mask
                                      : event.xbutton.button == 2 ? Button2Mask
                                      : event.xbutton.button == 3 ? Button3Mask
                                                                  : 0;
            state = event.type == ButtonPress ? (state | mask) : (state & ~mask);
            point = {event.xbutton.x_root, event.xbutton.y_root};
            keyState = keyStateOf(state);
            time = event.xbutton.time;
            input = true;
            break;
        }
        case KeyPress:
        case KeyRelease: {
            const KeySym keysym = XLookupKeysym(&event.xkey, 0);
            // The button flags are carried over from the last known state, and modifiers come from
            // the event. As that state predates the key, the modifier pressed or released is then
            // applied by hand: pressing Shift adds MK_SHIFT although the event doesn't show it
            // yet.
            keyState = keyStateOf(event.xkey.state) | (keyState & (pw::MK_LBUTTON | pw::MK_MBUTTON | pw::MK_RBUTTON));
            const uint32_t modifier = keysym == XK_Shift_L || keysym == XK_Shift_R       ? pw::MK_SHIFT
                                      : keysym == XK_Control_L || keysym == XK_Control_R ? pw::MK_CONTROL
                                      : keysym == XK_Alt_L || keysym == XK_Alt_R         ? pw::MK_ALT
                                                                                         : 0;
            keyState = event.type == KeyPress ? (keyState | modifier) : (keyState & ~modifier);
            escape = event.type == KeyPress && keysym == XK_Escape;
            time = event.xkey.time;
            input = true;
            break;
        }
        case ClientMessage:
            // Only the window now under the pointer may answer: a late status from one already
            // left would otherwise change the feedback for the new one. The answer also frees the
            // next position, which is sent at once if one is pending.
            if (event.xclient.message_type == a.xdndStatus && XWindow(event.xclient.data.l[0]) == over.foreign) {
                over.waitingForStatus = false;
                over.answered = (event.xclient.data.l[1] & 1) ? effectOfAction(a, Atom(event.xclient.data.l[4]))
                                                              : pw::DROPEFFECT_NONE;
                over.answered &= allowedEffects;
                if (over.positionPending)
                    sendPosition();
                source->giveFeedback(over.answered);
            } else {
                handleServiceEvent(&event);
            }
            break;
        default:
            handleServiceEvent(&event);
            break;
        }
        // Painting, timers and protocol messages don't ask the source for a verdict. Only motion,
        // buttons and keys can end or continue the drag.
        if (!input)
            continue;
        const pw::HRESULT verdict = source->queryContinueDrag(escape, keyState);
        // Escape is reported once, with the key press that caused it.
        escape = false;
        if (verdict == pw::DRAGDROP_S_CANCEL) {
            leave();
            finished = true;
        } else if (verdict == pw::DRAGDROP_S_DROP) {
            finished = true;
            if (over.ours && over.answered != pw::DROPEFFECT_NONE) {
                const pw::ComPtr<pw::DropTarget> target = over.ours;
                // Clearing the state first means that no dragLeave follows the drop, while the
                // local pointer keeps the target alive during the call.
                over = Over{};
                // The drop may ask the user (a message box, a file dialog):
                // with the root still grabbed its clicks and keys would never
                // reach it, and the program would wait for an answer forever.
                XUngrabKeyboard(display, CurrentTime);
                XUngrabPointer(display, CurrentTime);
                if (imageWindow.window())
                    XUnmapWindow(display, imageWindow.window());
                XFlush(display);
                uint32_t dropped = allowedEffects;
                target->drop(data, keyState, point, dropped);
                effect = dropped & ~pw::DROPEFFECT_SCROLL;
                result = pw::DRAGDROP_S_DROP;
            } else if (over.foreign && over.answered != pw::DROPEFFECT_NONE) {
                const XWindow target = over.foreign;
                sendClientMessage(display, target, a.xdndDrop, long(c.selectionWindow), 0, long(time), 0, 0);
                // The target reads the data now; the answer ends the drag.
                XEvent answer;
                const bool done = c.waitForEvent(
                    answer,
                    [&a, target](const XEvent& e) {
                        return e.type == ClientMessage && e.xclient.message_type == a.xdndFinished &&
                               XWindow(e.xclient.data.l[0]) == target;
                    },
                    kFinishTimeoutMicros, [this](XEvent& e) { handleServiceEvent(&e); });
                // Without an answer in time, or with a refusal, the result stays a cancel with no
                // effect, so the caller isn't told of a move or copy that was never confirmed.
                if (done && (answer.xclient.data.l[1] & 1)) {
                    effect = effectOfAction(a, Atom(answer.xclient.data.l[2])) & allowedEffects;
                    // The target accepted but named no action that is allowed, so the effect it
                    // last agreed to is reported.
                    if (effect == pw::DROPEFFECT_NONE)
                        effect = over.answered;
                    result = pw::DRAGDROP_S_DROP;
                }
                over = Over{};
            } else {
                // Released over nothing, or over a target that refuses: it is told of a leave, and
                // the drag ends as cancelled.
                leave();
            }
        } else {
            // Runs after key and button events as well, so a target hears of a pressed Ctrl or
            // Shift while the pointer stands still.
            moveTo();
        }
    }
    // A drop on our own target has already let go of both grabs. Ungrabbing again does nothing
    // then, and the other ways out of the loop need it.
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    c.draggedData = nullptr;
    // Another client may have taken the selection meanwhile, so it is given up only while it is
    // still ours.
    if (XGetSelectionOwner(display, a.xdndSelection) == c.selectionWindow)
        XSetSelectionOwner(display, a.xdndSelection, None, CurrentTime);
    XFlush(display);
    return result;
}

} // namespace platform::x11
