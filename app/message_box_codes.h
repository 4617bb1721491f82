#pragma once
// The codes of the program's message boxes (QV::GP::showMessageBox and
// BMessageBox): icons, button sets and answers.

namespace MessageBoxCode {
inline constexpr int kIconError = 1;
inline constexpr int kIconWarning = 2;
inline constexpr int kIconQuestion = 3;
inline constexpr int kIconInformation = 4;
inline constexpr int kButtonsOk = 0;
inline constexpr int kButtonsOkCancel = 1;
inline constexpr int kButtonsYesNo = 2;
inline constexpr int kButtonsYesNoCancel = 3;
inline constexpr int kAnswerOk = 0;
inline constexpr int kAnswerCancel = 1;
inline constexpr int kAnswerYes = 2;
inline constexpr int kAnswerNo = 3;
} // namespace MessageBoxCode
