/*
 * Finds wiring in a described net that will not work as it reads, and reports each case as a
 * Finding at its place in the file. CheckGates looks at one gate at a time and compares a sub-net
 * gate's pins with those of the file it uses. CheckWires must come after it, since it hands the
 * file's subFile list over to analysis_; it then builds a table from wires to outputs and runs the
 * checks that look across gates. The driver, cycle and pass checks take their facts from
 * analysis_. The 2 in the messages is the value of a wire that is not known.
 */
#include "tools/check/description_checker.h"

#include <algorithm>

namespace description_check {

// The tests are independent, so one gate can get several findings: a not gate without pins gets
// both no-output and not-without-input. The comparison with a sub-net's file comes last because
// the loop moves on there for other gates.
void Checker::CheckGates(FileFacts& facts) {
    const TNet& net = *facts.net;
    auto wireName = [&](int32_t wire) { return Quoted(facts.wireNames[static_cast<size_t>(wire)]); };
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        Mark at = facts.gates[g];
        const char* kind = GateKindName(gate.Kind);
        if (gate.OutputCount == 0)
            Report(facts, Make(facts, "no-output", at, 0, std::string("this ") + kind + " gate has no output: it drives nothing"));
        if (gate.Kind == gkNot && gate.InputCount == 0)
            Report(facts, Make(facts, "not-without-input", at, 0, "this not gate has no input: it never acts"));
        if (gate.Kind == gkNot && gate.InputCount > 1)
            Report(facts, Make(facts, "extra-pins", at, 0,
                               "this not gate has " + std::to_string(gate.InputCount) + " inputs: it negates the first, " +
                                   wireName(gate.Input(0)) + "; the others only hold it back until they are known"));
        // Several outputs are normal for a sub-net gate, so it is left out. With exactly two
        // outputs the undriven one is named; with more they are only mentioned together.
        if (gate.Kind != gkSubNet && gate.OutputCount > 1)
            Report(facts, Make(facts, "extra-pins", at, 0,
                               std::string("this ") + kind + " gate has " + std::to_string(gate.OutputCount) + " outputs: it drives only the first, " +
                                   wireName(gate.Output(0)) + (gate.OutputCount == 2 ? "; " + wireName(gate.Output(1)) + " is not driven by it"
                                                                                      : "; the others are not driven by it")));
        size_t sub = facts.subFile[g];
        // Without a file there is nothing to compare the pins with. Below this line two name
        // tables are in play: wireName names wires of this file, subInput and subFacts.wireNames
        // those of the sub-net's file.
        if (gate.Kind != gkSubNet || sub == NetAnalysis::kNoFile) continue;
        const FileFacts& subFacts = *facts_[sub];
        const TNet& subNet = *subFacts.net;
        std::string file = Quoted(subFacts.name);
        auto subInput = [&](int32_t i) { return Quoted(subFacts.wireNames[static_cast<size_t>(i)]); };
        // "this gate has 2 inputs and 'x.txt' has 3: ", then what follows from it.
        auto counts = [&](int32_t ours, int32_t theirs, const char* one, const char* many) {
            return "this gate has " + Plural(static_cast<size_t>(ours), one, many) + " and " + file + " has " +
                   std::to_string(theirs) + ": ";
        };
        auto report = [&](std::string message) { Report(facts, Make(facts, "subnet-pins", at, 0, std::move(message))); };
        if (gate.InputCount < subNet.InputCount) {
            // With 1 input here and 4 in the sub-net, missing is 3: the message names the
            // sub-net's input at index 1, the first left without a wire, and adds "and 2 more".
            // The primary inputs are the first wires of a net, so an input's index is also its
            // index in wireNames.
            int32_t missing = subNet.InputCount - gate.InputCount;
            report(counts(gate.InputCount, subNet.InputCount, "input", "inputs") + "its input " + subInput(gate.InputCount) +
                   (missing > 1 ? " and " + std::to_string(missing - 1) + " more are" : " is") + " fed 2");
        } else if (gate.InputCount > subNet.InputCount) {
            int32_t extra = gate.InputCount - subNet.InputCount;
            report(counts(gate.InputCount, subNet.InputCount, "input", "inputs") +
                   (extra > 1 ? "the last " + std::to_string(extra) + " are never read, though the gate waits until they are known"
                              : "the last, " + wireName(gate.Input(gate.InputCount - 1)) +
                                    ", is never read, though the gate waits until it is known"));
        }
        if (gate.OutputCount < subNet.OutputCount) {
            int32_t dropped = subNet.OutputCount - gate.OutputCount;
            // The first output of the sub-net that has no pin here. A negative entry is an output
            // that names no wire, so it has no name to quote and is told by its place counted from
            // 1: with 2 pins here, Ordinal(3).
            int32_t first = subNet.Outputs[static_cast<size_t>(gate.OutputCount)];
            std::string name = first >= 0 ? Quoted(subFacts.wireNames[static_cast<size_t>(first)])
                                          : "the " + Ordinal(static_cast<size_t>(gate.OutputCount) + 1);
            report(counts(gate.OutputCount, subNet.OutputCount, "output", "outputs") + "its output " + name +
                   (dropped > 1 ? " and " + std::to_string(dropped - 1) + " more are" : " is") + " dropped");
        } else if (gate.OutputCount > subNet.OutputCount) {
            int32_t extra = gate.OutputCount - subNet.OutputCount;
            report(counts(gate.OutputCount, subNet.OutputCount, "output", "outputs") +
                   (extra > 1 ? "the last " + std::to_string(extra) + " are always 0"
                              : "the last, " + wireName(gate.Output(gate.OutputCount - 1)) + ", is always 0"));
        }
    }
}

