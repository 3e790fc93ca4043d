#include "load/description_files.h"

#include <cerrno>
#include <iterator>

#include "load/errors.h"

DescriptionFile FilesInMemory::Open(const std::string& fullPath) {
    auto file = files_.find(fullPath);
    if (file == files_.end()) throw EFOpenError(fullPath, ENOENT);
    DescriptionFile opened;
    // Apart from every file of the system: no device numbers so high.
    opened.identity = {UINT64_MAX - 1, static_cast<uint64_t>(std::distance(files_.begin(), file))};
    opened.size = file->second.size();
    opened.bytes = file->second;
    return opened;
}
