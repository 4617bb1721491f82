/*
 * Puts free functions in front of one StaticCommunicator shared by the whole process.
 * communicatorInit gives the engine its parts, then creates, connects and version-checks the
 * facade before marking it ready; communicatorExit takes it out of use. The calls between them
 * fetch the facade under the mutex, use it with the mutex released, and return 3 when there is
 * none to use. Looking up products by descriptor asks for less: a created facade will do.
 */
#include "services/engine/communicator.h"

#include "services/engine/engine.h"
#include "services/operations/service_engine_parts.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QV::PA {

namespace {

// The engine version the host requires, packed.
constexpr std::int32_t kRequiredEngineVersion = 1100016;

// The facade is null before the first init and again after an exit. It can also exist while ready
// is false, after a connect or version check that failed. The mutex guards these members, not the
// calls made through the facade.
struct ProcessFacade {
    std::mutex mutex;
    std::unique_ptr<StaticCommunicator> facade;
    // Facades of earlier runs: the handles they gave out point at them.
    std::vector<std::unique_ptr<StaticCommunicator>> retired;
    bool ready = false;
};

ProcessFacade& processFacade()
{
    // The engine is made first so that it outlives the facade, whose
    // destruction at exit shuts it down.
    Pelvar::Engine::instance();
    static ProcessFacade state;
    return state;
}

// The ready facade, or null.
StaticCommunicator* readyFacade()
{
    ProcessFacade& state = processFacade();
    std::lock_guard lock(state.mutex);
    // The caller uses this pointer after the lock is gone. It still points at a live object after
    // an exit, because communicatorExit moves the facade to retired and does not delete it.
    return state.ready ? state.facade.get() : nullptr;
}

} // namespace

// May be called again after a failure: the facade is kept, create runs once more, and connect is
// skipped if the connection stands. The mutex is held throughout and is not recursive, so nothing
// called from here may come back to readyFacade on the same thread.
std::uint32_t communicatorInit()
{
    ProcessFacade& state = processFacade();
    std::lock_guard lock(state.mutex);
    if (state.ready)
        return 0;
    // The program's engine runs on the subsystems' own parts unless its
    // parts were chosen before (tests).
    Pelvar::Engine& engine = Pelvar::Engine::instance();
    if (!engine.partsChosen())
        engine.setParts(std::make_shared<Pelvar::ServiceEngineParts>(engine));
    if (!state.facade)
        state.facade = std::make_unique<StaticCommunicator>();
    state.facade->create();
    if (!state.facade->connected())
        if (const std::uint32_t result = state.facade->connect(); result != 0)
            return result;
    if (const std::uint32_t result =
            state.facade->checkEngineVersion(qv::commons::VersionNumber(kRequiredEngineVersion));
        result != 0)
        return result;
    state.ready = true;
    return 0;
}

std::uint32_t communicatorExit()
{
    ProcessFacade& state = processFacade();
    std::lock_guard lock(state.mutex);
    if (!state.ready)
        return 0;
    state.facade->destroy();
    // The move leaves facade null, so the next init makes a new one.
    state.retired.push_back(std::move(state.facade));
    state.ready = false;
    return 0;
}

bool communicatorReady() { return readyFacade() != nullptr; }

std::uint32_t communicatorGetInstalledProduct(SNPID number, ProductHandle& out, bool installed)
{
    StaticCommunicator* facade = readyFacade();
    return facade ? facade->getInstalledProduct(number, out, installed) : 3;
}

std::uint32_t communicatorGetInstalledProducts(std::int32_t appId, const qv::commons::VersionNumber& appVersion,
                                               std::vector<ProductHandle>& out)
{
    StaticCommunicator* facade = readyFacade();
    return facade ? facade->getRelevantProducts(appId, appVersion, out, false) : 3;
}

std::uint32_t communicatorDescriptorProducts(const std::string& descriptor, std::vector<ProductHandle>& out)
{
    ProcessFacade& state = processFacade();
    StaticCommunicator* facade = nullptr;
    {
        std::lock_guard lock(state.mutex);
        if (!state.facade || !state.facade->created())
            return 3;
        facade = state.facade.get();
    }
    return facade->addProducts(descriptor, out);
}

std::uint32_t communicatorAddListener(ClientBase* listener)
{
    StaticCommunicator* facade = readyFacade();
    return facade ? facade->addListener(listener) : 3;
}

std::uint32_t communicatorRemoveListener(ClientBase* listener)
{
    StaticCommunicator* facade = readyFacade();
    return facade ? facade->removeListener(listener) : 3;
}

std::uint32_t communicatorRunCompleteScan(ClientBase* client, bool wait)
{
    StaticCommunicator* facade = readyFacade();
    return facade ? facade->startCompleteScanForClient(client, wait) : 3;
}

std::uint32_t communicatorRunProductScan(ClientBase* client, const SNPID* product, std::int32_t afterScan, bool wait)
{
    StaticCommunicator* facade = readyFacade();
    if (!facade)
        return 3;
    return product ? facade->startProductScanForClient(client, *product, afterScan, wait) : 12;
}

// Polls until the engine has no operation of type 3 or the bound is over. With a bound of 25 ms
// the looks fall at about 0, 10, 20 and 30 ms, and the last returns 11 if the operation is still
// there. That result ends only the waiting; the scan is not stopped here. A bound of zero still
// starts the scan and looks once.
std::uint32_t communicatorRunStartupScan(std::chrono::milliseconds bound)
{
    StaticCommunicator* facade = readyFacade();
    if (!facade)
        return 3;
    if (const std::uint32_t started = facade->startCompleteScanForClient(nullptr, false); started != 0)
        return started;
    Pelvar::Engine& engine = Pelvar::Engine::instance();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (engine.findOperationByType(3)) {
        if (std::chrono::steady_clock::now() >= until)
            return 11;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

std::uint32_t communicatorDeliverOperationUpdates()
{
    StaticCommunicator* facade = readyFacade();
    if (!facade)
        return 3;
    facade->deliverOperationUpdates();
    return 0;
}

SNPID ownProductNumber() { return SNPID::fromText(kOwnProductText); }

} // namespace QV::PA
