#pragma once
// A reference to a file outside the container: a file URL, or a path inside
// the folder an installed product declares (so that a container can point
// into a sound library wherever that library is installed).

#include "varave/pa/snpid.h"

#include <cstdint>
#include <string>

namespace QV::GP {
class FileName;
class Stream;
}

namespace QV::SOUND {

class ReadContext;

// What resolving a product-relative reference asks of the product service.
// Installed at start-up (setProductLookup); called on the resolving thread.
class ProductLookup {
public:
    virtual ~ProductLookup() = default;
    // 0 and the product's id when a product of that number is installed;
    // another code when it is not or the service cannot answer.
    virtual int32_t installedProduct(PA::SNPID number, std::string& productId) = 0;
    // 0 and the value when the product has a product-specific value of that
    // name; another code when it has none or the service cannot answer.
    virtual int32_t productSpecificValue(
        const std::string& productId, const std::string& name, std::string& value)
        = 0;
};

// Null (the default) makes every product-relative reference unresolvable.
void setProductLookup(ProductLookup* lookup);
ProductLookup* productLookup();

class FileReference {
public:
    enum Kind : uint32_t {
        kNone = 0,
        kFileUrl = 1, // path is a file URL
        kProductRelative = 2, // path names a product value holding a folder
    };
    // The leading part of a product-relative sub-path that resolution drops.
    static constexpr std::size_t kSubPathPrefix = 7;

    // "kind,code,path,subPath": "0,000,," for a new reference.
    std::string text() const;
    // Fills out with the file or folder the reference names; false for kind
    // 0, an empty path, a text that is no file URL, a product that is not
    // installed or lacks the value, or a sub-path shorter than its prefix.
    // out is then not to be used.
    bool resolve(GP::FileName& out) const;
    // u32 1, u32 kind, text path, text sub-path, text product code. False
    // when the stream is not open for writing, refuses bytes, or the product
    // number's code would read back as another number.
    bool write(GP::Stream& stream) const;
    // The same; false when the stream is not open for reading, the version is
    // not 1 or the texts do not fit the record. The reference is changed only
    // on success.
    bool read(GP::Stream& stream, const ReadContext& context);

    uint32_t kind = kNone;
    PA::SNPID productNumber;
    std::string path;
    std::string subPath;
};

} // namespace QV::SOUND
