// The engine that needs no building: a net that one pass in list order settles, whenever every
// primary input is known, run straight from its gate list on a batch of vectors at once, one bit
// lane per vector. It gives exactly the results of EvaluateNet on such vectors; nets where a second
// pass could change a wire are not taken. It costs nothing to prepare, and more per vector than a
// compiled program, so it serves vector files too short to pay for a program's build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sim/compiled_net.h"
#include "sim/crew.h"
#include "sim/net.h"

// Whether, with every primary input known, each gate finds its inputs known when one pass in list
// order reaches it, and no wire is written twice or after it was read: a flat net whose wires are
// reset by every evaluation, each wire driven at most once and never a primary input. A second
// pass would then change nothing, and each gate acts once.
// On more than one of threads the gates are shared out.
bool SettlesInOnePass(const TNet& net, size_t threads = 1);

class OnePassNet {
public:
    static constexpr size_t kBatch = CompiledNet::kBatch;
    static constexpr size_t kWords = CompiledNet::kWords;

    // A batch's lanes in units of 32, each walked by one thread: at most this many threads share a run.
    static constexpr size_t kMostRunThreads = kBatch / 32;
    // The most batches a run walks at once: the lines of a file the engine takes.
    static constexpr size_t kMostBatches = 8;

    // Nothing unless the net SettlesInOnePass. The net must outlive the engine and not change.
    // threads: how many share the check; 0 for ThreadsForGates. first, when given, is called with
    // the engine before it is returned, so as to run a first batch: with more than one thread for
    // the check and one for the runs, while the net is still being checked. It must not read the
    // outputs, and what it did is thrown away with the engine when the net does not settle in one
    // pass. runThreads: how many share each run, up to kMostRunThreads; the results are the same
    // for every count.
    static std::unique_ptr<OnePassNet> Make(const TNet& net, size_t threads = 0,
                                            const std::function<void(OnePassNet&)>& first = {},
                                            size_t runThreads = 1);

    int32_t KnownInputs() const { return net_.InputCount; }
    int32_t OutputCount() const { return net_.OutputCount; }
    // The threads that share a run: each walks the whole gate list on lanes of its own.
    size_t RunThreads() const { return planes_.size(); }
    // inputs as CompiledNet::Run takes them, for vectors that give every input.
    void Run(const uint64_t* inputs);
    // The most batches one run takes: once asked, the wires live in slots reused after their last
    // reader, so that several batches fit in the lanes of one.
    size_t Batches();
    // batches of inputs, up to Batches(), walked at once; the results as of one run each.
    void Run(const uint64_t* const* inputs, size_t batches);
    const uint64_t* OutputWords(size_t j, size_t batch = 0) const {
        return outputWords_[j] == kZeroWords_ ? kZeroWords_ : outputWords_[j] + batch * outputWordsApart_;
    }
    // One batch's results of the last run, as ResultLines reads an engine's.
    struct BatchResults {
        const OnePassNet& engine;
        size_t batch;
        int32_t OutputCount() const { return engine.OutputCount(); }
        const uint64_t* OutputWords(size_t j) const { return engine.OutputWords(j, batch); }
        const std::vector<size_t>& UnknownOutputs() const { return engine.UnknownOutputs(); }
    };
    // The outputs unknown in every vector: those naming no wire or a wire that nothing drives.
    const std::vector<size_t>& UnknownOutputs() const { return unknownOutputs_; }

private:
    // A thread's share of a batch's lanes: units of 32 lanes per wire, and two wires past the net's,
    // all 0 and all 1, that stand for the inputs a gate lacks.
    struct Plane {
        uint32_t* wires;
        size_t firstUnit, units;
    };
    // The planes one after another, each from a cache line's start.
    struct Lanes {
        Lanes(size_t wires, size_t planes);
        void Touch();
        std::unique_ptr<uint32_t[]> memory;
        size_t words;
        std::vector<Plane> planes;
    };
    OnePassNet(const TNet& net, Lanes lanes, size_t runThreads);
    // The outputs' words, once the check has found which wires are written.
    void Connect(const std::vector<uint8_t>& states);
    void RunPlane(const Plane& plane, const uint64_t* inputs);
    void RunSlots(const uint64_t* const* inputs, size_t batches);
    void RunSlotPlane(const Plane& plane, const uint64_t* const* inputs, size_t batches);
    // Slots for the wires, and the steps turned to name them, where no gate the steps leave to the
    // gate list drives a wire. Throws std::bad_alloc with some steps turned.
    void AllocateSlots();
    // The steps of the walks after the first, built at the second run or when Batches is asked: a
    // file of one batch does not pay for them.
    void BuildSteps();
    // The known outputs' words, from the planes of the last run.
    void Gather();
    const TNet& net_;
    Lanes lanes_;
    const std::vector<Plane>& planes_;
    std::optional<Crew> crew_;
    bool ran_ = false, connected_ = false;
    // Per gate, 16 bytes: what a walk reads of a gate of one to three inputs, where the gate list
    // has it in some 54 bytes in three places; every thread's walk reads all of them.
    struct Step {
        uint32_t head;     // the output wire with the kind above it, or a mark and the gate's index
        uint32_t a, b, c;  // its inputs, those it lacks the wires of all 0 or all 1
    };
    std::unique_ptr<Step[]> steps_;
    // With slots, the steps name slots where they named wires, slot 0 all 0 and 1 all 1, and the
    // planes hold batches_ batches of a slot side by side.
    bool slotted_ = false;
    size_t batches_ = 1, slots_ = 0;
    std::vector<Plane> slotPlanes_;
    std::vector<uint32_t> outputSlots_;  // by known output
    std::vector<uint32_t> inputSlots_;   // by primary input; kNoSlot for one nothing reads
    static constexpr uint32_t kNoSlot = ~uint32_t{0};
    static const uint64_t kZeroWords_[kWords];
    size_t outputWordsApart_ = 0;
    std::vector<uint64_t> gathered_;
    std::vector<std::pair<size_t, size_t>> knownOutputs_;  // output, wire
    std::vector<const uint64_t*> outputWords_;
    std::vector<size_t> unknownOutputs_;
};
