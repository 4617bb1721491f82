/*
 * Builds a copy's path from a folder and the source's last path element, trying the plain name
 * before numbered ones. Nothing is reserved here: a caller naming several copies must have its
 * predicate count earlier results.
 */
#include "engine/patchio/copy_names.h"

#include <string>

namespace {

BPath inFolder(const BPath& folder, const std::string& name)
{
    BPath out = folder;
    out.markAsFolder();
    BPathElement element;
    element.kind = BPathElement::kFile;
    element.text = name;
    out.addElement(element);
    return out;
}

} // namespace

BPath distinctCopyPath(const BPath& folder, const BPath& source, const std::function<bool(const BPath&)>& taken)
{
    const BPath leaf = source.leaf();
    if (leaf.elementCount() == 0)
        return BPath();
    const std::string name = leaf.element(leaf.elementCount() - 1);
    if (name.empty())
        return BPath();
    BPath candidate = inFolder(folder, name);
    // An empty predicate ends here, so the loop below can call it unchecked.
    if (!taken || !taken(candidate))
        return candidate;

    // A leading dot starts a name, not an extension (".wav" has none).
    const std::size_t dot = name.rfind('.');
    // For "a.b.wav" the last dot is at 3, giving "a.b 1.wav"; ".wav" becomes ".wav 1".
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (unsigned n = 1;; ++n) {
        candidate = inFolder(folder, stem + " " + std::to_string(n) + extension);
        if (!taken(candidate))
            return candidate;
    }
}
