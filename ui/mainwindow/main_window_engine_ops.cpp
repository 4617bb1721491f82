#include "ui/mainwindow/main_window_engine_ops.h"

#include "engine/model/engine.h"

#include <array>

bool EngineMainWindowOps::takeStatusMessage(std::string& text)
{
    BEngine* e = engine();
    if (!e)
        return false;
    std::array<char, 1024> buffer{};
    if (!e->takeStatusMessage(buffer.data(), buffer.size()))
        return false;
    text = buffer.data();
    return true;
}
