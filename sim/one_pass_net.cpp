#include "sim/one_pass_net.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <array>
#include <utility>

#include "sim/zeroed_words.h"
#include "sim/share_out.h"

namespace {

// A batch's lanes in units of 32, the most threads share out.
constexpr size_t kUnits = OnePassNet::kMostRunThreads;
constexpr size_t kLineUnits = 64 / sizeof(uint32_t);
static_assert(kUnits * 32 == OnePassNet::kBatch && kUnits <= kLineUnits);

// What a gate of one to three inputs of each kind makes of them: all of them set, any, an odd count,
// then inverted. The inputs it lacks read as all 1 for an and gate, all 0 for the others, and a not
// gate reads its first input only.
struct KindMasks {
    uint32_t all, any, odd, invert;
};
constexpr KindMasks kKindMasks[] = {
    {0, ~0u, 0, ~0u},  // not
    {~0u, 0, 0, 0},    // and
    {0, ~0u, 0, 0},    // or
    {0, 0, ~0u, 0},    // xor
};
static_assert(gkNot == 0 && gkAnd == 1 && gkOr == 2 && gkXor == 3);

// A gate of no inputs or of more than three, input by input.
template <size_t U>
void OtherGate(const TGate& gate, const int32_t* in, const uint32_t* lanes, uint32_t* acc) {
    // An and or or gate without inputs is a constant; so is an xor gate, 0.
    uint32_t start = gate.Kind == gkAnd ? ~uint32_t{0} : 0;
    for (size_t w = 0; w < U; ++w) acc[w] = start;
    for (int32_t i = 0; i < gate.InputCount; ++i) {
        const uint32_t* value = lanes + static_cast<size_t>(in[i]) * U;
        switch (gate.Kind) {
            case gkAnd: for (size_t w = 0; w < U; ++w) acc[w] &= value[w]; break;
            case gkOr: for (size_t w = 0; w < U; ++w) acc[w] |= value[w]; break;
            case gkXor: for (size_t w = 0; w < U; ++w) acc[w] ^= value[w]; break;
            case gkNot: for (size_t w = 0; w < U; ++w) acc[w] = ~value[w]; i = gate.InputCount; break;
            case gkSubNet: break;
        }
    }
}

template <size_t U>
void Combine(const KindMasks& masks, const uint32_t* x, const uint32_t* y, const uint32_t* z, uint32_t* acc) {
    for (size_t w = 0; w < U; ++w) {
        uint32_t p = x[w], q = y[w], r = z[w];
        acc[w] = (((p & q & r) & masks.all) | ((p | q | r) & masks.any) | ((p ^ q ^ r) & masks.odd)) ^ masks.invert;
    }
}

// One walk of the gate list on a plane of U units a wire, whose wires zeros and zeros + 1 are all 0
// and all 1. Gates of one to three inputs, nearly all of a netlist's, take no branch on their kind
// or their inputs: on a random net of 16 million gates those branches missed once a gate or so.
template <size_t U>
void Walk(const TNet& net, uint32_t* lanes, size_t zeros) {
    const int32_t* gateInputs = net.GateInputs.data();
    const int32_t* gateOutputs = net.GateOutputs.data();
    const TGate* gates = net.Gates.data();
    size_t count = net.Gates.size();
    for (size_t g = 0; g < count; ++g) {
        if (g + kGatesFetchedAhead < count) FetchInputs(gates[g + kGatesFetchedAhead], lanes, U);
        const TGate& gate = gates[g];
        if (!gate.DrivesOutput()) continue;
        uint32_t* out = lanes + static_cast<size_t>(gateOutputs[gate.FirstOutput]) * U;
        const int32_t* in = gateInputs + gate.FirstInput;
        auto n = static_cast<uint32_t>(gate.InputCount);
        uint32_t acc[U];
        if (n - 1 < 3 && gate.Kind <= gkXor) {
            const KindMasks& masks = kKindMasks[gate.Kind];
            size_t lacking = zeros + (gate.Kind == gkAnd);
            size_t more = gate.Kind != gkNot;
            // The second and third reads stay within the gate's inputs; what a gate lacks is picked
            // by arithmetic, not a branch.
            size_t second = (n > 1) & more, third = (n > 2) & more;
            size_t b = static_cast<uint32_t>(in[n > 1]) * second + lacking * (1 - second);
            size_t c = static_cast<uint32_t>(in[(n > 2) * 2]) * third + lacking * (1 - third);
            const uint32_t* x = lanes + static_cast<size_t>(static_cast<uint32_t>(in[0])) * U;
            const uint32_t* y = lanes + b * U;
            const uint32_t* z = lanes + c * U;
            Combine<U>(masks, x, y, z, acc);
        } else {
            OtherGate<U>(gate, in, lanes, acc);
        }
        std::memcpy(out, acc, sizeof acc);
    }
}

// A step's head: the output wire and the kind above it, or the mark and the gate's index for a gate
// of no inputs or more than three, one that drives nothing, or a sub-network.
constexpr uint32_t kOtherGate = uint32_t{1} << 29;
constexpr uint32_t kWireBits = kOtherGate - 1;
constexpr int kKindShift = 30;
// A step is walked in a few nanoseconds, so the fetches go further ahead than in the gate list: on
// random16m, 2,000 vectors on 4 threads took 0.60 to 0.63 s 64 steps ahead, 0.89 to 1.04 s 16 ahead.
constexpr size_t kStepsFetchedAhead = 64;

// The same walk from the steps: nothing read but the step and the lanes.
template <size_t U, typename Step>
void WalkSteps(const TNet& net, const Step* steps, uint32_t* lanes) {
    const int32_t* gateInputs = net.GateInputs.data();
    const int32_t* gateOutputs = net.GateOutputs.data();
    size_t count = net.Gates.size();
    for (size_t g = 0; g < count; ++g) {
        if (g + kStepsFetchedAhead < count) {
            const Step& ahead = steps[g + kStepsFetchedAhead];
            __builtin_prefetch(lanes + static_cast<size_t>(ahead.a) * U);
            __builtin_prefetch(lanes + static_cast<size_t>(ahead.b) * U);
            __builtin_prefetch(lanes + static_cast<size_t>(ahead.c) * U);
        }
        const Step& step = steps[g];
        uint32_t acc[U];
        uint32_t* out;
        if (step.head & kOtherGate) [[unlikely]] {
            const TGate& gate = net.Gates[step.head & kWireBits];
            if (!gate.DrivesOutput()) continue;
            OtherGate<U>(gate, gateInputs + gate.FirstInput, lanes, acc);
            out = lanes + static_cast<size_t>(gateOutputs[gate.FirstOutput]) * U;
        } else {
            Combine<U>(kKindMasks[step.head >> kKindShift], lanes + static_cast<size_t>(step.a) * U,
                       lanes + static_cast<size_t>(step.b) * U, lanes + static_cast<size_t>(step.c) * U, acc);
            out = lanes + static_cast<size_t>(step.head & kWireBits) * U;
        }
        std::memcpy(out, acc, sizeof acc);
    }
}

// The walk of the steps in slots, batches of them at once: each slot holds the batches' units in
// turn, stride units in all, of which the first W are walked, so that the steps and their inputs
// are read once for all the batches, and the batches' lanes of a gate are one formula's.
template <size_t W, typename Step>
void WalkSlots(const Step* steps, size_t count, uint32_t* lanes, size_t stride) {
    for (size_t g = 0; g < count; ++g) {
        if (g + kStepsFetchedAhead < count) {
            const Step& ahead = steps[g + kStepsFetchedAhead];
            for (uint32_t slot : {ahead.a, ahead.b, ahead.c}) {
                const uint32_t* at = lanes + static_cast<size_t>(slot) * stride;
                for (size_t w = 0; w < W; w += kLineUnits) __builtin_prefetch(at + w);
                __builtin_prefetch(at + W - 1);
            }
        }
        const Step& step = steps[g];
        // Only gates that drive nothing are left to the gate list here.
        if (step.head & kOtherGate) [[unlikely]]
            continue;
        uint32_t acc[W];
        Combine<W>(kKindMasks[step.head >> kKindShift], lanes + static_cast<size_t>(step.a) * stride,
                   lanes + static_cast<size_t>(step.b) * stride, lanes + static_cast<size_t>(step.c) * stride, acc);
        // The output's slot may be an input's freed at this gate: read whole before it is written.
        std::memcpy(lanes + static_cast<size_t>(step.head & kWireBits) * stride, acc, sizeof acc);
    }
}

template <typename Step, size_t... W>
constexpr auto SlotWalks(std::index_sequence<W...>) {
    return std::array{&WalkSlots<W + 1, Step>...};
}

// Known: a primary input, or written earlier in the pass. A wire read before a gate writes it, or
// written twice, would read otherwise in a second pass.
enum WireState : uint8_t { kUnknown, kKnown, kRead };

constexpr uint32_t kNoDriver = std::numeric_limits<uint32_t>::max();

// The walk's answer from two walks shared out: the gate that drives each wire, once at most and
// never a primary input; then whether every wire a gate reads is a primary input or driven by a
// gate before it.
std::optional<std::vector<uint8_t>> OnePassStatesOnThreads(const TNet& net, Crew& crew) {
    size_t wires = net.Values.size(), gates = net.Gates.size();
    std::unique_ptr<uint32_t[]> driver = FilledOnThreads(crew, wires, kNoDriver);
    std::vector<uint8_t> state;
    FillInHugePages(state, wires, uint8_t{kUnknown});
    auto inputs = static_cast<size_t>(net.InputCount);
    for (size_t w = 0; w < inputs; ++w) state[w] = kRead;
    std::atomic<bool> refused{false};
    ShareOut(crew, gates, [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g) {
            const TGate& gate = net.Gates[g];
            if (gate.Kind == gkSubNet) refused.store(true, std::memory_order_relaxed);
            if (!gate.DrivesOutput()) continue;
            auto w = static_cast<size_t>(gate.Output(0));
            uint32_t none = kNoDriver;
            bool first = w >= inputs && std::atomic_ref<uint32_t>(driver[w]).compare_exchange_strong(
                                            none, static_cast<uint32_t>(g), std::memory_order_relaxed);
            if (!first) refused.store(true, std::memory_order_relaxed);
            if (first) state[w] = kKnown;
        }
    });
    if (refused.load()) return std::nullopt;
    ShareOut(crew, gates, [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g) {
            if (g + kGatesFetchedAhead < end) FetchInputs(net.Gates[g + kGatesFetchedAhead], driver.get(), 1);
            const TGate& gate = net.Gates[g];
            for (int32_t i = 0; i < gate.InputCount; ++i) {
                auto w = static_cast<size_t>(gate.Input(i));
                if (w >= inputs && driver[w] >= g) refused.store(true, std::memory_order_relaxed);
                std::atomic_ref<uint8_t>(state[w]).store(kRead, std::memory_order_relaxed);
            }
        }
    });
    if (refused.load()) return std::nullopt;
    return state;
}

