// The files a load reads, however they are had: from the system's folders, or handed over in
// memory by a page. The loader names every file it opens through them, so that messages name it
// the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "load/file_identity.h"

// A file of the system, read by position; closed when it goes.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    // Up to size bytes from offset, fewer only at the end of the file. Throws EInOutError.
    virtual size_t ReadAt(uint64_t offset, char* data, size_t size) = 0;
};

class TNet;
struct ShardedLoadShape;
class PageWarmer;

// The reading of a large file on several threads (LoadSharded, load/sharded_load.h). The loader
// reaches it only through the files that can be read so, so that a program without threads, or
// without std::pmr, need not link it.
using ShardedReader = size_t (*)(TNet& net, std::unique_ptr<FileBytes> file, const ShardedLoadShape& shape,
                                 const std::function<std::unique_ptr<TNet>(std::string_view, size_t&)>& subNet,
                                 PageWarmer* warmer);

// An opened description: its bytes in memory, or else a file of the system read in blocks.
struct DescriptionFile {
    FileIdentity identity;  // equal for every name of one file, for nesting and copies
    size_t size = 0;
    std::unique_ptr<FileBytes> file;
    std::string_view bytes;  // valid until the load ends
    ShardedReader readOnThreads = nullptr;  // for a file, when it is large
    bool InMemory() const { return !file; }
};

class DescriptionFiles {
public:
    virtual ~DescriptionFiles() = default;
    // The name of the top file or of a gate's type as messages show it, and as Open takes it.
    virtual std::string FullPathOf(const std::string& name) = 0;
    // Throws EFOpenError for a file that cannot be opened, a folder included.
    virtual DescriptionFile Open(const std::string& fullPath) = 0;
};

// Files handed over by name with their bytes, which stay where they are until the load ends.
// Names are matched exactly; a relative name has no folder to resolve against.
class FilesInMemory : public DescriptionFiles {
public:
    void Add(const std::string& name, std::string_view bytes) { files_[name] = bytes; }
    std::string FullPathOf(const std::string& name) override { return name; }
    DescriptionFile Open(const std::string& fullPath) override;

private:
    std::map<std::string, std::string_view> files_;
};
