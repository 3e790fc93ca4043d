#include "sim/one_pass_net.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "sim/zeroed_words.h"
#include "sim/share_out.h"

namespace {

constexpr uint64_t kZeroWords[OnePassNet::kWords] = {};
constexpr size_t kLineWords = 64 / sizeof(uint64_t);
static_assert(OnePassNet::kWords * sizeof(uint64_t) <= 64);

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

std::unique_ptr<OnePassNet> OnePassNet::Make(const TNet& net, size_t threads, const std::function<void(OnePassNet&)>& first) {
    if (threads == 0) threads = ThreadsForGates(net.Gates.size());
    std::unique_ptr<OnePassNet> engine(new OnePassNet(net, Lanes(net.Values.size() * kWords)));
    std::optional<std::vector<uint8_t>> states;
    // The first batch is run while the net is checked on the other threads; a run touches only the
    // lanes of wires the gate list names, whether or not the net settles in one pass.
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
    if (threads > 1 && first && static_cast<size_t>(net.WireCount) == net.Values.size()) {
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

// A wire's words in one cache line, not across two: on a large net nearly every read of an input
// is a miss.
OnePassNet::Lanes::Lanes(size_t words)
    : memory(std::make_unique_for_overwrite<uint64_t[]>(words + kLineWords)), words(words) {
    auto address = reinterpret_cast<uintptr_t>(memory.get());
    wires = memory.get() + (kLineWords - address / sizeof(uint64_t) % kLineWords) % kLineWords;
    AdviseHugePages(wires, words * sizeof(uint64_t));
}

void OnePassNet::Lanes::Touch() {
    constexpr size_t kPageWords = 4096 / sizeof(uint64_t);
    for (size_t at = 0; at < words; at += kPageWords) wires[at] = 0;
}

// The lanes are left as they come: every wire a gate reads is an input or written before, and an
// output that names a wire nothing writes reads words of its own. Clearing them first would be a
// pass over 32 bytes a wire before the first vector.
OnePassNet::OnePassNet(const TNet& net, Lanes lanes) : net_(net), lanes_(std::move(lanes)) {}

void OnePassNet::Connect(const std::vector<uint8_t>& states) {
    const TNet& net = net_;
    for (int32_t j = 0; j < net.OutputCount; ++j) {
        int32_t wire = net.Outputs[static_cast<size_t>(j)];
        // Nothing writes a wire still unknown after the pass.
        if (wire < 0 || states[static_cast<size_t>(wire)] == kUnknown) {
            unknownOutputs_.push_back(static_cast<size_t>(j));
            outputWords_.push_back(kZeroWords);
        } else {
            outputWords_.push_back(lanes_.wires + static_cast<size_t>(wire) * kWords);
        }
    }
}

void OnePassNet::Run(const uint64_t* inputs) {
    uint64_t* lanes = lanes_.wires;
    // A net without inputs is given no words at all.
    if (net_.InputCount > 0)
        std::memcpy(lanes, inputs, static_cast<size_t>(net_.InputCount) * kWords * sizeof(uint64_t));
    const int32_t* gateInputs = net_.GateInputs.data();
    const int32_t* gateOutputs = net_.GateOutputs.data();
    const TGate* gates = net_.Gates.data();
    size_t count = net_.Gates.size();
    for (size_t g = 0; g < count; ++g) {
        if (g + kGatesFetchedAhead < count) FetchInputs(gates[g + kGatesFetchedAhead], lanes, kWords);
        const TGate& gate = gates[g];
        if (!gate.DrivesOutput()) continue;
        uint64_t* out = lanes + static_cast<size_t>(gateOutputs[gate.FirstOutput]) * kWords;
        const int32_t* in = gateInputs + gate.FirstInput;
        uint64_t acc[kWords];
        // An and or or gate without inputs is a constant; so is an xor gate, 0.
        uint64_t start = gate.Kind == gkAnd ? ~uint64_t{0} : 0;
        for (size_t w = 0; w < kWords; ++w) acc[w] = start;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            const uint64_t* value = lanes + static_cast<size_t>(in[i]) * kWords;
            switch (gate.Kind) {
                case gkAnd: for (size_t w = 0; w < kWords; ++w) acc[w] &= value[w]; break;
                case gkOr: for (size_t w = 0; w < kWords; ++w) acc[w] |= value[w]; break;
                case gkXor: for (size_t w = 0; w < kWords; ++w) acc[w] ^= value[w]; break;
                case gkNot: for (size_t w = 0; w < kWords; ++w) acc[w] = ~value[w]; i = gate.InputCount; break;
                case gkSubNet: break;
            }
        }
        std::memcpy(out, acc, sizeof acc);
    }
}
