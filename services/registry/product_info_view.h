#pragma once
// What the content-library registry reads of an installed product: whether
// it is usable, its library id (its first product number), its display name
// and its content folder. Each accessor answers 0 on success, 12 for a
// product without a description and 20 when the product has no such value;
// the out value is written only on success.

#include "services/registry/product.h"

#include <cstdint>
#include <string>

namespace QV::Pelvar {

class ProductInfoView {
public:
    explicit ProductInfoView(const Product& product) : product_(product) {}

    // Usable: a description with a UPID and a product type.
    std::uint32_t getValid(bool& valid) const;
    std::uint32_t getLibraryId(std::int32_t& id) const;
    std::uint32_t getName(std::string& name) const;
    std::uint32_t getContentFolder(std::string& folder) const;

private:
    const Product& product_;
};

} // namespace QV::Pelvar
