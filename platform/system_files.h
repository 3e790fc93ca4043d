// The system's files as the loader opens them.
#pragma once

#include <optional>
#include <string>

#include "load/description_files.h"
#include "platform/text_files.h"

// Relative names resolve against a base folder, or else against the current directory, asked
// once, when the first relative name is met.
class SystemFiles : public DescriptionFiles {
public:
    SystemFiles() = default;
    // folder must be absolute, as FullPathOf joins it unchanged.
    explicit SystemFiles(std::string folder) : folder_(std::move(folder)) {}
    std::string FullPathOf(const std::string& name) override;
    DescriptionFile Open(const std::string& fullPath) override;

private:
    std::optional<std::string> folder_;
};

// The bytes of an open file, read by position: what the loader reads a file of the system through.
std::unique_ptr<FileBytes> BytesOf(FileHandle file);

// The folder a file named fileName lies in, as SystemFiles takes it: absolute, links resolved as
// the current directory would show it had the program changed there. Returns 0, or the errno value
// of the failure that changing there would meet.
int FolderOfFile(const std::string& fileName, std::string& folder);