// The state of every wire after one pass, or nothing when the net does not settle in one. With a
// crew, the walks are shared out.
std::optional<std::vector<uint8_t>> OnePassStates(const TNet& net, Crew* crew) {
    // Every wire resets, as in ResetsAllWires: a net with sub-networks is refused in the walk.
    if (static_cast<size_t>(net.WireCount) != net.Values.size()) return std::nullopt;
    if (crew) return OnePassStatesOnThreads(net, *crew);
    std::vector<uint8_t> state;
    FillInHugePages(state, net.Values.size(), uint8_t{kUnknown});
    for (int32_t w = 0; w < net.InputCount; ++w) state[static_cast<size_t>(w)] = kRead;
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        if (g + kGatesFetchedAhead < net.Gates.size()) FetchInputs(net.Gates[g + kGatesFetchedAhead], state.data(), 1);
        const TGate& gate = net.Gates[g];
        if (gate.Kind == gkSubNet) return std::nullopt;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            uint8_t& input = state[static_cast<size_t>(gate.Input(i))];
            if (input == kUnknown) return std::nullopt;
            input = kRead;
        }
        if (!gate.DrivesOutput()) continue;
        uint8_t& output = state[static_cast<size_t>(gate.Output(0))];
        if (output != kUnknown) return std::nullopt;
        output = kKnown;
    }
    return state;
}

}  // namespace

