#pragma once
// A scripted back end of the file dialog for the shell's tests: it stands
// in for the toolkit's file panel, records each run and answers the
// scripted choice.

#include "app/file_dialog.h"

#include <functional>
#include <vector>

namespace apptest {

// What the runs asked and what the user chooses (none: cancelled).
struct ScriptedFileDialogs {
    struct Run {
        int32_t kind;
        BPath startFolder;
        BPath startPath;
        bool saveOptions;
        int32_t saveMode;
        QV::UIA::WindowBase* parent;
    };
    std::vector<Run> runs;
    std::vector<BPath> answer;
    std::function<void(CustomFileDialog&)> onRun;
};

class ScriptedBackEnd : public CustomFileDialogImpl {
public:
    explicit ScriptedBackEnd(ScriptedFileDialogs& script) : script_(script) {}
    bool run(CustomFileDialog& dialog, const BPath& startPath) override
    {
        script_.runs.push_back({dialog.kind(), dialog.startFolder(), startPath, dialog.showsSaveOptions(),
                                dialog.saveMode(), parentWindow()});
        if (script_.onRun)
            script_.onRun(dialog);
        if (script_.answer.empty())
            return false;
        dialog.selectedPaths() = script_.answer;
        return true;
    }

private:
    ScriptedFileDialogs& script_;
};

} // namespace apptest
