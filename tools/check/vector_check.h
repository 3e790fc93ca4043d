// The checks of a vector file: what each line gives the net's inputs, and the bytes that change
// where gatesim ends a line or the file. The file is split in blocks by gatesim's own splitter,
// which tells of the lone CRs and Ctrl-Z that its line reader hides, so that a file of any length
// streams and its lines end where gatesim ends them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/findings.h"

// Checks a vector file against a net whose inputs are named inputNames (input k is character k of
// a line). Findings go to sink with place.file = fileIndex, in the order of their places. Throws
// EBadInput(path, 0, "cannot open: <reason>") when the file cannot be opened or read.
void CheckVectorFile(const std::string& path, size_t fileIndex, const std::vector<std::string>& inputNames,
                     FindingSink& sink);
// The same in blocks of blockSize bytes; every size gives the same findings.
void CheckVectorFile(const std::string& path, size_t fileIndex, const std::vector<std::string>& inputNames,
                     FindingSink& sink, size_t blockSize);

// The findings of one line's characters, as CheckVectorFile gives them for a line of a file, on line
// lineNumber of file fileIndex: for a line met elsewhere, the vector of --explain.
void CheckVectorLine(std::string_view line, int lineNumber, size_t fileIndex, const std::vector<std::string>& inputNames,
                     FindingSink& sink);

// Hands line the text of every line gatesim reads from the file, as the checks split them.
// Throws as CheckVectorFile does.
void SplitVectorFile(const std::string& path, size_t blockSize, const std::function<void(std::string_view)>& line);