namespace {

std::string WireName(const FileFacts& facts, size_t wire) { return Quoted(facts.wireNames[wire]); }

// "'a' -> 'b' -> 'a'": a long cycle shows its first and last wires and how many lie between.
std::string CyclePath(const FileFacts& facts, const GateCycle& cycle) {
    constexpr size_t kShownWires = 8;
    std::string path;
    for (size_t i = 0; i < cycle.wires.size(); ++i) {
        // With 10 wires the first 6 are shown, then "(3 more)" for indexes 6 to 8, then the last
        // one. Setting i to the last index lets the line below add that wire and ends the loop.
        if (cycle.wires.size() > kShownWires && i == kShownWires - 2) {
            path += "(" + std::to_string(cycle.wires.size() - kShownWires + 1) + " more) -> ";
            i = cycle.wires.size() - 1;
        }
        path += WireName(facts, static_cast<size_t>(cycle.wires[i])) + " -> ";
    }
    // The first wire is repeated to close the ring, so cycle.wires must not be empty.
    return path + WireName(facts, static_cast<size_t>(cycle.wires.front()));
}

// The outputs that wait on a cycle, sorted: reached from its unknown wires through unknown wires
// only. settles tells that no wire of it stays unknown.
std::vector<int32_t> WaitingOutputs(const TNet& net, const GateCycle& cycle, const Knowledge& known, const GatesByWire& readers,
                                    const std::vector<int32_t>& outputOf, bool& settles) {
    // A wire is marked when it enters the frontier, so it is followed once even if several gates
    // drive or read it. That also ends the walk, which would otherwise go round the cycle for
    // ever.
    std::vector<uint8_t> seen(net.Values.size(), 0);
    std::vector<size_t> frontier;
    for (uint32_t g : cycle.members) {
        const TGate& gate = net.Gates[g];
        for (int32_t i = 0; i < DrivenOutputs(gate); ++i) {
            size_t wire = static_cast<size_t>(gate.Output(i));
            if (!known.wires[wire] && !seen[wire]) seen[wire] = 1, frontier.push_back(wire);
        }
    }
    // Must be read before the walk empties the frontier: at this point it holds just the unknown
    // wires that the cycle's own gates drive.
    settles = frontier.empty();
    std::vector<int32_t> stuck;
    while (!frontier.empty()) {
        size_t wire = frontier.back();
        frontier.pop_back();
        // outputOf keeps one output for each wire, so a wire printed by two outputs is counted
        // once here.
        if (outputOf[wire] >= 0) stuck.push_back(outputOf[wire]);
        for (const uint32_t* r = readers.begin(wire); r != readers.end(wire); ++r) {
            const TGate& gate = net.Gates[*r];
            for (int32_t i = 0; i < DrivenOutputs(gate); ++i) {
                size_t next = static_cast<size_t>(gate.Output(i));
                if (!known.wires[next] && !seen[next]) seen[next] = 1, frontier.push_back(next);
            }
        }
    }
    // CheckCycles names stuck[0], so sorting makes that the lowest output index, whatever order
    // the walk took.
    std::sort(stuck.begin(), stuck.end());
    return stuck;
}

}  // namespace

