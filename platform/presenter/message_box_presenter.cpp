#include "platform/presenter/message_box_presenter.h"

#include <algorithm>
#include <cstdio>

namespace qv::platform {

namespace {

std::mutex g_presenterMutex;

std::shared_ptr<MessageBoxPresenter>& currentPresenter()
{
    static std::shared_ptr<MessageBoxPresenter> presenter = std::make_shared<HeadlessPresenter>();
    return presenter;
}

std::string_view iconCaption(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::error: return "error";
    case BoxIcon::warning: return "warning";
    case BoxIcon::question: return "question";
    case BoxIcon::information: return "information";
    case BoxIcon::none: break;
    }
    return {};
}

std::string describe(const MessageBoxRequest& request)
{
    std::string out = "[message box] ";
    out += request.title;
    if (auto icon = iconCaption(request.icon); !icon.empty()) {
        out += " (";
        out += icon;
        out += ")";
    }
    out += "\n";
    out += request.text;
    out += "\n[buttons]";
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        const bool isDefault = i == request.defaultButton;
        out += isDefault ? " <" : " ";
        out += buttonCaption(request.buttons[i]);
        if (isDefault)
            out += ">";
    }
    out += "\n";
    return out;
}

bool shows(const MessageBoxRequest& request, BoxButton button)
{
    return std::find(request.buttons.begin(), request.buttons.end(), button) != request.buttons.end();
}

} // namespace

void setMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
{
    if (!presenter)
        presenter = std::make_shared<HeadlessPresenter>();
    std::lock_guard lock(g_presenterMutex);
    currentPresenter() = std::move(presenter);
}

std::shared_ptr<MessageBoxPresenter> messageBoxPresenter()
{
    std::lock_guard lock(g_presenterMutex);
    return currentPresenter();
}

ScopedMessageBoxPresenter::ScopedMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
    : found_(messageBoxPresenter())
{
    setMessageBoxPresenter(std::move(presenter));
}

ScopedMessageBoxPresenter::~ScopedMessageBoxPresenter()
{
    setMessageBoxPresenter(std::move(found_));
}

std::string_view buttonCaption(BoxButton button)
{
    switch (button) {
    case BoxButton::ok: return "OK";
    case BoxButton::cancel: return "Cancel";
    case BoxButton::yes: return "Yes";
    case BoxButton::no: return "No";
    case BoxButton::abort: return "Abort";
    case BoxButton::retry: return "Retry";
    case BoxButton::ignore: return "Ignore";
    }
    return "?";
}

HeadlessPresenter::HeadlessPresenter(bool writeToStderr) : writeToStderr_(writeToStderr) {}

std::optional<BoxButton> HeadlessPresenter::present(const MessageBoxRequest& request)
{
    if (writeToStderr_) {
        const std::string text = describe(request);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

    std::lock_guard lock(mutex_);
    shown_.push_back({std::string(request.text), std::string(request.title), request.buttons,
                      request.defaultButton, request.icon});
    if (request.buttons.empty())
        return std::nullopt;

    while (!script_.empty()) {
        const Action action = script_.front();
        script_.pop_front();
        switch (action.kind) {
        case Action::Kind::press:
            if (shows(request, action.button))
                return action.button;
            break;
        case Action::Kind::enter:
            return request.buttons[std::min(request.defaultButton, request.buttons.size() - 1)];
        case Action::Kind::escape:
            if (shows(request, BoxButton::cancel))
                return BoxButton::cancel;
            if (request.buttons.size() == 1 && request.buttons.front() == BoxButton::ok)
                return BoxButton::ok;
            break;
        }
    }
    return std::nullopt;
}

void HeadlessPresenter::script(Action action)
{
    std::lock_guard lock(mutex_);
    script_.push_back(action);
}

std::vector<HeadlessPresenter::ShownBox> HeadlessPresenter::shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

} // namespace qv::platform
