#pragma once
// Paths into the files of foreign samplers: a program inside a hardware
// sampler's disk image, a volume of a sampler CD, an instrument inside
// another sampler's bank. Such a BPath has no elements; it owns a
// MorvexWrapper that holds the import library's description of the item.
//
// The "#" stored form of the description:
//   "#p%08xv%08xl%08xs%08xt%08xf%08xh%dc%dr%d", then "P%04d" + the "@" form
//   of the source path and "N%04d" + the "@" form of the display name, each
//   only when that text is not empty.
// Only the locator words, the three flags and the two texts are stored; the
// other texts and the translate byte read back empty or 0.

#include "engine/paths/path.h"

#include <cstdint>
#include <memory>
#include <string>

// One item of the import library as the program holds it. Mirrors the
// library's request record field for field; texts are UTF-8 here.
struct MorvexWrapperData {
    uint32_t partition = 0; // p: locator words assigned by the import library
    uint32_t volume = 0;    // v
    uint32_t location = 0;  // l
    uint32_t size = 0;      // s
    uint32_t typeCode = 0;  // t: the library's type number (254: a file-system folder)
    uint32_t sixthWord = 0; // f: passed through
    uint8_t translate = 0;  // 1: conversion session, 0: listing session
    bool container = false;      // h: may hold sub-items
    bool folder = false;         // c: browsed like a folder
    bool subFoldersOnly = false; // r
    std::string sourcePath;      // P: the source file, disk image or device (native or Windows text)
    std::string displayName;     // N: the item's own path text, shown as its name
    std::string extraText;
    std::string destProgramPath;
    std::string destSamplePath;
    std::string listedName;

    bool operator==(const MorvexWrapperData& other) const = default;
};

// True for the type codes whose source path names a file of its own; only
// those source paths take part in relative/absolute rewriting.
bool isFileBackedType(const MorvexWrapperData& data);

// The interface a path implementation answers through.
class MorvexWrapper {
public:
    virtual ~MorvexWrapper() = default;
    virtual std::unique_ptr<MorvexWrapper> clone() const = 0;
    virtual const MorvexWrapperData* descriptor() const = 0;
    virtual void resolveAgainst(const BPath& base) = 0;
    virtual void makeRelativeTo(const BPath& base) = 0;
    virtual void normalise() = 0;
    // Non-null: the implementation rewrites itself (the three above).
    virtual const char* sourceText() const = 0;
    // The UTF-8 text that stands for the path.
    virtual std::string nameText() const = 0;
    virtual bool isFolder() const = 0;
    // The "#" text; without text when it cannot be stored.
    virtual BString storedForm() const = 0;
    virtual bool equals(const MorvexWrapper& other, bool ignoreCase) const = 0;
};

class MorvexWrapperImpl final : public MorvexWrapper {
public:
    MorvexWrapperImpl() = default;
    explicit MorvexWrapperImpl(const MorvexWrapperData& data) : data_(data) {}
    MorvexWrapperImpl(const MorvexWrapperImpl& other) = default;

    std::unique_ptr<MorvexWrapper> clone() const override;
    const MorvexWrapperData* descriptor() const override { return &data_; }
    MorvexWrapperData& data() { return data_; }
    void resolveAgainst(const BPath& base) override;
    void makeRelativeTo(const BPath& base) override;
    void normalise() override;
    const char* sourceText() const override { return data_.sourcePath.c_str(); }
    std::string nameText() const override { return data_.displayName; }
    bool isFolder() const override { return data_.folder; }
    BString storedForm() const override;
    // Texts compare exactly whatever ignoreCase says.
    bool equals(const MorvexWrapper& other, bool ignoreCase) const override;

private:
    template <typename Operation> void rewriteSource(const BPath& base, Operation&& operation);

    MorvexWrapperData data_;
};

// Reads a "#" stored form; null when the text does not begin with "#" or
// holds an unknown tag.
std::unique_ptr<MorvexWrapperImpl> parseStoredWrapper(const char* stored);
inline std::unique_ptr<MorvexWrapperImpl> makeForeignImplementation(const char* stored)
{
    return parseStoredWrapper(stored);
}
