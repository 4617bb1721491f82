/*
 * Shows a modal form where the user assigns roles to file-name tokens, and keeps those assignments
 * free of contradictions. The roles and the metadata option live in gPreferences and are written
 * as soon as a control changes; closing the dialog takes nothing back. A menu choice travels from
 * onControlEvent through changeAutoMapRole into the preferences, and refreshTokens then shows the
 * positions again from there. Apply and Revert run the callbacks in the caller's AutoMapTokens,
 * which the dialog holds by reference.
 */
#include "ui/mainwindow/auto_mapping_dialog.h"

#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_item.h"

#include <algorithm>

namespace {

// Covers the codes 0 to 7 of AutoMapRole. Menu rows are added in code order, so a row index is
// also a role code; a new role needs this count and roleText extended together.
constexpr int32_t kRoleCount = 8;
// The style word the dialog's window is made with.
constexpr uint32_t kAutoMappingStyle = 100;

// A token as its label shows it: one wider than the label is cut with
// "..." a little inside its edge, so that it does not run into the token
// beside it and read as one with it.
std::string shownToken(const std::string& token, const QV::QGL::LabelControl& label)
{
    constexpr int32_t kClearance = 4;
    QV::QGL::DETAIL::TextItem shortened;
    shortened.elision = QV::QGL::DETAIL::TextItem::kElideEnd;
    shortened.alternate = "...";
    return shortened.elided(token, label.font(), label.rect().width() - kClearance);
}

// The rule works in both directions, while low and high key tolerate each other. Two positions
// with the same role are not a conflict here; changeAutoMapRole tests that separately.
bool conflicts(int32_t chosen, int32_t other)
{
    if (chosen == kSingleKeyToken)
        return other == kLowKeyToken || other == kHighKeyToken;
    if (chosen == kLowKeyToken || chosen == kHighKeyToken)
        return other == kSingleKeyToken;
    return false;
}

} // namespace

void AutoMapTokens::setTokens(const std::vector<std::string>& fromLeft)
{
    count = int32_t(std::min<std::size_t>(fromLeft.size(), kPositions));
    // Reverses the order: from a, b, c position 0 takes c, position 2 takes a, and positions 3 to
    // 5 are emptied so that no text of an earlier name remains. With eight tokens count is 6 and
    // the two leftmost are dropped. The test against count also keeps the unsigned index from
    // wrapping below zero.
    for (int32_t position = 0; position < kPositions; ++position)
        texts[position] = position < count ? fromLeft[fromLeft.size() - 1 - std::size_t(position)] : std::string();
}

void changeAutoMapRole(std::array<int32_t, AutoMapTokens::kPositions>& roles, int32_t count, int32_t position,
                       int32_t role)
{
    if (position < 0 || position >= AutoMapTokens::kPositions)
        return;
    // With count 4 and roles {1, 3, 4, 0, 7, 0}, giving position 0 role 2 clears positions 1 and 2
    // as conflicts and position 4 as past the count, leaving {2, 0, 0, 0, 0, 0}.
    for (int32_t i = 0; i < AutoMapTokens::kPositions; ++i) {
        if (i == position)
            continue;
        if (roles[i] == role || conflicts(role, roles[i]) || i >= count)
            roles[i] = kIgnoreToken;
    }
    roles[position] = role;
}

const char* AutoMappingDialog::roleText(int32_t role, bool metaRootKey)
{
    switch (role) {
    case kIgnoreToken: return "Ignore me";
    case kRootKeyToken: return metaRootKey ? "Using Sample Root" : "Make Root Key";
    case kSingleKeyToken: return "Set to Single Key";
    case kLowKeyToken: return "Make Low Key";
    case kHighKeyToken: return "Make High key";
    case kMinVelocityToken: return "Make Min Velocity";
    case kMaxVelocityToken: return "Make Max Velocity";
    case kGroupNameToken: return "Make Group Name";
    default: return "";
    }
}

AutoMappingDialog::AutoMappingDialog(QV::QGL::ResourceManager* resources, AutoMapTokens& tokens)
    : ResourceFormDialog(resources, kFormId, 0), tokens_(tokens)
{
    tokens_.count = std::clamp(tokens_.count, 0, AutoMapTokens::kPositions);
    fillMenus();
    for (int32_t id : kRoleMenuIds)
        listenTo(id);
    for (int32_t id : {int32_t(kCloseId), int32_t(kApplyId), int32_t(kRevertId), int32_t(kMetaRootKeyId)})
        listenTo(id);
    if (QV::QGL::Control* revert = form().findControl(kRevertId))
        revert->setVisible(false);
    // Return maps the zones as Apply does; the dialog stays open for
    // another choice, and Escape closes it.
    setDefaultButton(kApplyId);
    if (auto* box = control<QV::QGL::SwitchControl>(kMetaRootKeyId, "Switch"))
        box->setValue(gPreferences.useMetaRootKey ? 1 : 0);
    refreshTokens();
}

