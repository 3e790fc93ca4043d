#include "platform/file_chooser.h"

std::unique_ptr<FileChooser> MakeFileChooser(ConsoleInput& input) {
    return std::make_unique<TerminalFileChooser>(input);
}
