#pragma once
// The program's own ProgramLayers: each step reaches the library, table or
// service it names.

#include "app/app_module.h"

// The product service the program runs with (the default does nothing;
// the program sets facadeProductServices at its start).
ProductServices& productServices();
void setProductServices(ProductServices* services);

// The program's product service: the process-wide service facade, brought
// up with its start-up scan (waited for at most the given time) and closed
// with the sound layers.
ProductServices& facadeProductServices();

// The layers of the program; `makeApplication` creates its application.
ProgramLayers& programLayers();
void setApplicationMaker(std::function<QV::UIA::Application*()> makeApplication);

// Sets the denormal and underflow bits (0x8840) of the calling thread's
// SSE control register.
void setDenormalsToZero() noexcept;
uint32_t readSseControl() noexcept;
