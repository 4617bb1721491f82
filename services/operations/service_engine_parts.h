#pragma once
// The parts the program's service engine runs on: the update database, the
// resource manager over the engine database, the connection service, the
// download manager, the task scheduler, the operation manager and the
// product scans over the engine's own databases.

#include "services/engine/engine_parts.h"
#include "services/net/network_worker.h"
#include "services/operations/engine_operation_parts.h"

namespace QV::Pelvar {

class DownloadManager2;
class Engine;

// The download manager as the engine starts and stops it; it takes the
// engine's download folder when it starts.
class DownloadManagerWorker : public EngineWorker {
public:
    explicit DownloadManagerWorker(DownloadManager2& manager);
    DownloadManager2& manager() { return manager_; }
    bool start(unsigned maxThreads) override;
    void stop() override;

private:
    DownloadManager2& manager_;
};

class ServiceEngineParts : public EngineParts {
public:
    // The engine whose databases the scans work on; not owned.
    explicit ServiceEngineParts(Engine& engine);
    ~ServiceEngineParts() override;

    std::shared_ptr<UpdateStore> makeUpdateStore() override;
    std::shared_ptr<ResourceStore> makeResourceStore(const std::shared_ptr<EngineDB>& engineDb) override;
    EngineWorker& connectionService() override { return connections_; }
    EngineWorker& downloadManager() override { return downloads_; }
    EngineWorker& taskScheduler() override { return tasks_; }
    OperationService& operationManager() override { return operations_; }
    std::shared_ptr<Operation> makeProductScan(std::uint32_t kind, const PA::SNPID& product, std::int32_t afterScan,
                                               const std::string& path) override;
    void downloadFolderChanged(const std::string& folder) override;

private:
    Engine& engine_;
    NetworkEngineWorker connections_;
    DownloadManagerWorker downloads_;
    SchedulerWorker tasks_;
    ManagerOperationService operations_;
};

} // namespace QV::Pelvar
