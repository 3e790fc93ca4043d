/*
 * Works out from a net's structure which wires become known, which gates feed each other and how
 * many passes a vector takes. AddFile must come first for a file, after the files its gates name:
 * it records drivers and reads, tells whether list order follows signal flow, and links each
 * sub-network gate to its settled knowledge. Known caches what Settle finds by file and input
 * count. Cycles looks for strongly connected sets and a cycle in each, and PassesOf replays the
 * settling in order of time; both share the reader table, built on first use.
 */
#include "tools/check/net_analysis.h"

#include <algorithm>
#include <queue>

// The driver counts, the settling, the cycle search and the passes all ask this function, so they
// agree on which slots drive. A primitive with three output slots gives 1, and one with none gives
// 0.
int32_t DrivenOutputs(const TGate& gate) {
    if (gate.Kind == gkSubNet) return gate.OutputCount;
    // A not gate without an input never acts; no gate of the other kinds drives past its first output.
    if (gate.Kind == gkNot && gate.InputCount == 0) return 0;
    return std::min(gate.OutputCount, 1);
}

void NetAnalysis::AddFile(size_t number, const TNet& net, std::vector<size_t> subFiles) {
    // The list grows to fit the number; numbers passed over hold null until they are added, and
    // File must not be asked for them before that.
    if (files_.size() <= number) files_.resize(number + 1);
    auto file = std::make_unique<FileNet>();
    file->net = &net;
    file->subFiles = std::move(subFiles);
    size_t wires = net.Values.size();
    constexpr uint32_t kNoGate = UINT32_MAX;
    FillInHugePages(file->driverCount, wires, 0u);
    FillInHugePages(file->firstDriver, wires, kNoGate);
    FillInHugePages(file->read, wires, uint8_t{0});
    std::vector<uint32_t> lastDriver;
    FillInHugePages(lastDriver, wires, kNoGate);
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        int32_t driven = DrivenOutputs(gate);
        for (int32_t i = 0; i < driven; ++i) {
            size_t wire = static_cast<size_t>(gate.Output(i));
            // Gates are taken in list order, so finding g here means an earlier slot of the same
            // gate drives this wire: two slots on one wire count as one driver.
            if (lastDriver[wire] == g) continue;
            if (file->driverCount[wire]++ == 0) file->firstDriver[wire] = static_cast<uint32_t>(g);
            lastDriver[wire] = static_cast<uint32_t>(g);
        }
    }
    // Needs the finished driver loop, because a reader is compared with the last driver in the
    // whole list. If gate 2 reads a wire that gate 5 drives, 5 > 2 clears forward; a gate that
    // reads its own output leaves it set.
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            size_t wire = static_cast<size_t>(gate.Input(i));
            file->read[wire] = 1;
            if (lastDriver[wire] != kNoGate && lastDriver[wire] > g) file->forward = false;
        }
    }
    files_[number] = std::move(file);
    FileNet& added = *files_[number];
    // A gate acts only once all its inputs are known, so what its sub-network makes known is fixed
    // by the gate alone: settle each file the gates name once, with as many inputs as they feed it.
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        size_t sub = g < added.subFiles.size() ? added.subFiles[g] : kNoFile;
        if (gate.Kind != gkSubNet || sub == kNoFile) continue;
        // The gate and the file may differ in width: three wires into a net of two inputs feed 2,
        // and one wire feeds 1, which leaves the second input unknown.
        int32_t fed = std::min(gate.InputCount, File(sub).net->InputCount);
        // The pointer stays good while known_ grows, since std::map does not move its elements.
        // The sub-file's own links were filled when it was added, so settling it here does not
        // descend through the hierarchy.
        added.subKnown[static_cast<uint32_t>(g)] = &Known(sub, fed);
    }
}

const GatesByWire& NetAnalysis::ReadersOf(size_t number) {
    FileNet& file = File(number);
    if (!file.readers) file.readers = std::make_unique<GatesByWire>(GateReaders(*file.net));
    return *file.readers;
}

const GatesByWire& NetAnalysis::DriversOf(size_t number) {
    FileNet& file = File(number);
    if (!file.drivers) file.drivers = std::make_unique<GatesByWire>(GateDrivers(*file.net, DrivenOutputs));
    return *file.drivers;
}

