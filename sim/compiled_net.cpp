// The engine is in stages, each in a file of its own: the knownness pass records what the pass loop
// would do as operations (knownness.cpp, into program_builder.cpp), emission turns the operations
// the outputs need into register instructions (emission.cpp), and program_run.cpp runs them. This
// file joins the stages and bounds the work of the first.
#include "sim/compiled_net.h"

#include <algorithm>
#include <cstring>

#include "sim/emission.h"
#include "sim/generated_code.h"
#include "sim/knownness.h"
#include "sim/one_pass_net.h"
#include "sim/program.h"
#include "sim/program_builder.h"
#include "sim/share_out.h"


namespace {

// Feedback that keeps changing can make the program grow with the number of passes: past this
// many operations, or gates looked at, per flat gate the reference is the better engine. A net in
// signal-flow order needs about one of each per gate; the allowances let small nets with many
// passes compile all the same. They are bounds against runaway growth, not tuned for speed.
constexpr size_t kOperationsPerGate = 16;
constexpr size_t kOperationAllowance = size_t{1} << 20;
constexpr size_t kVisitsPerGate = 64;
constexpr size_t kVisitAllowance = size_t{1} << 22;

size_t FlatGateCount(const TNet& net) {
    size_t count = net.Gates.size();
    for (const TGate& gate : net.Gates)
        if (gate.SubNet) count += FlatGateCount(*gate.SubNet);
    return count;
}

// Only a program of at most this many operations, and as many instructions, is run by generated
// code, some 20 bytes of it an instruction: a large net keeps its memory a gate as it was.
constexpr size_t kMostGeneratedInstructions = size_t{1} << 18;

// The words of an output that is the same in every lane.
constexpr uint64_t kZeroWords[CompiledNet::kWords] = {};
constexpr uint64_t kOneWords[CompiledNet::kWords] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
static_assert(CompiledNet::kWords == 4);

}  // namespace

std::unique_ptr<CompiledNet> CompiledNet::Compile(const TNet& net, int32_t knownInputs, size_t threads, Kernel kernel) {
    if (threads == 0) threads = ThreadsForGates(net.Gates.size());
    // A net that settles in one pass is flat and resets its wires: one walk tells all three.
    bool onePass = SettlesInOnePass(net, threads);
    if (!onePass && !ResetsAllWires(net)) return nullptr;
    knownInputs = std::clamp(knownInputs, 0, net.InputCount);
    size_t gates = onePass ? net.Gates.size() : FlatGateCount(net);
    ProgramBuilder builder(kOperationsPerGate * gates + kOperationAllowance, !onePass);
    // Each gate of such a net is one operation at most, on its own inputs, and each input one of
    // one operand.
    if (onePass) {
        auto inputs = static_cast<size_t>(net.InputCount);
        builder.Reserve(2 + inputs + gates, inputs + net.GateInputs.size());
    }
    KnownnessPass pass(builder, kVisitsPerGate * gates + kVisitAllowance, onePass, threads);
    std::vector<uint32_t> inputs(static_cast<size_t>(net.InputCount), kNotKnown), outputs;
    for (int32_t k = 0; k < knownInputs; ++k) inputs[static_cast<size_t>(k)] = builder.Input(k);
    if (!pass.Settle(net, inputs, outputs) || builder.OverBudget()) return nullptr;
    // The code that neighbouring instructions share values in is laid out as built; stretches of
    // one kind are for the interpreted loop.
    bool generated =
        kernel == Kernel::kFastest && builder.Size() <= kMostGeneratedInstructions && GeneratedCode::Possible();
    std::unique_ptr<Program> program =
        EmitProgram(builder, outputs, knownInputs, threads, generated ? Layout::kAsBuilt : Layout::kByKind);
    if (!program) return nullptr;
    if (generated && program->code.size() <= kMostGeneratedInstructions)
        program->generated = GeneratedCode::For(program->code.data(), program->code.data() + program->code.size());
    return std::unique_ptr<CompiledNet>(new CompiledNet(std::move(program)));
}

CompiledNet::CompiledNet(std::shared_ptr<const Program> program)
    : program_(std::move(program)), registers_(program_->registerCount * kWords, 0) {
    for (size_t j = 0; j < program_->outputs.size(); ++j) {
        const Program::Output& output = program_->outputs[j];
        switch (output.source) {
            case Program::Source::kRegister: outputWords_.push_back(Program::Register(registers_.data(), output.reg)); break;
            case Program::Source::kOne: outputWords_.push_back(kOneWords); break;
            case Program::Source::kNotKnown: unknownOutputs_.push_back(j); [[fallthrough]];
            case Program::Source::kZero: outputWords_.push_back(kZeroWords); break;
        }
    }
}

std::unique_ptr<CompiledNet> CompiledNet::Twin() const { return std::unique_ptr<CompiledNet>(new CompiledNet(program_)); }

CompiledNet::~CompiledNet() = default;
int32_t CompiledNet::KnownInputs() const { return program_->knownInputs; }
size_t CompiledNet::OperationCount() const { return program_->operationCount + program_->inputs.size(); }

void CompiledNet::Run(const uint64_t* inputs) {
    const Program& p = *program_;
    for (const auto& [input, r] : p.inputs)
        std::memcpy(Program::Register(registers_.data(), r), inputs + static_cast<size_t>(input) * kWords, kWords * 8);
    if (kernel_ == Kernel::kInterpreted)
        p.RunInterpreted(registers_.data());
    else
        p.Run(registers_.data());
}

bool CompiledNet::RunsGeneratedCode() const { return kernel_ == Kernel::kFastest && program_->generated; }
