// What a loaded net does that depends only on which of its wires are known, never on their values:
// which gates drive and read each wire, which wires a full vector makes known, the gates that feed
// each other, and the passes a vector needs. Every walk is iterative, so that deep hierarchies and
// long chains cost no stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/zeroed_words.h"
#include "sim/gates_by_wire.h"
#include "sim/net.h"

// The output slots a gate writes: a primitive only its first, a sub-network gate every one.
int32_t DrivenOutputs(const TGate& gate);


struct Knowledge {
    std::vector<uint8_t> wires;    // by wire: known once the net has settled
    std::vector<uint8_t> outputs;  // by net output
};

// Gates that feed each other, each set with a cycle through it: gates[i] drives wires[i], which
// gates[i + 1] reads (and the last gate's wire the first gate).
struct GateCycle {
    std::vector<uint32_t> members;  // every gate of the set, in list order
    std::vector<uint32_t> gates;
    std::vector<int32_t> wires;
};

class NetAnalysis {
public:
    static constexpr size_t kNoFile = static_cast<size_t>(-1);

    // Files are added innermost first, as the loader leaves them, so that the files a net's gates
    // name are known when it is added. subFiles gives by gate the number of a sub-network gate's
    // file, kNoFile for a primitive or a file that failed to load (an empty net).
    void AddFile(size_t number, const TNet& net, std::vector<size_t> subFiles);

    // The wires known once file number has settled with its first knownInputs inputs known.
    const Knowledge& Known(size_t number, int32_t knownInputs);

    // Built when first asked for: a net listed in signal-flow order needs neither.
    const GatesByWire& ReadersOf(size_t number);
    const GatesByWire& DriversOf(size_t number);
    // By wire: how many gates drive it, the first of them, and whether a gate reads it.
    uint32_t DriverCount(size_t number, size_t wire) { return File(number).driverCount[wire]; }
    uint32_t FirstDriver(size_t number, size_t wire) { return File(number).firstDriver[wire]; }
    bool IsRead(size_t number, size_t wire) { return File(number).read[wire]; }

    // Sets of two or more gates that feed each other; a gate that reads its own output alone is not one.
    std::vector<GateCycle> Cycles(size_t number);

    struct Passes {
        size_t passes = 0;
        // A gate whose input is driven only later in the list, in the last pass that made a wire
        // known: where the listing goes against the signal flow. -1 when none.
        int32_t lateGate = -1;
        int32_t lateWire = -1;
        int32_t lateDriver = -1;
    };
    // The passes the reference makes for a vector that gives every input.
    Passes PassesOf(size_t number);

    // Output slots whose value a gate's sub-network leaves unknown: sub-network gates only.
    const Knowledge* SubKnowledge(size_t number, size_t gate);

private:
    struct FileNet {
        const TNet* net = nullptr;
        std::vector<size_t> subFiles;
        std::vector<uint32_t> driverCount, firstDriver;
        std::vector<uint8_t> read;
        // Every gate reads only wires that no later gate drives: the gates form no cycle, and one
        // sweep in list order settles them.
        bool forward = true;
        std::unique_ptr<GatesByWire> readers, drivers;
        std::map<uint32_t, const Knowledge*> subKnown;  // by sub-network gate
    };
    FileNet& File(size_t number) { return *files_.at(number); }
    Knowledge Settle(size_t number, int32_t knownInputs);
    bool OutputKnown(const FileNet& file, uint32_t gate, int32_t slot) const;

    std::vector<std::unique_ptr<FileNet>> files_;
    std::map<std::pair<size_t, int32_t>, Knowledge> known_;
};
