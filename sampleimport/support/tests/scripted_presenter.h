#pragma once
// The program's presenter as the tests script it: message boxes are
// recorded and answered from a queue, the folder dialog answers a set path.
// Installed for its lifetime.

#include "sampleimport/support/host_callbacks.h"

#include <deque>
#include <string>
#include <vector>

namespace morvex::test {

class ScriptedPresenter : public SessionPresenter {
public:
    ScriptedPresenter() : previous_(SetSessionPresenter(this)) {}
    ~ScriptedPresenter() override { SetSessionPresenter(previous_); }
    ScriptedPresenter(const ScriptedPresenter&) = delete;
    ScriptedPresenter& operator=(const ScriptedPresenter&) = delete;

    // An OK box answers OK; a Yes/No box takes the next answer (No when
    // none is left).
    MessageAnswer showMessage(void* owner, const std::u16string& text, const std::u16string& caption,
                              MessageButtons shown, MessageIcon icon) override
    {
        owners.push_back(owner);
        messages.push_back(caption + u"|" + text);
        buttons.push_back(shown);
        icons.push_back(icon);
        if (shown == MessageButtons::ok)
            return MessageAnswer::ok;
        if (answers.empty())
            return MessageAnswer::no;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::u16string chooseFolder(void* owner, const std::u16string& title) override
    {
        owners.push_back(owner);
        titles.push_back(title);
        return folder;
    }
    // The open-file dialog takes the next scripted file (a cancel when none
    // is left).
    std::u16string chooseFile(void* owner, const std::u16string& title, const std::u16string& filter,
                              const std::u16string& fileName) override
    {
        owners.push_back(owner);
        fileDialogs.push_back(title + u"|" + fileName + u"|" + filter);
        if (files.empty())
            return {};
        std::u16string chosen = files.front();
        files.pop_front();
        return chosen;
    }
    void beep(MessageIcon icon) override { beeps.push_back(icon); }

    std::deque<MessageAnswer> answers;
    std::u16string folder;             // the folder the user picks; empty: cancelled
    std::vector<void*> owners;         // of every box and dialog, in order
    std::vector<std::u16string> messages; // "caption|text"
    std::vector<MessageButtons> buttons;
    std::vector<MessageIcon> icons;
    std::vector<std::u16string> titles; // of the folder dialogs
    std::deque<std::u16string> files;       // the files the user picks in turn; empty text: cancelled
    std::vector<std::u16string> fileDialogs; // "title|file name|filter" of each open-file dialog
    std::vector<MessageIcon> beeps;

private:
    SessionPresenter* previous_;
};

} // namespace morvex::test