bool SettlesInOnePass(const TNet& net, size_t threads) {
    if (threads <= 1) return OnePassStates(net, nullptr).has_value();
    Crew crew(threads);
    return OnePassStates(net, &crew).has_value();
}

std::unique_ptr<OnePassNet> OnePassNet::Make(const TNet& net, size_t threads, const std::function<void(OnePassNet&)>& first,
                                             size_t runThreads) {
    if (threads == 0) threads = ThreadsForGates(net.Gates.size());
    runThreads = std::clamp<size_t>(runThreads, 1, kMostRunThreads);
    std::unique_ptr<OnePassNet> engine(new OnePassNet(net, Lanes(net.Values.size(), runThreads), runThreads));
    std::optional<std::vector<uint8_t>> states;
    // The first batch is run while the net is checked on the other threads; a run touches only the
    // lanes of wires the gate list names, whether or not the net settles in one pass. A run shared
    // out waits for the check instead of taking the check's processors.
    std::exception_ptr error;
    std::jthread beside;
    auto check = [&](size_t crewThreads) {
        try {
            std::optional<Crew> crew;
            if (crewThreads > 1) crew.emplace(crewThreads);
            states = OnePassStates(net, crew ? &*crew : nullptr);
        } catch (...) {
            error = std::current_exception();
        }
    };
    if (threads > 1 && runThreads == 1 && first && static_cast<size_t>(net.WireCount) == net.Values.size()) {
        try {
            // One thread fewer for the check: the first batch's run takes one.
            beside = std::jthread(check, threads - 1);
        } catch (const std::system_error&) {
            // Checked first, below.
        }
    }
    if (beside.joinable()) {
        first(*engine);
        beside.join();
    } else {
        // Otherwise the lanes' pages are had on a thread of their own while the crew checks the
        // net: touched by the first run on one thread, they took a third of its time on random1m.
        std::jthread toucher;
        if (threads > 1) {
            try {
                toucher = std::jthread([&engine] { engine->lanes_.Touch(); });
            } catch (const std::system_error&) {
                // The first run touches them.
            }
        }
        check(threads);
        if (toucher.joinable()) toucher.join();
        if (!error && states && first) first(*engine);
    }
    if (error) std::rethrow_exception(error);
    if (!states) return nullptr;
    engine->Connect(*states);
    return engine;
}