const Knowledge* NetAnalysis::SubKnowledge(size_t number, size_t gate) {
    FileNet& file = File(number);
    auto it = file.subKnown.find(static_cast<uint32_t>(gate));
    return it == file.subKnown.end() ? nullptr : it->second;
}

bool NetAnalysis::OutputKnown(const FileNet& file, uint32_t gate, int32_t slot) const {
    const TGate& g = file.net->Gates[gate];
    if (g.Kind != gkSubNet) return true;
    auto it = file.subKnown.find(gate);
    // A file that failed to load is an empty net: every output of its gate drives 0.
    if (it == file.subKnown.end()) return true;
    const std::vector<uint8_t>& outputs = it->second->outputs;
    // A slot past the sub-network's outputs counts as known: with two outputs, slot 2 gives true,
    // while slots 0 and 1 give what was settled.
    return static_cast<size_t>(slot) >= outputs.size() || outputs[static_cast<size_t>(slot)];
}

const Knowledge& NetAnalysis::Known(size_t number, int32_t knownInputs) {
    auto key = std::make_pair(number, knownInputs);
    auto it = known_.find(key);
    // The input count is part of the key because the same file fed two of its three inputs may
    // leave outputs unknown that three would settle.
    if (it == known_.end()) it = known_.emplace(key, Settle(number, knownInputs)).first;
    return it->second;
}

// Starts from the known wires and marks what ready gates drive until nothing more follows. A wire
// only turns from unknown to known, so the two ways below differ in cost and not in result. The
// links in subKnown must be filled before this runs.
Knowledge NetAnalysis::Settle(size_t number, int32_t knownInputs) {
    FileNet& file = File(number);
    const TNet& net = *file.net;
    Knowledge knowledge;
    FillInHugePages(knowledge.wires, net.Values.size(), uint8_t{0});
    // A net that never resets its wires starts from the values it holds, which are never unknown.
    bool resets = static_cast<size_t>(net.WireCount) == net.Values.size() && net.WireCount > 0;
    if (!resets && !net.Values.empty()) std::fill(knowledge.wires.begin(), knowledge.wires.end(), 1);
    for (int32_t w = 0; w < std::min(knownInputs, net.InputCount); ++w) knowledge.wires[static_cast<size_t>(w)] = 1;
    // With forward set no driver of a wire stands after a reader of it, so one sweep in list order
    // is enough and no reader table is built.
    if (resets && file.forward) {
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            bool ready = true;
            for (int32_t i = 0; i < gate.InputCount && ready; ++i) ready = knowledge.wires[static_cast<size_t>(gate.Input(i))];
            if (!ready) continue;
            int32_t driven = DrivenOutputs(gate);
            for (int32_t i = 0; i < driven; ++i)
                if (OutputKnown(file, static_cast<uint32_t>(g), i)) knowledge.wires[static_cast<size_t>(gate.Output(i))] = 1;
        }
    } else if (resets) {
        const GatesByWire& readers = ReadersOf(number);
        std::vector<int32_t> waiting(net.Gates.size());
        std::vector<uint32_t> ready;
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            // This counts input slots, not distinct wires: a gate that reads one unknown wire
            // twice starts at 2, and reaches 0 only if the reader table lists it twice.
            for (int32_t i = 0; i < gate.InputCount; ++i) waiting[g] += !knowledge.wires[static_cast<size_t>(gate.Input(i))];
            if (waiting[g] == 0) ready.push_back(static_cast<uint32_t>(g));
        }
        while (!ready.empty()) {
            uint32_t g = ready.back();
            ready.pop_back();
            const TGate& gate = net.Gates[g];
            int32_t driven = DrivenOutputs(gate);
            for (int32_t i = 0; i < driven; ++i) {
                size_t wire = static_cast<size_t>(gate.Output(i));
                // Passing over a known wire keeps a second driver from lowering its readers'
                // counts again, which would make gates ready too early.
                if (knowledge.wires[wire] || !OutputKnown(file, g, i)) continue;
                knowledge.wires[wire] = 1;
                for (const uint32_t* r = readers.begin(wire); r != readers.end(wire); ++r)
                    if (--waiting[*r] == 0) ready.push_back(*r);
            }
        }
    }
    knowledge.outputs.resize(static_cast<size_t>(net.OutputCount));
    for (size_t j = 0; j < knowledge.outputs.size(); ++j) {
        int32_t wire = net.Outputs[j];
        // An output with a negative wire number has no wire and stays unknown.
        knowledge.outputs[j] = wire >= 0 && knowledge.wires[static_cast<size_t>(wire)];
    }
    return knowledge;
}

