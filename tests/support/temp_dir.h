// A folder of its own for one test, removed afterwards, with helpers to write fixture files into it.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    // A folder inside under.
    explicit TempDir(const std::string& under);
    ~TempDir();
    const std::string& Path() const { return path_; }
    // Writes the bytes to a file of the folder and returns its full name.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // The bytes of a file of the folder, empty where there is none.
    std::string Read(const std::string& name) const;

private:
    std::string path_;
};

// Where a test's files lie in memory (a tmpfs), as results copied to their places need; the usual
// temporary folder where the system has none.
const std::string& MemoryFolder();
bool HasMemoryFolder();

// Makes the folder the current directory for the lifetime of the object.
class CurrentDir {
public:
    explicit CurrentDir(const std::string& path);
    ~CurrentDir();

private:
    std::string previous_;
};
