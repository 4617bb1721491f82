// A shared object that loads like the import library but lacks its export.

extern "C" [[gnu::visibility("default")]] int notTheImportLibrary() { return 1; }