void Checker::CheckWires(FileFacts& facts) {
    // Done before the test of facts.reported, so the analysis also gets the nets of files that are
    // not reported on. The move takes subFile away from facts; CheckGates cannot run on this file
    // afterwards.
    const TNet& net = *facts.net;
    // The gates of this file are checked already: the analysis keeps their files from here on.
    analysis_.AddFile(facts.number, net, std::move(facts.subFile));
    if (!facts.reported) return;
    size_t wires = net.Values.size();
    // By wire: the first net output that is that wire, -1 for none.
    std::vector<int32_t> outputOf;
    FillInHugePages(outputOf, wires, -1);
    // Counts down so that the lowest output wins: if outputs 0 and 2 are both wire 5, outputOf[5]
    // is set to 2 and then to 0. Outputs that name no wire are negative and must not be used as an
    // index.
    for (size_t j = net.Outputs.size(); j-- > 0;)
        if (net.Outputs[j] >= 0) outputOf[static_cast<size_t>(net.Outputs[j])] = static_cast<int32_t>(j);
    CheckDrivers(facts, outputOf);
    CheckOwnInputs(facts);
    CheckOutputNames(facts);
    // Asking first spares the search for cycles, and below it the count of passes, when the check
    // is switched off.
    if (enabled_("cycle")) CheckCycles(facts, outputOf);
    if (enabled_("passes")) CheckPasses(facts);
}

void Checker::CheckDrivers(FileFacts& facts, const std::vector<int32_t>& outputOf) {
    const TNet& net = *facts.net;
    size_t number = facts.number;
    for (size_t w = 0; w < net.Values.size(); ++w) {
        uint32_t count = analysis_.DriverCount(number, w);
        bool primary = w < static_cast<size_t>(net.InputCount);
        // For a primary input a single driver is already one too many, as the input brings a value
        // of its own. Other wires are reported only from the second driver on.
        if (primary && count > 0) {
            Finding finding = Make(facts, "multiple-drivers", facts.gates[analysis_.FirstDriver(number, w)], 0,
                                   "this gate drives the primary input " + WireName(facts, w) +
                                       ": once it acts, the gate's value replaces the input's");
            finding.notes.push_back({At(facts, facts.wireLine[w]), "the primary input"});
            Report(facts, std::move(finding));
        } else if (count > 1) {
            // The list of drivers is made only for a net that has such a wire.
            const GatesByWire& drivers = analysis_.DriversOf(number);
            std::vector<uint32_t> distinct;
            for (const uint32_t* d = drivers.begin(w); d != drivers.end(w); ++d)
                if (distinct.empty() || distinct.back() != *d) distinct.push_back(*d);
            Finding finding = Make(facts, "multiple-drivers", facts.gates[distinct[1]], 0,
                                   "wire " + WireName(facts, w) + " is driven by " + std::to_string(distinct.size()) +
                                       " gates: in each pass the last of them to act sets it");
            finding.notes.push_back({At(facts, facts.gates[distinct[0]]), "driven also here"});
            // With drivers 4, 7 and 9 the finding stands at gate 7, the first note at 4, and this
            // loop adds 9. kListedPlaces limits the notes only; the message still gives the full
            // number.
            for (size_t d = 2; d < distinct.size() && d < kListedPlaces; ++d)
                finding.notes.push_back({At(facts, facts.gates[distinct[d]]), "and here"});
            Report(facts, std::move(finding));
        }
        // A wire that nothing reads and that is no output does no harm undriven, so it is passed
        // over.
        if (!primary && count == 0 && (analysis_.IsRead(number, w) || outputOf[w] >= 0))
            Report(facts, Make(facts, "undriven", facts.wireLine[w], facts.wireNames[w].size(),
                               "wire " + WireName(facts, w) + " is read, but no gate drives it and it is no input: it stays 2"));
    }
}

