#pragma once
// AutoMappingDialog ("Zone Auto Mapping"): the user says what each token of
// the template zone's sample file name means for auto-mapping (root key,
// single key, low or high key, lowest or highest velocity, group name or
// nothing). The roles are program-wide preferences ("automapToken0" ..
// "automapToken5", position 0 the last token of the name), as is the
// option to read the root key from the sample's metadata
// ("useMetaRootKey"). Apply hands the choice to the mapping editor, which
// maps the selected zones by their own file names; Close ends the dialog.
//
// One role is used at most once, and a single key excludes the low and
// high keys; "Ignore me" may repeat. Positions at or past the name's token
// count are hidden and their roles reset at the next change.
//
// Threads: GUI thread.

#include "app/resource_form_dialog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ButtonMenuControlWrapper;

// What the mapping editor gives the dialog: the template's tokens and the
// operations behind Apply and Revert.
struct AutoMapTokens {
    static constexpr int32_t kPositions = 6;
    // At most kPositions.
    int32_t count = 0;
    // By position: 0 the name's last token.
    std::array<std::string, kPositions> texts;
    // Maps the selected zones by the roles and the metadata option.
    std::function<void()> apply;
    // Undoes the editor's last step.
    std::function<void()> revert;

    // The name's tokens from left to right; only the last kPositions are
    // kept.
    void setTokens(const std::vector<std::string>& fromLeft);
};

// Role codes of a token position.
enum AutoMapRole : int32_t {
    kIgnoreToken = 0,
    kRootKeyToken = 1,
    kSingleKeyToken = 2,
    kLowKeyToken = 3,
    kHighKeyToken = 4,
    kMinVelocityToken = 5,
    kMaxVelocityToken = 6,
    kGroupNameToken = 7,
};

// Gives position `position` the role, resetting to kIgnoreToken every other
// position that holds it, that conflicts with it (a single key and low or
// high keys) or that is not below `count`.
void changeAutoMapRole(std::array<int32_t, AutoMapTokens::kPositions>& roles, int32_t count, int32_t position,
                       int32_t role);

class AutoMappingDialog : public ResourceFormDialog {
public:
    static constexpr int32_t kFormId = 211;
    enum ControlId : int32_t {
        kTemplateNameId = 4,
        kMetaRootKeyId = 27,
        kRevertId = 7030,
        kCloseId = 7031,
        kApplyId = 7032,
    };
    // The token label and role menu of each position.
    static constexpr std::array<int32_t, AutoMapTokens::kPositions> kTokenLabelIds{11, 15, 14, 13, 12, 10};
    static constexpr std::array<int32_t, AutoMapTokens::kPositions> kRoleMenuIds{17, 21, 20, 19, 18, 16};

    // `tokens` stays the caller's and must outlive the dialog.
    AutoMappingDialog(QV::QGL::ResourceManager* resources, AutoMapTokens& tokens);

    ButtonMenuControlWrapper* roleMenu(int32_t position) const;
    int32_t applyCount() const noexcept { return applies_; }
    // Shows the template's name and each visible position's token and role.
    void refreshTokens();

    // The menu text of a role code, following the metadata option.
    static const char* roleText(int32_t role, bool metaRootKey);

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The labels have their font now: the tokens are shown again, each
    // shortened to its label's width.
    void opened() override { refreshTokens(); }

private:
    void fillMenus();

    AutoMapTokens& tokens_;
    int32_t applies_ = 0;
};

// Runs the dialog over `owner`.
void runAutoMapping(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, AutoMapTokens& tokens);
