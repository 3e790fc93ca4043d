// The netlist that every reader produces and the description writer consumes: modules of named
// nets and cells, before NAND, NOR, XNOR, buffers and constants are lowered to the four kinds.
#pragma once

#include <string>
#include <vector>

enum class CellKind { And, Or, Xor, Not, Nand, Nor, Xnor, Buffer, Const0, Const1, Instance };

struct Cell {
    CellKind kind = CellKind::And;
    std::vector<int> inputs;   // net indexes; for an instance, in the order of the module's inputs
    std::vector<int> outputs;  // one for the gate kinds; for an instance, the module's outputs
    std::string module;        // the module an instance stands for
    int line = 0;              // where the cell stands in its source; 0 when unknown
};

struct Net {
    std::string name;
    // Made up by a reader or by lowering, not taken from the source: such a name may change
    // without being listed as a rename.
    bool generated = false;
};

struct Module {
    std::string name;
    std::string sourceFile;
    std::vector<Net> nets;
    std::vector<int> inputs;
    std::vector<int> outputs;
    std::vector<Cell> cells;

    int AddNet(std::string name, bool generated = false);
    Cell& AddCell(CellKind kind, std::vector<int> inputs, std::vector<int> outputs, int line);
};

struct Design {
    std::vector<Module> modules;
    size_t top = 0;

    // The index of the module with this name, or -1.
    int Find(const std::string& name) const;
};

// The cells in signal-flow order: each cell after the cells that drive its inputs, otherwise in
// source order. Throws EBadInput for a net driven twice, a used net that nothing drives, an instance
// whose wires do not match its module, and a loop of cells.
std::vector<size_t> SignalFlowOrder(const Design& design, const Module& module);

// The modules reachable from the top: the top first, the rest in the order they are first met.
std::vector<size_t> ModulesInUse(const Design& design);