// A gate whose output is one of its own inputs.
void Checker::CheckOwnInputs(FileFacts& facts) {
    const TNet& net = *facts.net;
    size_t wires = net.Values.size();
    // The stamp marks the inputs of the gate at hand.
    std::vector<uint32_t> stamp;
    // UINT32_MAX stands for "no gate yet". Stamping with the gate's own number saves clearing the
    // table between gates: if gate 3 reads wire 5, stamp[5] is 3, which gate 4 sees as not its
    // own.
    FillInHugePages(stamp, wires, UINT32_MAX);
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        for (int32_t i = 0; i < gate.InputCount; ++i) stamp[static_cast<size_t>(gate.Input(i))] = static_cast<uint32_t>(g);
        int32_t driven = DrivenOutputs(gate);
        for (int32_t i = 0; i < driven; ++i) {
            size_t wire = static_cast<size_t>(gate.Output(i));
            if (stamp[wire] != g) continue;
            std::string extra;
            // The values 1 for an and gate and 0 for an or gate are those that leave the result to
            // the other inputs, so the fed-back input has no say.
            if (gate.Kind == gkAnd || gate.Kind == gkOr)
                extra = std::string(": it writes ") + (gate.Kind == gkAnd ? "1" : "0") +
                        " there before it reads its inputs, so that input reads " + (gate.Kind == gkAnd ? "1" : "0");
            Report(facts, Make(facts, "own-input", facts.gates[g], 0,
                               "this " + std::string(GateKindName(gate.Kind)) + " gate drives " + WireName(facts, wire) +
                                   ", which is also one of its inputs" + extra));
            // One finding for a gate is enough, even if a sub-net gate feeds back several outputs.
            break;
        }
    }
}

void Checker::CheckOutputNames(FileFacts& facts) {
    size_t wires = facts.net->Values.size();
    std::vector<std::string> names;
    // The names are copied only when an output needs a suggestion, and not above 100000 wires,
    // where comparing with each name would cost too much.
    bool suggest = wires <= 100000 && !facts.unmatchedOutputs.empty();
    if (suggest)
        for (size_t w = 0; w < wires; ++w) names.emplace_back(facts.wireNames[w]);
    std::vector<std::pair<size_t, std::string>> unmatched(facts.unmatchedOutputs.begin(), facts.unmatchedOutputs.end());
    // Sorting by output index gives the findings in the order of the outputs, whatever order
    // unmatchedOutputs has.
    std::sort(unmatched.begin(), unmatched.end());
    for (const auto& [j, output] : unmatched) {
        Mark at = facts.outputs[j];
        std::string nearest = suggest ? NearestName(output, names) : "";
        Report(facts, Make(facts, "output-no-wire", at, 0,
                           "output " + Quoted(output) + " names no wire: it prints 2" +
                               (nearest.empty() ? std::string() : "; did you mean " + Quoted(nearest) + "?")));
    }
}