namespace {

constexpr uint32_t kUnvisited = UINT32_MAX;

// The sets of two or more gates that reach each other through the wires they drive, each sorted,
// in order; component gives each gate's set number. Tarjan's strongly connected sets, with an
// explicit stack of (gate, next successor).
std::vector<std::vector<uint32_t>> GateSets(const TNet& net, const GatesByWire& readers, std::vector<uint32_t>& component) {
    size_t gates = net.Gates.size();
    component.assign(gates, kUnvisited);
    // index numbers the gates as they are first met; low is the smallest index found to be
    // reachable through gates still on the stack. With 0 feeding 1, 1 feeding 2 and 2 feeding 1,
    // gate 2 gets low 1 and hands it to gate 1, whose low equals its index: 2 and 1 are popped as
    // a set, and 0 is left alone.
    std::vector<uint32_t> index(gates, kUnvisited), low(gates, 0);
    std::vector<uint8_t> onStack(gates, 0);
    std::vector<uint32_t> stack;
    struct Frame {
        uint32_t gate;
        int32_t output;  // driven output slot being walked
        const uint32_t* reader;
    };
    std::vector<Frame> frames;
    uint32_t counter = 0, components = 0;
    std::vector<std::vector<uint32_t>> sets;
    auto successorsStart = [&](Frame& frame) {
        frame.output = 0;
        frame.reader = nullptr;
    };
    for (uint32_t root = 0; root < gates; ++root) {
        if (index[root] != kUnvisited) continue;
        frames.push_back({root, 0, nullptr});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        successorsStart(frames.back());
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const TGate& gate = net.Gates[frame.gate];
            int32_t driven = DrivenOutputs(gate);
            bool descended = false;
            while (frame.output < driven) {
                size_t wire = static_cast<size_t>(gate.Output(frame.output));
                if (!frame.reader) frame.reader = readers.begin(wire);
                if (frame.reader == readers.end(wire)) {
                    ++frame.output;
                    frame.reader = nullptr;
                    continue;
                }
                // The reader is moved on before descending, so that the walk resumes with the next
                // one when this frame is on top again.
                uint32_t next = *frame.reader++;
                if (next == frame.gate) continue;
                if (index[next] == kUnvisited) {
                    index[next] = low[next] = counter++;
                    stack.push_back(next);
                    onStack[next] = 1;
                    // push_back may move the frames, so the reference frame must not be used after
                    // this; the break and the continue below leave without touching it.
                    frames.push_back({next, 0, nullptr});
                    descended = true;
                    break;
                }
                // A visited gate that is off the stack belongs to a finished set, from which no
                // way leads back here, so it must not lower low.
                if (onStack[next]) low[frame.gate] = std::min(low[frame.gate], index[next]);
            }
            if (descended) continue;
            uint32_t done = frame.gate;
            frames.pop_back();
            if (!frames.empty()) low[frames.back().gate] = std::min(low[frames.back().gate], low[done]);
            if (low[done] != index[done]) continue;
            std::vector<uint32_t> members;
            uint32_t member;
            do {
                member = stack.back();
                stack.pop_back();
                onStack[member] = 0;
                component[member] = components;
                members.push_back(member);
            } while (member != done);
            ++components;
            // A gate alone keeps its component number but is not reported as a set.
            if (members.size() > 1) {
                std::sort(members.begin(), members.end());
                sets.push_back(std::move(members));
            }
        }
    }
    // Sets are finished in the order of the walk; as they share no gate, sorting puts them in
    // order of their first gates.
    std::sort(sets.begin(), sets.end());
    return sets;
}

