// The desktop's open-file dialog, shown by the separate program gatesim-choose so that no GTK code
// runs in gatesim and nothing it writes reaches gatesim's output or error stream.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/file_chooser.h"

class DesktopFileChooser : public FileChooser {
public:
    // fallback chooses whenever the dialog program cannot show a dialog or fails.
    DesktopFileChooser(std::string program, std::unique_ptr<FileChooser> fallback)
        : program_(std::move(program)), fallback_(std::move(fallback)) {}
    std::optional<std::string> Choose() override;

private:
    std::string program_;
    std::unique_ptr<FileChooser> fallback_;
};

// The path of gatesim-choose, beside the running program or in the installation's folder of
// helpers (../libexec/gatesim from /usr/bin), when the environment names a display and that
// program is there; otherwise nothing.
std::optional<std::string> FindDesktopChooser();