void Checker::CheckCycles(FileFacts& facts, const std::vector<int32_t>& outputOf) {
    const TNet& net = *facts.net;
    bool resets = NetResets(net);
    const Knowledge& known = analysis_.Known(facts.number, net.InputCount);
    for (const GateCycle& cycle : analysis_.Cycles(facts.number)) {
        bool settles = false;
        std::vector<int32_t> stuck = WaitingOutputs(net, cycle, known, analysis_.ReadersOf(facts.number), outputOf, settles);
        std::string outcome;
        // A net that sets no wire has nothing to settle: the net-end finding tells what it does.
        if (!resets) {
            // The order of these cases matters: a cycle that settles also leaves stuck empty, so
            // settles has to be asked before stuck.empty().
            outcome = "the file has no honoured </net>, so " + NoResetConsequence(net);
        } else if (settles) {
            outcome = "a wire of it is known from outside, so it settles";
        } else if (stuck.empty()) {
            outcome = "its wires stay 2, though no output waits on them";
        } else {
            outcome = "its wires stay 2, and so " + std::string(stuck.size() == 1 ? "does output " : "do outputs ") +
                      WireName(facts, static_cast<size_t>(net.Outputs[static_cast<size_t>(stuck[0])]));
            if (stuck.size() > 1) outcome += " and " + std::to_string(stuck.size() - 1) + " more";
        }
        Finding finding = Make(facts, "cycle", facts.gates[cycle.gates.front()], 0,
                               "these " + std::to_string(cycle.members.size()) + " gates feed each other through " +
                                   CyclePath(facts, cycle) + "; " + outcome);
        // gates and wires run in step: gate i reads wire i - 1 and drives wire i. For 'a' -> 'b'
        // -> 'a' the finding stands at the gate that drives 'a', and the one note says "reads 'a'
        // and drives 'b'".
        for (size_t i = 1; i < cycle.gates.size() && i < kListedPlaces; ++i)
            finding.notes.push_back({At(facts, facts.gates[cycle.gates[i]]),
                                     "reads " + WireName(facts, static_cast<size_t>(cycle.wires[i - 1])) + " and drives " +
                                         WireName(facts, static_cast<size_t>(cycle.wires[i]))});
        if (resets && !settles) {
            // The last wire closes the ring: the gate at the front reads it, which is why both
            // notes stand at that gate.
            std::string fedBack = WireName(facts, static_cast<size_t>(cycle.wires.back()));
            finding.notes.push_back(
                {At(facts, facts.gates[cycle.gates.front()]),
                 "a gate acts only when all its inputs are known, so a loop that starts at 2 stays 2: for a latch, make " +
                     fedBack + " a primary input holding the present state, let the gate that drives it drive a new "
                     "wire, and print that wire as the next state (docs/feedback.md shows one)"});
            finding.notes.push_back({At(facts, facts.gates[cycle.gates.front()]),
                                     "leaving out </net> keeps wire values from one vector to the next, but then no "
                                     "vector applies its inputs either"});
        }
        Report(facts, std::move(finding));
    }
}

void Checker::CheckPasses(FileFacts& facts) {
    // The message speaks of the passes one vector needs, which is told only for a net that resets
    // between vectors.
    if (!NetResets(*facts.net)) return;
    NetAnalysis::Passes passes = analysis_.PassesOf(facts.number);
    // A negative lateGate means that no gate reads a wire before its driver, so lateWire and
    // lateDriver are used only past this line.
    if (passes.lateGate < 0) return;
    std::string wire = WireName(facts, static_cast<size_t>(passes.lateWire));
    Finding finding = Make(facts, "passes", facts.gates[static_cast<size_t>(passes.lateGate)], 0,
                           "a vector needs " + std::to_string(passes.passes) +
                               " passes: gates are listed against the signal flow, and this one reads " + wire +
                               " before it is driven");
    finding.notes.push_back({At(facts, facts.gates[static_cast<size_t>(passes.lateDriver)]), wire + " is driven here, further down"});
    Report(facts, std::move(finding));
}

}  // namespace description_check
