/*
 * Builds the messages about command line arguments that were not opened, and shows them. The text
 * functions only return strings; reportCommandLineProblem does the output, so a caller builds a
 * text first and then passes it on.
 */
#include "app/command_line_report.h"

#include "app/app_module.h"
#include "app/form_manager.h"

#include "ui/window/window_platform.h"
#include "varave/gp/message_box.h"

#include <cctype>
#include <cstdio>

std::string missingFileText(const std::string& path)
{
    return "\"" + path + "\" does not exist.";
}

std::string unopenedKindText(const std::string& path)
{
    std::string kinds;
    const auto& extensions = ZantrelFormManager::loadFileExtensions();
    for (size_t i = 0; i < extensions.size(); ++i) {
        // The last separator is " and ", the earlier ones commas: three extensions A, B and C read
        // ".a, .b and .c".
        if (i > 0)
            kinds += i + 1 == extensions.size() ? " and " : ", ";
        kinds += '.';
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold.
        for (const char c : extensions[i])
            kinds += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return "\"" + path + "\" is a kind of file " + kProductName + " does not open from the command line; it opens " +
           kinds + " files.";
}

std::string unknownOptionText(const std::string& argument)
{
    return "\"" + argument + "\" is neither an option of " + kProductName + " nor a file that exists.";
}

std::string onlyLastFileText(const std::string& opened, const std::vector<std::string>& others)
{
    // The verb follows the count: one file gives "this one was not opened:", two give "2 were not
    // opened:".
    const std::string count = others.size() == 1 ? "this one was" : std::to_string(others.size()) + " were";
    std::string text = std::string(kProductName) + " opens one file from the command line, the last one named (\"" +
                       opened + "\"); " + count + " not opened:";
    for (const std::string& file : others)
        text += "\n\"" + file + "\"";
    return text;
}

void reportCommandLineProblem(const std::string& text)
{
    // The text is an argument, not the format, so a percent sign in a path prints as it is. The
    // flush puts it out before the message box appears.
    std::fprintf(stderr, "zantrel: %s\n", text.c_str());
    std::fflush(stderr);
    if (QV::UIA::windowsShowOnDisplay())
        QV::GP::showMessageBox(text, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::noDefault,
                               QV::GP::MessageBoxIcon::error, kProductName);
}
