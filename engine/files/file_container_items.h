#pragma once
// The locator that lets BFile open items stored in platform file containers
// (paths of kind BPath::kInFileContainer).
//
// The content is named the way BPath::toFileName names it: the inner path's
// file name as the container sub-path ("<name", or as written when it already
// starts with "<"). The item is read in place: BFile opens the container file
// and seeks to the content's first byte, so only a content whose bytes all
// lie in the container's first part file can be opened this way. Contents of
// 0 bytes are not found.

// Installs the locator with setFileContainerItemLocator. Once at start-up,
// before other threads open files (installMonolithServices does it).
void installFileContainerItemLocator();
