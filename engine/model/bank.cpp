#include "engine/model/bank.h"

#include <new>

BProgramContainer::BProgramContainer()
{
    if (!noVoicesEvent.create())
        throw std::bad_alloc();
    noVoicesEvent.set();
}

BBank::BBank(BEngine& engine)
    : engine_(engine)
{
    for (auto& s : slots_)
        s = std::make_unique<BProgramContainer>();
}
