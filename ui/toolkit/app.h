#pragma once
// The toolkit's application: the window layer's application with the
// resource manager (pictures and fonts) the program's windows draw with.
//
// Threads: GUI thread.

#include "ui/toolkit/resource_manager.h"

#include "ui/window/application.h"

#include <memory>

namespace QV::QGL {

class App : public QV::UIA::Application {
public:
    // The resource sets a started application opens.
    static constexpr int32_t kPictureMap = 1;
    static constexpr int32_t kFontMap = 1;

    // Uses `resources` (not owned), or makes its own when null.
    explicit App(ResourceManager* resources = nullptr);
    ~App() override;

    // The window layer's start, then the resource manager opened with
    // picture map 1 and font map 1. A missing map leaves the manager closed
    // (the windows then draw without pictures and text); the start still
    // answers what the window layer's did.
    bool onStart() override;
    // Closes the resource manager, then the window layer's exit.
    void onExit(bool startResult) override;

    ResourceManager& resourceManager() const noexcept { return *resources_; }

private:
    std::unique_ptr<ResourceManager> own_;
    ResourceManager* resources_;
};

} // namespace QV::QGL
