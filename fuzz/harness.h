// What the fuzz targets share: a fuzz input cut into the files of a description tree, a folder to
// write them into, and the check that the reference and the compiled engine agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/net.h"

// Ends the run with "fuzz check failed: what", so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

// The input cut at every line "=====", into at most maxParts parts (the last keeps the rest).
std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size, size_t maxParts);

// Every gate of a sub-network type loads its own copy, so a few small files can describe a net of
// millions of gates; such inputs only measure the machine and are skipped.
bool WithinGateBudget(const std::vector<std::string_view>& descriptions);

// Makes a temporary folder the current directory once, and removes it at exit.
void EnterFolder();

// Writes bytes as the file name in the temporary folder.
void WriteFile(const char* name, std::string_view bytes);

// The files are named t (the top), a, b and c; a part that is missing leaves its file missing.
void WriteDescriptionTree(const std::vector<std::string_view>& descriptions);

// A vector file's lines by the plain rules: LF ends a line, a CR is dropped, Ctrl-Z ends the text
// of its line and, at the start of a line, the file; a last line without a line end still counts.
std::vector<std::string> ModelVectorLines(std::string_view text);

// Vectors of width characters: all 0, all 1, a mix taken from the input's bits, half of that mix,
// and the empty line.
std::vector<std::string> FewVectors(size_t width, const uint8_t* data, size_t size);

// Aborts when a loaded net breaks what the evaluators rely on (wire indexes within Values).
void CheckLoadedNet(const TNet& net);

// Loads the tree's top file t into net and checks it; false when loading ends with an error report,
// one of the ways a run may end.
bool LoadAndCheck(TNet& net);

// Where two loaded nets differ (wires, gates, pins, outputs, sub-networks), or "" for none.
std::string NetDifference(const TNet& a, const TNet& b);

// Loads t again with an observer and aborts where what it is told disagrees with itself, with the
// lines of the files, or with the net loaded without it.
void CheckObservedLoad(const TNet& plain);

// Loads t again with its lines shared out over threads, in stretches of a few bytes drawn from the
// input, and aborts where the net differs from the one loaded on one thread.
void CheckShardedLoad(const TNet& plain, const uint8_t* data, size_t size);

// The result lines of the reference for the lines in order, each ended by lineEnd.
std::string ReferenceResults(TNet& net, const std::vector<std::string>& lines, std::string_view lineEnd);

// Settles every line with the reference; for every count of known inputs that the lines give, with
// the compiled engine where it compiles the net; and the lines that give every input with the
// one-pass engine where it takes the net. Aborts on any difference or on a value other than 0, 1
// and 2.
void CheckEnginesAgree(TNet& net, const std::vector<std::string>& lines);
