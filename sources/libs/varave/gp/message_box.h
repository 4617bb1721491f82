#pragma once
// Modal message boxes with a fixed vocabulary of button sets, default
// buttons, icons and results.
//
// showMessageBox shows the box on the calling thread and blocks it until the
// box is closed; code off the GUI thread goes through the engine's relay,
// which calls it on the GUI thread. The box itself is drawn by the process's
// message-box presenter; a replacement function, when set, takes over the
// whole call instead.

#include <functional>
#include <string_view>

namespace QV::GP {

// Button sets. Any other value shows OK alone.
namespace MessageBoxButtons {
inline constexpr int ok = 0;
inline constexpr int okCancel = 1;
inline constexpr int yesNo = 2;
inline constexpr int yesNoCancel = 3;
inline constexpr int retryCancel = 4;
inline constexpr int abortRetryIgnore = 5;
} // namespace MessageBoxButtons

// Results. The same codes name the default button; noDefault is an argument
// only. A box answered any other way, or one that could not be shown, gives ok.
namespace MessageBoxResult {
inline constexpr int ok = 0;
inline constexpr int cancel = 1;
inline constexpr int yes = 2;
inline constexpr int no = 3;
inline constexpr int abort = 4;
inline constexpr int retry = 5;
inline constexpr int ignore = 6;
inline constexpr int noDefault = 7;
} // namespace MessageBoxResult

// Icons. Any other value shows none.
namespace MessageBoxIcon {
inline constexpr int none = 0;
inline constexpr int error = 1;
inline constexpr int warning = 2;
inline constexpr int question = 3;
inline constexpr int information = 4;
} // namespace MessageBoxIcon

// Shows a modal box. text is UTF-8 and need not be terminated; title is a
// terminated UTF-8 text, or null for the default title (the application
// name). Returns a MessageBoxResult code.
int showMessageBox(std::string_view text, int buttons, int defaultButton, int icon, const char* title);

// A function that shows boxes in place of the presenter: it is called with the
// five arguments of showMessageBox and its result is returned as they stand.
using MessageBoxReplacement = std::function<int(std::string_view text, int buttons, int defaultButton,
                                                int icon, const char* title)>;
// Installs the replacement; an empty function removes it.
void setMessageBoxReplacement(MessageBoxReplacement replacement);

// Where the default title comes from. Library start-up installs a function
// that returns the application name; null, or a function returning null,
// gives the maker's name "Quorvane".
using ApplicationNameSource = const char* (*)();
void setApplicationNameSource(ApplicationNameSource source) noexcept;
// The title a box gets when its caller gives none.
const char* defaultMessageBoxTitle() noexcept;

} // namespace QV::GP
