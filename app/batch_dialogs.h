#pragma once
// The settings dialogs before the batch tools, both kept in the
// preferences and both counted as open modal dialogs while they run:
//
// - BatchCollectDialog ("Collect samples / Batch compress"): the source and
//   destination folders of a collect, whether the destination mirrors the
//   source's folders and whether the samples are compressed. The two pairs
//   of check boxes work as radio pairs. A destination chosen inside the
//   source is refused at once.
// - BatchImportDialog ("Batch Import"): where imported instruments and
//   their samples are written.
//
// Convert gives 0, Cancel 1; closing the window leaves 1. The opener reads
// the result and runs its tool with the settings.
//
// Threads: GUI thread.

#include "app/resource_form_dialog.h"

#include "engine/paths/path.h"

#include <string>

class ZantrelFormManager;

// What a folder display shows: the path, or "< not set >".
std::string batchFolderText(const BPath& folder);
// Whether `destination` lies inside `source` (begins with all its elements).
bool isInsideFolder(const BPath& destination, const BPath& source);

class BatchFoldersDialog : public ResourceFormDialog {
public:
    enum ControlId : int32_t {
        kFirstFolderId = 3,
        kSecondFolderId = 4,
        kConvertId = 30,
        kCancelId = 34,
        kChooseFirstId = 43,
        kChooseSecondId = 48,
        kExplanationId = 44,
    };
    static constexpr int32_t kConvert = 0;
    static constexpr int32_t kCancel = 1;

    // The text a folder display shows.
    std::string folderText(int32_t id) const;

protected:
    BatchFoldersDialog(QV::QGL::ResourceManager* resources, int32_t formId, BPath& first, BPath& second);
    // Shows the settings in the controls.
    virtual void showSettings();
    // After the second folder was chosen: false refuses it (it is cleared).
    virtual bool acceptSecond() { return true; }
    // The explanation's lines are broken to the field's width.
    void opened() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void chooseFolder(BPath& folder, bool second);

    BPath& first_;
    BPath& second_;
};

class BatchCollectDialog : public BatchFoldersDialog {
public:
    enum CheckBoxId : int32_t { kMirrorId = 38, kCollectId = 40, kCompressId = 31, kUncompressedId = 28 };
    static constexpr int32_t kFormId = 178;

    explicit BatchCollectDialog(QV::QGL::ResourceManager* resources);
    bool ticked(int32_t id) const;

protected:
    void showSettings() override;
    bool acceptSecond() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
};

class BatchImportDialog : public BatchFoldersDialog {
public:
    static constexpr int32_t kFormId = 83;
    explicit BatchImportDialog(QV::QGL::ResourceManager* resources);
};

// The collect as the main file menu runs it: the dialog, then on Convert
// the folder checks (each refusal an information box) and the engine's
// batch collect with the dialog's settings. The collect's result code, or
// -1 when nothing ran.
int32_t openBatchCollect(ZantrelFormManager& manager);