const uint64_t OnePassNet::kZeroWords_[OnePassNet::kWords] = {};

// A wire's units in one cache line, not across two, where a plane holds 8 or 4 units a wire: on a
// large net nearly every read of an input is a miss.
OnePassNet::Lanes::Lanes(size_t wires, size_t count) {
    size_t slots = wires + 2;
    std::vector<size_t> starts;
    words = 0;
    for (size_t p = 0; p < count; ++p) {
        size_t firstUnit = kUnits * p / count, units = kUnits * (p + 1) / count - firstUnit;
        planes.push_back({nullptr, firstUnit, units});
        starts.push_back(words);
        words += (slots * units + kLineUnits - 1) / kLineUnits * kLineUnits;
    }
    memory = std::make_unique_for_overwrite<uint32_t[]>(words + kLineUnits);
    auto address = reinterpret_cast<uintptr_t>(memory.get());
    uint32_t* first = memory.get() + (kLineUnits - address / sizeof(uint32_t) % kLineUnits) % kLineUnits;
    AdviseHugePages(first, words * sizeof(uint32_t));
    for (size_t p = 0; p < count; ++p) planes[p].wires = first + starts[p];
}

void OnePassNet::Lanes::Touch() {
    constexpr size_t kPageUnits = 4096 / sizeof(uint32_t);
    uint32_t* first = planes.front().wires;
    for (size_t at = 0; at < words; at += kPageUnits) first[at] = 0;
}

// The lanes are left as they come: every wire a gate reads is an input or written before, and an
// output that names a wire nothing writes reads words of its own. Clearing them first would be a
// pass over 32 bytes a wire before the first vector.
OnePassNet::OnePassNet(const TNet& net, Lanes lanes, size_t runThreads)
    : net_(net), lanes_(std::move(lanes)), planes_(lanes_.planes) {
    if (runThreads > 1) crew_.emplace(runThreads);
}

