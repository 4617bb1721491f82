#pragma once
// The product service that the content-library registry and the engine's
// texts ask, answered through the process-wide facade. The start-up code
// installs it (setContentProductService, setProductRegistry) after
// communicatorInit; until the facade is ready it knows no product.

#include "engine/settings/content_library.h"
#include "engine/services/engine_texts.h"

#include "varave/gp/version_number.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::PA {

class FacadeProductService final : public ContentProductService, public BProductRegistry {
public:
    // The application whose content is listed, at its version.
    FacadeProductService(std::int32_t appId, qv::commons::VersionNumber appVersion);

    std::vector<InstalledContentProduct> installedContentProducts() override;
    bool installedProduct(uint32_t productNumber, InstalledContentProduct& out) override;
    uint32_t ownProductNumber() override;
    bool ownProductNumber(uint32_t& number) const override;
    // Logged only: the service has no per-library scan to start yet.
    void reportLibraryChange(int32_t id, uint32_t subId) override;

private:
    std::int32_t appId_;
    qv::commons::VersionNumber appVersion_;
};

// The products a ".qvcnt" descriptor describes, as the library registry
// takes them, appended to `out`: 0 when read, 3 while there is no facade, 4
// while it is not connected, else the product engine's answer (2 when the
// path names no file). Products the engine no longer has are left out.
std::uint32_t descriptorContentProducts(const std::string& descriptor, std::vector<InstalledContentProduct>& out);

} // namespace QV::PA
