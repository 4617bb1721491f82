#pragma once
// The native message box, seen from the code that asks the user something.
//
// A presenter shows one modal box with a list of buttons and reports which
// button closed it. The process has one current presenter; it starts as a
// headless presenter with nothing scripted, which writes the box to standard
// error and reports that the box could not be shown. A desktop back end or a
// test installs its own with setMessageBoxPresenter.
//
// Threads: present() runs on the thread that shows the box and blocks it until
// the box is closed. Installing a presenter is safe from any thread; a box that
// is already open keeps the presenter it started with.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

enum class BoxButton { ok, cancel, yes, no, abort, retry, ignore };
enum class BoxIcon { none, error, warning, question, information };

struct MessageBoxRequest {
    std::string_view text;  // UTF-8, may hold line breaks
    std::string_view title; // UTF-8
    std::vector<BoxButton> buttons;  // left to right, never empty
    std::size_t defaultButton = 0;   // index into buttons
    BoxIcon icon = BoxIcon::none;
};

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // Shows the box and returns the button that closed it, or nothing when the
    // box could not be shown at all. A desktop presenter makes every box modal
    // for the whole program, without an owner window, and brings it to the
    // foreground.
    virtual std::optional<BoxButton> present(const MessageBoxRequest& request) = 0;
};

// Installs the process's presenter; null restores the default headless one.
void setMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter);
// The current presenter (never null).
std::shared_ptr<MessageBoxPresenter> messageBoxPresenter();

// Installs a presenter for as long as it lives, then puts back the one it
// found (which may itself have been swapped for a while: scopes nest).
class ScopedMessageBoxPresenter {
public:
    explicit ScopedMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter);
    ~ScopedMessageBoxPresenter();
    ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
    ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

private:
    std::shared_ptr<MessageBoxPresenter> found_;
};

// A presenter without a desktop. Every box is written to standard error (the
// title, the text, and the buttons with the default one in brackets) and kept
// in a log. The answer comes from a scripted queue of user actions, taken one
// at a time as a person at the keyboard would act:
// - pressing a named button closes the box with it when the box shows it, and
//   is ignored otherwise;
// - Enter presses the default button;
// - Escape closes the box with Cancel when it shows Cancel, with OK when OK is
//   its only button, and is ignored otherwise (as on a Yes/No box).
// When the queue runs out before the box is closed, nobody can answer it and
// present() reports that the box could not be shown.
class HeadlessPresenter final : public MessageBoxPresenter {
public:
    struct Action {
        enum class Kind { press, enter, escape } kind;
        BoxButton button = BoxButton::ok; // for press only

        static Action press(BoxButton b) { return {Kind::press, b}; }
        static Action enter() { return {Kind::enter}; }
        static Action escape() { return {Kind::escape}; }
    };

    struct ShownBox {
        std::string text;
        std::string title;
        std::vector<BoxButton> buttons;
        std::size_t defaultButton = 0;
        BoxIcon icon = BoxIcon::none;
    };

    explicit HeadlessPresenter(bool writeToStderr = true);

    std::optional<BoxButton> present(const MessageBoxRequest& request) override;

    // Appends one user action to the script.
    void script(Action action);
    // Every box presented so far, oldest first.
    std::vector<ShownBox> shown() const;

private:
    mutable std::mutex mutex_;
    std::deque<Action> script_;
    std::vector<ShownBox> shown_;
    bool writeToStderr_;
};

// The English caption of a button, as the headless presenter writes it.
std::string_view buttonCaption(BoxButton button);

} // namespace qv::platform