// A cycle through a set: the shortest way from its first gate back to it, by a walk in breadth.
// parent and parentWire are kUnvisited and -1 for every gate, before and after.
GateCycle ShortestCycle(const TNet& net, const GatesByWire& readers, const std::vector<uint32_t>& component,
                        const std::vector<uint32_t>& members, std::vector<uint32_t>& parent, std::vector<int32_t>& parentWire) {
    // The members are sorted, so this is the first of them in the list. They must be a set from
    // GateSets: that makes a way back certain, and without one closing would stay unset and the
    // walk back would read out of range.
    uint32_t start = members.front();
    uint32_t set = component[start];
    std::vector<uint32_t> touched;
    std::queue<uint32_t> queue;
    queue.push(start);
    uint32_t closing = kUnvisited;
    int32_t closingWire = -1;
    while (!queue.empty() && closing == kUnvisited) {
        uint32_t g = queue.front();
        queue.pop();
        const TGate& gate = net.Gates[g];
        int32_t driven = DrivenOutputs(gate);
        for (int32_t i = 0; i < driven && closing == kUnvisited; ++i) {
            int32_t wire = gate.Output(i);
            for (const uint32_t* r = readers.begin(static_cast<size_t>(wire)); r != readers.end(static_cast<size_t>(wire)); ++r) {
                uint32_t next = *r;
                if (component[next] != set || next == g) continue;
                // Tested before a parent is recorded, so start never gets one and the walk back
                // ends there.
                if (next == start) {
                    closing = g;
                    closingWire = wire;
                    break;
                }
                if (parent[next] != kUnvisited) continue;
                parent[next] = g;
                parentWire[next] = wire;
                touched.push_back(next);
                queue.push(next);
            }
        }
    }
    GateCycle cycle;
    // Follows the parents back from the gate that closed the cycle. For 2 feeding 5, 5 feeding 7
    // and 7 feeding 2, closing is 7: the list becomes 7, 5, 2 and is reversed to 2, 5, 7.
    for (uint32_t g = closing; g != start; g = parent[g]) {
        cycle.gates.push_back(g);
        cycle.wires.push_back(g == closing ? closingWire : -1);
    }
    cycle.gates.push_back(start);
    std::reverse(cycle.gates.begin(), cycle.gates.end());
    // gates[i] drives the wire that gates[i + 1] reads: the wire by which gates[i + 1] was reached.
    cycle.wires.assign(cycle.gates.size(), -1);
    for (size_t i = 0; i + 1 < cycle.gates.size(); ++i) cycle.wires[i] = parentWire[cycle.gates[i + 1]];
    cycle.wires.back() = closingWire;
    // Undoing just the touched entries readies both arrays for the next set without clearing them
    // whole.
    for (uint32_t g : touched) parent[g] = kUnvisited, parentWire[g] = -1;
    return cycle;
}

}  // namespace

std::vector<GateCycle> NetAnalysis::Cycles(size_t number) {
    FileNet& file = File(number);
    if (file.forward) return {};
    const GatesByWire& readers = ReadersOf(number);
    const TNet& net = *file.net;
    std::vector<uint32_t> component;
    std::vector<std::vector<uint32_t>> sets = GateSets(net, readers, component);
    std::vector<GateCycle> cycles;
    std::vector<uint32_t> parent(net.Gates.size(), kUnvisited);
    std::vector<int32_t> parentWire(net.Gates.size(), -1);
    for (std::vector<uint32_t>& members : sets) {
        GateCycle cycle = ShortestCycle(net, readers, component, members, parent, parentWire);
        // Moved only now, because ShortestCycle reads the members.
        cycle.members = std::move(members);
        cycles.push_back(std::move(cycle));
    }
    return cycles;
}

