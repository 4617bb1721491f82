#pragma once
// The content-library registry's record of an installed product, made from
// a product of the product database through its read-only view: what a
// view accessor does not answer stays unset.

#include "engine/settings/content_library.h"

namespace QV::Pelvar {

class Product;

InstalledContentProduct installedContentProductOf(const Product& product);

} // namespace QV::Pelvar