void OnePassNet::Connect(const std::vector<uint8_t>& states) {
    const TNet& net = net_;
    gathered_.resize(static_cast<size_t>(net.OutputCount) * kWords);
    for (int32_t j = 0; j < net.OutputCount; ++j) {
        int32_t wire = net.Outputs[static_cast<size_t>(j)];
        // Nothing writes a wire still unknown after the pass.
        if (wire < 0 || states[static_cast<size_t>(wire)] == kUnknown) {
            unknownOutputs_.push_back(static_cast<size_t>(j));
            outputWords_.push_back(kZeroWords_);
        } else {
            knownOutputs_.emplace_back(static_cast<size_t>(j), static_cast<size_t>(wire));
            outputWords_.push_back(gathered_.data() + static_cast<size_t>(j) * kWords);
        }
    }
    connected_ = true;
    // A first batch run before the check ended has its outputs now.
    if (ran_) Gather();
}

void OnePassNet::BuildSteps() {
    const TNet& net = net_;
    size_t gates = net.Gates.size(), zeros = net.Values.size();
    // Wires and gates beyond what a head holds keep the walk of the gate list.
    if (zeros + 2 > kWireBits || gates > kWireBits) return;
    // Without room for them, the walks keep to the gate list.
    std::unique_ptr<Step[]> steps(new (std::nothrow) Step[gates]);
    if (!steps) return;
    AdviseHugePages(steps.get(), gates * sizeof(Step));
    // Whether a gate left to the gate list drives a wire: then the steps keep to wires.
    std::atomic<bool> others{false};
    auto build = [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g) {
            const TGate& gate = net.Gates[g];
            auto n = static_cast<uint32_t>(gate.InputCount);
            auto zero = static_cast<uint32_t>(zeros);
            if (!gate.DrivesOutput() || n - 1 >= 3 || gate.Kind > gkXor) {
                steps[g] = {kOtherGate | static_cast<uint32_t>(g), zero, zero, zero};
                if (gate.DrivesOutput()) others.store(true, std::memory_order_relaxed);
                continue;
            }
            uint32_t lacking = zero + (gate.Kind == gkAnd);
            bool more = gate.Kind != gkNot;
            steps[g] = {static_cast<uint32_t>(gate.Output(0)) | static_cast<uint32_t>(gate.Kind) << kKindShift,
                        static_cast<uint32_t>(gate.Input(0)),
                        n > 1 && more ? static_cast<uint32_t>(gate.Input(1)) : lacking,
                        n > 2 && more ? static_cast<uint32_t>(gate.Input(2)) : lacking};
        }
    };
    try {
        if (crew_) {
            ShareOut(*crew_, gates, build);
        } else {
            build(0, gates);
        }
    } catch (const std::bad_alloc&) {
        return;  // sharing out found no room
    }
    steps_ = std::move(steps);
    try {
        if (!others.load()) {
            AllocateSlots();
            slotted_ = true;
        }
    } catch (const std::bad_alloc&) {
        // Some steps may name slots already: the walks keep to the gate list.
        steps_.reset();
        outputSlots_.clear();
        inputSlots_.clear();
        slotPlanes_.clear();
    }
}

