/*
 * Turns a stored reference into a file name and moves references to and from a stream. A file URL
 * resolves directly; a product-relative one first asks the installed lookup for the product, then
 * for the folder, and joins the rest of the sub-path to that folder's URL.
 */
#include "sound/qvsound/file_reference.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/stream_format.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_url.h"
#include "varave/gp/stream.h"

#include <atomic>

namespace QV::SOUND {

namespace {

// Held without ownership: the lookup has to stay alive while any thread may be resolving.
std::atomic<ProductLookup*> gProductLookup { nullptr };

bool resolveUrl(const std::string& text, GP::FileName& out)
{
    GP::FileUrl url;
    if (!url.setText(text, false))
        return false;
    out = url.fileName();
    return out.kind() != GP::FileName::kNone;
}

} // namespace

void setProductLookup(ProductLookup* lookup)
{
    gProductLookup.store(lookup);
}

ProductLookup* productLookup()
{
    return gProductLookup.load();
}

std::string FileReference::text() const
{
    return std::to_string(kind) + "," + productNumber.toText() + "," + path + "," + subPath;
}

bool FileReference::resolve(GP::FileName& out) const
{
    if (kind == kNone || path.empty())
        return false;
    if (kind == kFileUrl)
        return resolveUrl(path, out);
    if (kind != kProductRelative || productNumber.isNone() || subPath.size() < kSubPathPrefix)
        return false;
    // Loaded once, so the null test and both calls use the same object even if another is
    // installed meanwhile.
    ProductLookup* lookup = productLookup();
    std::string product;
    std::string folder;
    if (!lookup || lookup->installedProduct(productNumber, product) != 0
        || lookup->productSpecificValue(product, path, folder) != 0)
        return false;
    GP::FileName folderName;
    folderName.setFolder(folder, true);
    const std::string folderUrl = GP::fileUrlFromPath(folderName);
    if (folderUrl.empty())
        return false;
    // The length test above keeps substr in range. A 12-character sub-path adds its last 5
    // characters to the folder URL; one of exactly 7 adds nothing.
    return resolveUrl(folderUrl + subPath.substr(kSubPathPrefix), out);
}

bool FileReference::write(GP::Stream& stream) const
{
    // Tested before the first byte, so a refused number leaves nothing in the stream.
    if (!productNumber.roundTrips())
        return false;
    return writeU32(stream, 1) && writeU32(stream, kind) && writeText(stream, path)
        && writeText(stream, subPath) && PA::writeProductNumber(stream, productNumber);
}

bool FileReference::read(GP::Stream& stream, const ReadContext& context)
{
    const GP::IStorage* storage = stream.storage();
    if (!storage || !(storage->mode() & GP::kModeRead))
        return false;
    uint32_t version = 0;
    // Fields gather in a local object that replaces this one only after all of them were read.
    FileReference read;
    std::string code;
    if (!readU32(stream, context, version) || version != 1 || !readU32(stream, context, read.kind)
        || !readText(stream, context, read.path) || !readText(stream, context, read.subPath)
        || !readText(stream, context, code))
        return false;
    read.productNumber = PA::SNPID::fromText(code);
    *this = std::move(read);
    return true;
}

} // namespace QV::SOUND
