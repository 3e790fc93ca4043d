// What the Python module asks of gatesim, in gatesim's own terms and without Python: a net loaded as
// the command line loads it, vectors run on the same engines, a vector file run as the command line
// runs it. The module's bindings stay a thin shell over this, and this stays a thin layer over the
// loader and the engines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/net.h"

struct LoadedNet {
    std::unique_ptr<TNet> net;
    std::string path;  // full path, as the loader named the top file
    // The top file's names, as written; read by NamesOf when first asked for, so that a load
    // costs what gatesim's costs.
    std::optional<std::vector<std::string>> inputs;
    std::optional<std::vector<std::string>> outputs;
    // Told when first asked for, as the run asks for them: a load does only gatesim's work.
    size_t Gates();     // every gate of the hierarchy, sub-network gates included
    bool Stateful();    // some wire keeps its value from one vector to the next

private:
    std::optional<size_t> gates_;
    std::optional<bool> stateful_;
};

// Loads fileName (relative to the current directory) with sub-network files resolved against its
// folder, as gatesim does, without changing the current directory: other threads may go on
// meanwhile. Throws what LoadNet throws.
LoadedNet LoadInFolder(const std::string& fileName);

// Fills the net's names from its file, read again with an observer as gatesim-check reads it.
// Throws what LoadNet throws, and EError when the file no longer gives as many inputs and outputs.
void NamesOf(LoadedNet& net);

// Rows of input values, 0, 1 or 2 (not given), one byte each, wherever they lie: value k of row r
// at data + r * rowStride + k * columnStride.
struct Rows {
    const uint8_t* data = nullptr;
    size_t count = 0;
    ptrdiff_t rowStride = 0;
    ptrdiff_t columnStride = 1;
};

// A value above 2, where the first one stands.
struct BadValue {
    size_t row = 0, column = 0;
    uint8_t value = 0;
};

// Runs every row through the net and writes its outputs as bytes 0, 1, 2 to out (count rows of
// OutputCount bytes). Results are those gatesim gives for the same vectors: rows that give every
// input run on the engine gatesim chooses for a file of as many lines, packed straight into its
// lanes; the rest, and every row of a net that keeps values, settle on EvaluateNet in row order.
// threads 0: as many as the process may use processors. Nothing is run when a row holds a value
// above 2, which is returned instead.
std::optional<BadValue> RunRows(LoadedNet& net, const Rows& rows, uint8_t* out, size_t threads);

// The result lines of a run as a row of bytes per line.
struct ResultRows {
    std::vector<uint8_t> values;
    size_t count = 0;
};

// text read as a vector file is, on the command line's run.
ResultRows RunLines(LoadedNet& net, std::string_view text, size_t threads);

// The files of a run, by their names as given, which messages tell, and as opened: taken against
// the current directory when the run is asked for, since another thread may change it meanwhile.
struct RunFiles {
    std::string vectors;  // "-": standard input
    std::string vectorsPath;
    std::optional<std::string> out;  // "-": standard output; none: into rows
    std::optional<std::string> outPath;
    explicit RunFiles(std::string vectors, std::optional<std::string> out = std::nullopt);
};

// The command line's run of a vector file: into out (LF line ends), which takes its name only once
// the whole run has succeeded; or, without out, into rows. Returns the number of vectors.
size_t RunFile(LoadedNet& net, const RunFiles& files, size_t threads, ResultRows* rows);
