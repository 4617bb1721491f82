#include "services/registry/installed_content_product.h"

#include "services/registry/product.h"
#include "services/registry/product_info_view.h"

namespace QV::Pelvar {

InstalledContentProduct installedContentProductOf(const Product& product)
{
    InstalledContentProduct out;
    const ProductInfoView view(product);
    bool valid = false;
    if (view.getValid(valid) != 0)
        return out; // no description: an unusable record
    out.hasIdentifier = !qv::commons::isNil(product.info->upid);
    out.kind = valid ? static_cast<std::uint32_t>(product.info->type) : 0;
    if (std::int32_t id = 0; view.getLibraryId(id) == 0) {
        out.libraryId = id;
        out.productNumber = static_cast<std::uint32_t>(id);
    }
    if (std::string name; view.getName(name) == 0)
        out.name = std::move(name);
    // The product keeps its content folder as the system names it (or as it
    // was read back from the registry); the record carries the Windows text
    // the library registry parses. Handed on as it stood, a folder such as
    // "/lib/Strings/" became one odd element: the library's banner listed it
    // but found no "Instruments" in it.
    if (std::string folder; view.getContentFolder(folder) == 0)
        out.contentFolder = libraryFolderText(BPath::fromFileName(GP::FileName(folder)));
    out.installedVersion = product.getInstalledVersion(kTargetStandalone);
    return out;
}

} // namespace QV::Pelvar
