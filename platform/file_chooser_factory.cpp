/*
 * Picks the desktop dialog, with the terminal chooser as its fallback, when that is compiled in
 * and found; otherwise the terminal chooser alone.
 */
#include "platform/file_chooser.h"

#ifdef GATESIM_DESKTOP_CHOOSER
#include "platform/desktop/desktop_file_chooser.h"
#endif

std::unique_ptr<FileChooser> MakeFileChooser(ConsoleInput& input) {
    auto terminal = std::make_unique<TerminalFileChooser>(input);
#ifdef GATESIM_DESKTOP_CHOOSER
    if (std::optional<std::string> program = FindDesktopChooser())
        return std::make_unique<DesktopFileChooser>(*program, std::move(terminal));
#endif
    return terminal;
}
