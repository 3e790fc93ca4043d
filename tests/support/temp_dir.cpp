/*
 * Gives tests a folder that disappears with its object, a current directory that is put back, and
 * a place for files in memory.
 */
#include "support/temp_dir.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& under) {
    std::string pattern = (std::filesystem::path(under) / "gatesim-test-XXXXXX").string();
    // Replaces the six X's in place, so pattern holds the real name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking the error as a code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string full = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream file(path_ + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool HasMemoryFolder() {
    static const bool has = [] {
        struct statfs system;
        // The order matters: system is filled only when statfs succeeds.
        return ::statfs("/dev/shm", &system) == 0 && system.f_type == 0x01021994;
    }();
    return has;
}

const std::string& MemoryFolder() {
    static const std::string folder = HasMemoryFolder() ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    return folder;
}

// The current directory belongs to the whole process, so nested objects must end in reverse order.
CurrentDir::CurrentDir(const std::string& path) : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

CurrentDir::~CurrentDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