void OnePassNet::AllocateSlots() {
    const TNet& net = net_;
    size_t gates = net.Gates.size(), wires = net.Values.size();
    auto inputs = static_cast<size_t>(net.InputCount);
    // Backwards, a wire is given a slot at its last reader and gives it back at its driver, so
    // that no pass for the last readers is needed; the lanes, free until the next run, hold the
    // wires' slots meanwhile.
    constexpr uint32_t kNone = kNoSlot;
    uint32_t* slot = planes_.front().wires;
    auto unslotted = [&](size_t begin, size_t end) { std::fill(slot + begin, slot + end, kNone); };
    if (crew_) {
        ShareOut(*crew_, wires + 2, unslotted);
    } else {
        unslotted(0, wires + 2);
    }
    slot[wires] = 0;
    slot[wires + 1] = 1;
    uint32_t next = 2;
    // The outputs' slots are kept to the end.
    for (auto [j, w] : knownOutputs_) {
        if (slot[w] == kNone) slot[w] = next++;
        outputSlots_.push_back(slot[w]);
    }
    // The free slots, most recently freed on top; picked and pushed without a branch, since which
    // input is read for the last time is as good as random. Masks, not conditions: from those the
    // compiler made branches.
    std::vector<uint32_t> free(1024);
    size_t top = 0;
    auto take = [&](uint32_t current) {
        uint32_t fresh = current == kNone, stacked = top != 0;
        uint32_t reuse = fresh & stacked, freshMask = 0u - fresh, stackedMask = 0u - stacked;
        uint32_t offered = (free[top - stacked] & stackedMask) | (next & ~stackedMask);
        top -= reuse;
        next += fresh & (stacked ^ 1);
        return (offered & freshMask) | (current & ~freshMask);
    };
    for (size_t g = gates; g-- > 0;) {
        if (g >= kStepsFetchedAhead) {
            const Step& ahead = steps_[g - kStepsFetchedAhead];
            uint32_t out = ahead.head & kOtherGate ? ahead.a : ahead.head & kWireBits;
            for (uint32_t w : {ahead.a, ahead.b, ahead.c, out}) __builtin_prefetch(&slot[w]);
        }
        Step& step = steps_[g];
        if (step.head & kOtherGate) {
            // Walked past, but its inputs are still fetched ahead.
            step.a = step.b = step.c = 0;
            continue;
        }
        if (top + 4 > free.size()) free.resize(2 * free.size());
        // Read by nothing and no output: a slot free before and after the gate.
        uint32_t s = take(slot[step.head & kWireBits]);
        free[top++] = s;
        step.head = (step.head & ~kWireBits) | s;
        // An input may take the output's slot: the gate reads its inputs whole before it writes.
        for (uint32_t* in : {&step.a, &step.b, &step.c}) *in = slot[*in] = take(slot[*in]);
    }
    inputSlots_.assign(slot, slot + inputs);
    slots_ = next;
    // As many batches as the lanes of one hold, each plane's from a cache line's start.
    auto fits = [&](size_t batches, std::vector<Plane>* planes) {
        uint32_t* at = planes_.front().wires;
        size_t words = 0;
        for (const Plane& plane : planes_) {
            if (planes) planes->push_back({at + words, plane.firstUnit, plane.units});
            words += (slots_ * batches * plane.units + kLineUnits - 1) / kLineUnits * kLineUnits;
        }
        return words <= lanes_.words;
    };
    // No more slots than wires, so one batch fits; if not, the steps naming slots are dropped.
    if (!fits(1, nullptr)) throw std::bad_alloc();
    batches_ = 1;
    while (batches_ < kMostBatches && fits(batches_ + 1, nullptr)) ++batches_;
    fits(batches_, &slotPlanes_);
    // The first batch's results stay where they are.
    gathered_.resize(static_cast<size_t>(net.OutputCount) * kWords * batches_);
    outputWordsApart_ = static_cast<size_t>(net.OutputCount) * kWords;
    for (size_t j = 0; j < outputWords_.size(); ++j)
        if (outputWords_[j] != kZeroWords_) outputWords_[j] = gathered_.data() + j * kWords;
}

size_t OnePassNet::Batches() {
    if (!steps_ && connected_) BuildSteps();
    return slotted_ ? batches_ : 1;
}

void OnePassNet::Run(const uint64_t* const* inputs, size_t batches) {
    assert(batches >= 1 && batches <= Batches());
    if (batches == 1 || Batches() == 1) {
        Run(inputs[0]);
        return;
    }
    RunSlots(inputs, std::min(batches, batches_));
}

