/*
 * Opens the picture and font sets once the window layer's start has run, and closes them before
 * its exit, whether the manager is borrowed or owned.
 */
#include "ui/toolkit/app.h"

namespace QV::QGL {

App::App(ResourceManager* resources)
    : own_(resources ? nullptr : std::make_unique<ResourceManager>()), resources_(resources ? resources : own_.get())
{
}

App::~App() = default;

bool App::onStart()
{
    const bool started = QV::UIA::Application::onStart();
    resources_->open(kPictureMap, kFontMap);
    return started;
}

void App::onExit(bool startResult)
{
    resources_->close();
    QV::UIA::Application::onExit(startResult);
}

} // namespace QV::QGL
