/*
 * Carries a session's progress, questions and dialogs out to the program. Progress goes through
 * the callback in the link, and cancel requests come back in the same slots; dialogs go through
 * one presenter shared by the whole process. ReportProgress and AskCancel work as a pair: the
 * first turns a slot's request into a flag, the second clears the flag and puts the question to
 * the user.
 */
#include "sampleimport/support/host_callbacks.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace morvex {

namespace {

constexpr const char* kHostCallbacksSource = "sampleimport/BasicHeaders";

// Not owned: replacing a presenter does not delete it. Null until one is installed.
std::atomic<SessionPresenter*> installedPresenter { nullptr };

// Copies the text, cut to fit, into the slot's buffer of `capacity` units.
void storeText(CProgressInfo& slot, const std::u16string& text, int32_t capacity)
{
    const std::size_t length = std::char_traits<char16_t>::length(text.c_str());
    if (!slot.text || length == 0)
        return;
    if (capacity < 1) {
        AssertFailed(kHostCallbacksSource, "ReportProgress", __LINE__);
        return;
    }
    // One unit is kept for the terminator: with a capacity of 256, a text of 300 units is cut to
    // 255 and the zero goes to index 255.
    const std::size_t n = std::min(length, static_cast<std::size_t>(capacity) - 1);
    std::memcpy(slot.text, text.data(), n * sizeof(char16_t));
    slot.text[n] = 0;
}

} // namespace

bool ReportProgress(const ProgressLink& link, CProgressInfo*& slots, int32_t index, float percent,
                    std::u16string text)
{
    const int32_t count = link.slotCount;
    if (!slots || count < 1) {
        AssertFailed(kHostCallbacksSource, "ReportProgress", __LINE__);
        return false;
    }
    // 50 is stored as 0.5, but exactly 1 stays 1, so a caller that counts in percent cannot
    // express one percent as 1.
    if (percent > 1.0f)
        percent = static_cast<float>(static_cast<double>(percent) * 0.01);
    if (index == -1)
        index = count - 1;
    if (index < 0 || index >= count) {
        AssertFailed(kHostCallbacksSource, "ReportProgress", __LINE__);
    } else {
        slots[index].percent = percent;
        storeText(slots[index], text, link.textCapacity);
    }
    // Clearing the active slots before the call keeps a leftover request from being taken for a
    // new one.
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i].active)
            slots[i].cancel = 0;
    }
    if (link.progressCallback)
        link.progressCallback(slots, count, 0, link.userData);
    // Only the first request is consumed. If two active slots ask at once, the second one's byte
    // stays set until the next report clears it, so one callback yields one true.
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i].active == 1 && slots[i].cancel == 1) {
            slots[i].cancel = 0;
            return true;
        }
    }
    return false;
}

bool AskCancel(void* ownerWindow, bool& cancel)
{
    if (!cancel)
        return false;
    cancel = false;
    return ShowSessionMessage(ownerWindow, u"Do you want to cancel this operation?", u"Zantrel Conversion Cancel",
                              MessageButtons::yesNo, MessageIcon::question) == MessageAnswer::yes;
}

std::u16string BrowseForFolder(void* ownerWindow, std::u16string& displayName, const std::u16string& title)
{
    SessionPresenter* presenter = installedPresenter.load();
    std::u16string folder;
    if (presenter)
        folder = presenter->chooseFolder(ownerWindow, title.empty() ? u"Choose a folder..." : title);
    // The separator is removed first because a path ending in one would have nothing after it to
    // show as a name.
    displayName = GetFileNamePart(RemovePathSeparator(folder));
    return folder;
}

std::u16string ChooseFolder(void* ownerWindow, const std::u16string& title)
{
    std::u16string displayName;
    return BrowseForFolder(ownerWindow, displayName, title);
}

SessionPresenter* SetSessionPresenter(SessionPresenter* presenter) noexcept
{
    return installedPresenter.exchange(presenter);
}

MessageAnswer ShowSessionMessage(void* ownerWindow, const std::u16string& text, const std::u16string& caption,
                                 MessageButtons buttons, MessageIcon icon)
{
    // One load serves both the test and the call, so the pointer tested is the pointer used.
    if (SessionPresenter* presenter = installedPresenter.load())
        return presenter->showMessage(ownerWindow, text, caption, buttons, icon);
    WriteLog(caption + u": " + text);
    return buttons == MessageButtons::yesNo ? MessageAnswer::yes : MessageAnswer::ok;
}

std::u16string ChooseSessionFile(void* ownerWindow, const std::u16string& title, const std::u16string& filter,
                                 const std::u16string& fileName)
{
    if (SessionPresenter* presenter = installedPresenter.load())
        return presenter->chooseFile(ownerWindow, title, filter, fileName);
    WriteLog(title + u": no file dialog");
    return {};
}

void SessionBeep(MessageIcon icon)
{
    if (SessionPresenter* presenter = installedPresenter.load())
        presenter->beep(icon);
}

} // namespace morvex