void OnePassNet::RunSlots(const uint64_t* const* inputs, size_t batches) {
    if (crew_) {
        crew_->Run(slotPlanes_.size(), [&](size_t p) { RunSlotPlane(slotPlanes_[p], inputs, batches); });
    } else {
        for (const Plane& plane : slotPlanes_) RunSlotPlane(plane, inputs, batches);
    }
    for (size_t k = 0; k < knownOutputs_.size(); ++k) {
        auto [j, wire] = knownOutputs_[k];
        for (size_t b = 0; b < batches; ++b) {
            uint64_t* words = gathered_.data() + b * outputWordsApart_ + j * kWords;
            std::fill_n(words, kWords, uint64_t{0});
            for (const Plane& plane : slotPlanes_) {
                const uint32_t* units = plane.wires + (outputSlots_[k] * batches_ + b) * plane.units;
                for (size_t u = 0; u < plane.units; ++u) {
                    size_t unit = plane.firstUnit + u;
                    words[unit / 2] |= uint64_t{units[u]} << (32 * (unit % 2));
                }
            }
        }
    }
}

void OnePassNet::RunSlotPlane(const Plane& plane, const uint64_t* const* inputs, size_t batches) {
    size_t stride = batches_ * plane.units;
    auto count = static_cast<size_t>(net_.InputCount);
    for (size_t b = 0; b < batches; ++b) {
        uint32_t* lanes = plane.wires + b * plane.units;
        for (size_t u = 0; u < plane.units; ++u) {
            size_t unit = plane.firstUnit + u;
            lanes[u] = 0;
            lanes[stride + u] = ~uint32_t{0};
            for (size_t k = 0; k < count; ++k)
                if (inputSlots_[k] != kNoSlot)
                    lanes[inputSlots_[k] * stride + u] =
                        static_cast<uint32_t>(inputs[b][k * kWords + unit / 2] >> (32 * (unit % 2)));
        }
    }
    static constexpr auto kWalks = SlotWalks<Step>(std::make_index_sequence<kMostBatches * kUnits>{});
    kWalks[batches * plane.units - 1](steps_.get(), net_.Gates.size(), plane.wires, stride);
}

void OnePassNet::Gather() {
    for (auto [j, wire] : knownOutputs_) {
        uint64_t* words = gathered_.data() + j * kWords;
        std::fill_n(words, kWords, uint64_t{0});
        for (const Plane& plane : planes_) {
            const uint32_t* units = plane.wires + wire * plane.units;
            for (size_t u = 0; u < plane.units; ++u) {
                size_t unit = plane.firstUnit + u;
                words[unit / 2] |= uint64_t{units[u]} << (32 * (unit % 2));
            }
        }
    }
}

void OnePassNet::Run(const uint64_t* inputs) {
    if (!steps_ && connected_ && ran_) BuildSteps();
    if (slotted_) {
        RunSlots(&inputs, 1);
        return;
    }
    if (crew_) {
        crew_->Run(planes_.size(), [&](size_t p) { RunPlane(planes_[p], inputs); });
    } else {
        for (const Plane& plane : planes_) RunPlane(plane, inputs);
    }
    ran_ = true;
    Gather();
}

void OnePassNet::RunPlane(const Plane& plane, const uint64_t* inputs) {
    // A net without inputs is given no words at all.
    auto count = static_cast<size_t>(net_.InputCount);
    for (size_t k = 0; k < count; ++k) {
        for (size_t u = 0; u < plane.units; ++u) {
            size_t unit = plane.firstUnit + u;
            plane.wires[k * plane.units + u] = static_cast<uint32_t>(inputs[k * kWords + unit / 2] >> (32 * (unit % 2)));
        }
    }
    size_t zeros = net_.Values.size();
    std::fill_n(plane.wires + zeros * plane.units, plane.units, uint32_t{0});
    std::fill_n(plane.wires + (zeros + 1) * plane.units, plane.units, ~uint32_t{0});
    auto walk = [&]<size_t U>() {
        if (steps_) {
            WalkSteps<U>(net_, steps_.get(), plane.wires);
        } else {
            Walk<U>(net_, plane.wires, zeros);
        }
    };
    switch (plane.units) {
        case 1: walk.operator()<1>(); break;
        case 2: walk.operator()<2>(); break;
        case 3: walk.operator()<3>(); break;
        case 4: walk.operator()<4>(); break;
        case 5: walk.operator()<5>(); break;
        case 6: walk.operator()<6>(); break;
        case 7: walk.operator()<7>(); break;
        default: walk.operator()<kUnits>(); break;
    }
}