ButtonMenuControlWrapper* AutoMappingDialog::roleMenu(int32_t position) const
{
    if (position < 0 || position >= AutoMapTokens::kPositions)
        return nullptr;
    return control<ButtonMenuControlWrapper>(kRoleMenuIds[position], ButtonMenuControlWrapper::className());
}

void AutoMappingDialog::fillMenus()
{
    for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position) {
        ButtonMenuControlWrapper* menu = roleMenu(position);
        if (!menu)
            continue;
        // Read before the items go, because emptying the model may lose the selection. The clamp
        // below turns a negative index into 0, the row of kIgnoreToken.
        const int32_t selected = menu->selectedIndex();
        menu->model().removeAllItems();
        for (int32_t role = 0; role < kRoleCount; ++role)
            menu->model().addItem(roleText(role, gPreferences.useMetaRootKey), nullptr, role);
        menu->setShowSelection(true);
        menu->setSelectedIndex(std::clamp(selected, 0, kRoleCount - 1));
    }
}

void AutoMappingDialog::refreshTokens()
{
    if (!gPreferences.autoMappingFN.isEmpty() && gPreferences.autoMappingFN.isFile())
        if (auto* name = control<QV::QGL::LabelControl>(kTemplateNameId, "Label"))
            name->setTextString(gPreferences.autoMappingFN.leaf().toText(false, BPath::kNativeStyle));
    for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position) {
        // A reference, so a stored value outside 0 to 7 is repaired in the preferences themselves,
        // even for a hidden position: 9 becomes 0. It also guarantees a valid row for
        // setSelectedIndex below.
        int32_t& role = gPreferences.automapToken[position];
        if (role < 0 || role >= kRoleCount)
            role = kIgnoreToken;
        const bool used = position < tokens_.count;
        QV::QGL::Control* label = form().findControl(kTokenLabelIds[position]);
        ButtonMenuControlWrapper* menu = roleMenu(position);
        for (QV::QGL::Control* one : {label, static_cast<QV::QGL::Control*>(menu)})
            if (one) {
                one->setVisible(used);
                one->setEnabled(used);
            }
        if (!used)
            continue;
        if (menu)
            menu->setSelectedIndex(role);
        if (auto* text = dynamic_cast<QV::QGL::LabelControl*>(label))
            text->setTextString(shownToken(tokens_.texts[position], *text));
    }
}

bool AutoMappingDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position) {
        if (controlId != kRoleMenuIds[position])
            continue;
        if (ButtonMenuControlWrapper* menu = roleMenu(position))
            changeAutoMapRole(gPreferences.automapToken, tokens_.count, position, menu->selectedIndex());
        refreshTokens();
        return true;
    }
    switch (controlId) {
    case kMetaRootKeyId:
        if (auto* box = control<QV::QGL::SwitchControl>(kMetaRootKeyId, "Switch"))
            gPreferences.useMetaRootKey = box->value() != 0;
        // Only the root key row's text depends on the option, so it is replaced in place; the
        // menus need no rebuilding and the row order stays equal to the role codes.
        for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position)
            if (ButtonMenuControlWrapper* menu = roleMenu(position)) {
                menu->model().setItemText(kRootKeyToken, roleText(kRootKeyToken, gPreferences.useMetaRootKey),
                                          nullptr);
                menu->applyMenuSelection();
            }
        refreshTokens();
        return true;
    case kApplyId:
        if (tokens_.apply)
            tokens_.apply();
        ++applies_;
        return true;
    case kRevertId:
        // Zeroing the count lets one revert answer any run of applies: after three applies the
        // first Revert calls the callback, and further ones do nothing until Apply is used again.
        if (applies_ >= 1) {
            applies_ = 0;
            if (tokens_.revert)
                tokens_.revert();
        }
        return true;
    case kCloseId:
        finish(0);
        return true;
    default:
        return false;
    }
}

void runAutoMapping(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, AutoMapTokens& tokens)
{
    AutoMappingDialog dialog(resources, tokens);
    dialog.runModal(owner, "Zone Auto Mapping", true, kAutoMappingStyle);
}
