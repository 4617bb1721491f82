#pragma once
// What the main window's panels ask of the engine, in one place: the panels
// call these operations and never the engine directly, so that a test can
// put a recording double in the real operations' place. Each panel holds
// the real operations over the engine it is bound to until it is given
// others (setEngineOps).
//
// Threads: GUI thread.

#include <functional>
#include <string>

class BEngine;

class MainWindowEngineOps {
public:
    virtual ~MainWindowEngineOps() = default;
    // The engine's status line when it changed since the last take (taking
    // it clears the change); false with `text` untouched otherwise.
    virtual bool takeStatusMessage(std::string& text) = 0;
};

// The operations on a real engine, found afresh on every call (null: every
// operation does nothing and answers as for an idle engine).
class EngineMainWindowOps final : public MainWindowEngineOps {
public:
    explicit EngineMainWindowOps(std::function<BEngine*()> engine) : engine_(std::move(engine)) {}
    bool takeStatusMessage(std::string& text) override;

private:
    BEngine* engine() const { return engine_ ? engine_() : nullptr; }
    std::function<BEngine*()> engine_;
};
