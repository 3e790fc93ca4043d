/*
 * Builds netlists and works out the two orders that writing one needs. Nets are plain indices into
 * their module's nets, and cells refer to them by those numbers, so wires with equal names stay
 * distinct. SignalFlowOrder checks one module's wiring and sorts its cells so that drivers come
 * before readers. ModulesInUse walks the instances from the top module through Design::Find. Both
 * report bad input by throwing EBadInput.
 */
#include "tools/import/netlist.h"

#include <functional>
#include <queue>

#include "tools/common/tool_error.h"

// Returns the index by which cells and ports refer to the net. Equal names are not merged; a
// reader that wants one net per name has to keep its own map.
int Module::AddNet(std::string name, bool generated) {
    nets.push_back({std::move(name), generated});
    return static_cast<int>(nets.size()) - 1;
}

// Stores the indices unchecked; drivers are examined in SignalFlowOrder. Use the returned
// reference before adding another cell, since growth may move the cells.
Cell& Module::AddCell(CellKind kind, std::vector<int> inputs, std::vector<int> outputs, int line) {
    Cell& cell = cells.emplace_back();
    cell.kind = kind;
    cell.inputs = std::move(inputs);
    cell.outputs = std::move(outputs);
    cell.line = line;
    return cell;
}

// The first module of that name wins; -1 means there is none, so test the result before casting it
// to an index.
int Design::Find(const std::string& name) const {
    for (size_t i = 0; i < modules.size(); ++i)
        if (modules[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Ports are matched by position, so only the counts can be compared. An instance with 2 inputs of
// a module with 3 is refused.
void CheckInstance(const Design& design, const Module& module, const Cell& cell) {
    int index = design.Find(cell.module);
    if (index < 0)
        throw EBadInput(module.sourceFile, cell.line, "module '" + cell.module + "' is not defined");
    const Module& inner = design.modules[static_cast<size_t>(index)];
    if (inner.inputs.size() != cell.inputs.size() || inner.outputs.size() != cell.outputs.size())
        throw EBadInput(module.sourceFile, cell.line,
                        "instance of '" + cell.module + "' has " + std::to_string(cell.inputs.size()) +
                            " inputs and " + std::to_string(cell.outputs.size()) + " outputs, the module " +
                            std::to_string(inner.inputs.size()) + " and " + std::to_string(inner.outputs.size()));
}

}  // namespace

std::vector<size_t> SignalFlowOrder(const Design& design, const Module& module) {
    const size_t none = static_cast<size_t>(-1);
    // The cell that drives each net. It stays none for module inputs, which therefore hold nothing
    // up in the sort below.
    std::vector<size_t> driver(module.nets.size(), none);
    std::vector<bool> isInput(module.nets.size(), false);
    for (int net : module.inputs) {
        if (isInput[static_cast<size_t>(net)])
            throw EBadInput(module.sourceFile, 0, "input '" + module.nets[static_cast<size_t>(net)].name +
                                                      "' is declared twice");
        isInput[static_cast<size_t>(net)] = true;
    }
    for (size_t c = 0; c < module.cells.size(); ++c) {
        const Cell& cell = module.cells[c];
        if (cell.kind == CellKind::Instance) CheckInstance(design, module, cell);
        for (int net : cell.outputs) {
            auto n = static_cast<size_t>(net);
            if (isInput[n] || driver[n] != none)
                throw EBadInput(module.sourceFile, cell.line,
                                "'" + module.nets[n].name + "' is driven " +
                                    (isInput[n] ? "although it is an input" : "a second time"));
            driver[n] = c;
        }
    }
    // Used only after the driver table is full, because a cell may read a net that a later cell
    // drives. Outputs carry no line of their own and report 0.
    auto checkDriven = [&](int net, int line) {
        auto n = static_cast<size_t>(net);
        if (!isInput[n] && driver[n] == none)
            throw EBadInput(module.sourceFile, line, "'" + module.nets[n].name + "' is used but never driven");
    };
    for (const Cell& cell : module.cells)
        for (int net : cell.inputs) checkDriven(net, cell.line);
    for (int net : module.outputs) checkDriven(net, 0);

    // Kahn's algorithm, always taking the earliest ready cell, keeps the source order where it can.
    std::vector<int> waiting(module.cells.size(), 0);
    // Counted per input, not per driver. A cell that reads the same net twice waits for 2 and is
    // listed twice in readers, so the two decrements bring it to 0.
    std::vector<std::vector<size_t>> readers(module.cells.size());
    for (size_t c = 0; c < module.cells.size(); ++c)
        for (int net : module.cells[c].inputs) {
            size_t d = driver[static_cast<size_t>(net)];
            if (d == none) continue;
            ++waiting[c];
            readers[d].push_back(c);
        }
    // std::greater puts the smallest index on top. If cell 0 reads cell 1, and cells 1 and 2 read
    // only inputs, the order is 1, 0, 2: cell 0 goes ahead of 2 as soon as 1 is done.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready;
    for (size_t c = 0; c < module.cells.size(); ++c)
        if (waiting[c] == 0) ready.push(c);
    std::vector<size_t> order;
    order.reserve(module.cells.size());
    while (!ready.empty()) {
        size_t c = ready.top();
        ready.pop();
        order.push_back(c);
        for (size_t reader : readers[c])
            if (--waiting[reader] == 0) ready.push(reader);
    }
    // Cells on a loop, and those fed by one, never reach 0 and are absent from order. The first of
    // them in source order gives the message its line.
    if (order.size() != module.cells.size()) {
        for (size_t c = 0; c < module.cells.size(); ++c)
            if (waiting[c] > 0) {
                const Cell& cell = module.cells[c];
                std::string what = cell.outputs.empty() ? std::string("a cell")
                                                        : "'" + module.nets[static_cast<size_t>(cell.outputs[0])].name + "'";
                throw EBadInput(module.sourceFile, cell.line,
                                "combinational loop through " + what +
                                    (cell.kind == CellKind::Instance
                                         ? " (an instance waits for all its inputs; try --flatten)"
                                         : ""));
            }
    }
    return order;
}

// Lists the top first and each module once, before the modules it instantiates. If top uses A and
// B and both use C, the result is top, A, C, B. Modules that the top does not reach are left out.
std::vector<size_t> ModulesInUse(const Design& design) {
    std::vector<size_t> order;
    std::vector<int> state(design.modules.size(), 0);  // 0 unseen, 1 on the path, 2 done
    std::function<void(size_t)> visit = [&](size_t m) {
        if (state[m] == 2) return;
        // Still on the path means that the walk came back to a module from inside itself. Without
        // this test the recursion would not end.
        if (state[m] == 1)
            throw EBadInput(design.modules[m].sourceFile, 0,
                            "module '" + design.modules[m].name + "' contains itself");
        state[m] = 1;
        order.push_back(m);
        for (const Cell& cell : design.modules[m].cells) {
            if (cell.kind != CellKind::Instance) continue;
            int inner = design.Find(cell.module);
            if (inner < 0)
                throw EBadInput(design.modules[m].sourceFile, cell.line,
                                "module '" + cell.module + "' is not defined");
            visit(static_cast<size_t>(inner));
        }
        state[m] = 2;
    };
    visit(design.top);
    return order;
}
