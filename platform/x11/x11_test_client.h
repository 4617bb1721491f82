#pragma once
// Another program on the same display, for automated runs: a connection of
// its own that sets desktop properties, drives the pointer through the test
// extension, holds selections and speaks XDND as a drag source or a drop
// target, so that the back end's side of each can be checked against a
// peer that is not the back end.
//
// Every wait of the peer is limited (ten seconds of real time) so that a
// back end that never answers fails a test instead of hanging it.
//
// Threads: one thread at a time; the peer may run on a thread of its own
// while the GUI thread runs the back end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

class X11TestClient {
public:
    X11TestClient();
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool open(const std::string& display);

    // Sets the root's _NET_WORKAREA to one desktop's area (x, y, width,
    // height), or removes it.
    void setWorkArea(int32_t x, int32_t y, int32_t width, int32_t height);
    void removeWorkArea();
    // What a window manager writes on a window it manages: its
    // _NET_WM_STATE atoms (by name; none leaves the list empty) and its
    // ICCCM WM_STATE (1 normal, 3 iconic; 0 removes it).
    void setNetWmState(uint32_t window, const std::vector<std::string>& states);
    void setWmState(uint32_t window, long state);

    // Whether some client owns the selection ("CLIPBOARD").
    bool selectionOwned(const char* selection);
    // Takes the selection and never answers a request for it.
    void ownSelectionSilently(const char* selection);

    // Clipboard manager: takes CLIPBOARD_MANAGER, waits for a request to
    // save the clipboard's targets, reads the clipboard's text (UTF-8) as a
    // manager keeps it, and reports the save done. The text kept, empty
    // when none came.
    std::string keepClipboardAsManager();

    // The pointer through the test extension; each waits until the server
    // has taken it.
    void movePointer(int32_t x, int32_t y);
    void pressButton();
    void releaseButton();

    // Drag source: drags a URI list over `window` (an X window of the back
    // end) at root position (x, y), proposing `action` (an XDND action atom's
    // name, as a file manager proposes a move within one file system), and
    // drops it once the window accepts; serves the data and waits for the
    // end. True when the target reported the drop as accepted with the copy
    // action.
    bool dropUriList(uint32_t window, int32_t x, int32_t y, const std::string& uris,
                     const char* action = "XdndActionCopy");

    // Drop target: a mapped window at (x, y) of the given size that speaks
    // XDND 5 and accepts every drag with the copy action.
    bool openDropWindow(int32_t x, int32_t y, int32_t width, int32_t height);
    // Waits for a drag (another client owning the drag selection while the
    // button is held), moves the pointer to (x, y) over the drop window,
    // releases the button once the drag has been accepted there, reads the
    // dropped data as UTF-8 text and reports the drop finished. The text
    // read, empty when nothing was dropped.
    std::string acceptOneDrop(int32_t x, int32_t y);

    // The first top-level window whose title (_NET_WM_NAME or WM_NAME) is
    // `title`, 0 for none.
    uint32_t findWindowByTitle(const std::string& title);
    // Asks the window to close as a window manager does: WM_PROTOCOLS with
    // WM_DELETE_WINDOW.
    void sendDeleteWindow(uint32_t window);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::x11