NetAnalysis::Passes NetAnalysis::PassesOf(size_t number) {
    FileNet& file = File(number);
    const GatesByWire& readers = ReadersOf(number);
    const TNet& net = *file.net;
    Passes result;
    const Knowledge& full = Known(number, net.InputCount);
    if (std::all_of(full.outputs.begin(), full.outputs.end(), [](uint8_t k) { return k; }) &&
        std::all_of(net.Outputs.begin(), net.Outputs.end(), [&](int32_t w) { return w >= 0 && w < net.InputCount; }))
        return result;
    // A wire is known from the moment (pass, gate) of the first gate that makes it so; a gate acts in
    // the pass of its last input, or in the next when that input's gate comes after it in the list.
    // Moments only grow along the wires, so gates are taken in the order of their moments.
    constexpr uint32_t kNever = UINT32_MAX;
    size_t wires = net.Values.size();
    std::vector<uint32_t> pass(wires, kNever), by(wires, kNever);
    for (int32_t w = 0; w < net.InputCount; ++w) pass[static_cast<size_t>(w)] = 0;
    std::vector<int32_t> waiting(net.Gates.size());
    using Moment = std::pair<uint32_t, uint32_t>;
    std::priority_queue<Moment, std::vector<Moment>, std::greater<>> ready;
    // Gives the pass in which g acts, once its inputs are known. If gate 5 makes a wire known in
    // pass 1, gate 7 can use it in pass 1, but gate 3 was already passed and waits until pass 2.
    // Without inputs the answer is 1.
    auto momentOf = [&](uint32_t g) {
        const TGate& gate = net.Gates[g];
        uint32_t p = 1;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            size_t wire = static_cast<size_t>(gate.Input(i));
            uint32_t at = pass[wire] + (by[wire] != kNever && by[wire] >= g ? 1 : 0);
            p = std::max(p, at);
        }
        return p;
    };
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        for (int32_t i = 0; i < gate.InputCount; ++i) waiting[g] += pass[static_cast<size_t>(gate.Input(i))] == kNever;
        if (waiting[g] == 0) ready.push({momentOf(static_cast<uint32_t>(g)), static_cast<uint32_t>(g)});
    }
    uint32_t lastPass = 0;
    size_t outputsLeft = 0;
    std::vector<uint8_t> isOutput(wires, 0);
    // Counts distinct wires still to become known: an output wired straight to an input is left
    // out, and a wire named by two outputs counts once.
    for (int32_t w : net.Outputs)
        if (w >= 0 && pass[static_cast<size_t>(w)] == kNever && !isOutput[static_cast<size_t>(w)]) isOutput[static_cast<size_t>(w)] = 1, ++outputsLeft;
    bool unmatched = std::any_of(net.Outputs.begin(), net.Outputs.end(), [](int32_t w) { return w < 0; });
    uint32_t outputsDone = 0;
    while (!ready.empty()) {
        // The smallest pass comes first and then the lowest gate, as a sweep down the list would
        // meet them, so the first gate to reach a wire below gives its true moment.
        auto [p, g] = ready.top();
        ready.pop();
        const TGate& gate = net.Gates[g];
        int32_t driven = DrivenOutputs(gate);
        for (int32_t i = 0; i < driven; ++i) {
            size_t wire = static_cast<size_t>(gate.Output(i));
            if (pass[wire] != kNever || !OutputKnown(file, g, i)) continue;
            pass[wire] = p;
            by[wire] = g;
            // A later pass drops the late gate found for an earlier one, since the result
            // describes the last pass.
            if (p > lastPass) {
                lastPass = p;
                result.lateGate = -1;
            }
            if (isOutput[wire] && --outputsLeft == 0 && !unmatched) outputsDone = p;
            for (const uint32_t* r = readers.begin(wire); r != readers.end(wire); ++r)
                if (--waiting[*r] == 0) ready.push({momentOf(*r), *r});
        }
        // The first gate of the latest pass that waited on a gate below it.
        if (p == lastPass && p > 1 && result.lateGate < 0)
            for (int32_t i = 0; i < gate.InputCount; ++i) {
                size_t wire = static_cast<size_t>(gate.Input(i));
                // The last test picks an input that put the gate in this very pass: with p at 3, a
                // wire known in pass 1 from a later gate accounts for pass 2 only.
                if (by[wire] != kNever && by[wire] >= g && pass[wire] + 1 == p) {
                    result.lateGate = static_cast<int32_t>(g);
                    result.lateWire = static_cast<int32_t>(wire);
                    result.lateDriver = static_cast<int32_t>(by[wire]);
                    break;
                }
            }
        if (outputsDone) break;
    }
    // When every output is known the passes stop after the pass that made the last one known;
    // otherwise after a pass that made nothing known.
    result.passes = outputsDone ? outputsDone : lastPass + 1;
    return result;
}
