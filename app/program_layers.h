#pragma once
// The program's own ProgramLayers: each step reaches the library, table or
// service it names.

#include "app/app_module.h"

// The product service the program runs with (the default does nothing
// until that service is part of the program).
ProductServices& productServices();
void setProductServices(ProductServices* services);

// The layers of the program; `makeApplication` creates its application.
ProgramLayers& programLayers();
void setApplicationMaker(std::function<QV::UIA::Application*()> makeApplication);

// Sets the denormal and underflow bits (0x8840) of the calling thread's
// SSE control register.
void setDenormalsToZero() noexcept;
uint32_t readSseControl() noexcept;
