#include "tools/check/explain.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <filesystem>
#include <optional>
#include <set>

#include "app/vector_lines.h"
#include "app/vectors.h"
#include "platform/control_bytes.h"
#include "platform/file_system.h"
#include "platform/text_files.h"
#include "sim/gates_by_wire.h"
#include "tools/check/explained_vector.h"
#include "tools/check/text.h"
#include "tools/check/why_chain.h"
#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"
#include "tools/export/described_net.h"
#include "tools/export/dot_writer.h"
#include "tools/export/render.h"

namespace {

// A long run of steps that each wait for just the next is shown by its first and last few.
constexpr size_t kRunEnds = 4;
// Lines of chains in one explanation: a huge net with many causes is cut short.
constexpr size_t kMaxLines = 1000;
// Wire names in one step, and wires shown at each end of a long cycle.
constexpr size_t kNamesShown = 8;
constexpr size_t kCycleEnds = 6;

size_t LineNumberOf(const std::string& vector) {
    size_t number = 0;
    const char* first = vector.data() + 1;
    const char* last = vector.data() + vector.size();
    auto [end, error] = std::from_chars(first, last, number);
    if (first == last || error != std::errc() || end != last || number == 0)
        throw EUsageError("'" + vector + "' is not a vector line; use @N with N from 1");
    return number;
}

// The title shows a vector line up to the net's inputs or this many characters, whichever is more:
// the rest changes nothing, and a line of millions would bury the explanation.
constexpr size_t kShownCharacters = 1000;

// Opened before the design loads, so that a wrong name shows at once.
FileHandle OpenVectorFile(const std::string& fileName) {
    int fd = OpenForReading(fileName);
    if (fd < 0) {
        int error = errno;
        throw EBadInput(fileName, 0, std::string("cannot open: ") + std::strerror(error));
    }
    return FileHandle(fd);
}

struct VectorLine {
    std::string text;  // the first characters, as many as were asked for
    uint64_t length = 0;
};

// Read as gatesim reads the vector file, so that line N is the N-th result line's vector. Only
// keep characters of it are held, and none of the lines before it.
VectorLine VectorLineOf(FileHandle file, const std::string& fileName, size_t number, size_t keep) {
    size_t count = 0;
    try {
        VectorLines lines(std::move(file));
        lines.KeepAtMost(number == 1 ? keep : 0);
        std::string_view line;
        while (lines.Next(line)) {
            if (++count == number) return {std::string(line), lines.LineLength()};
            if (count + 1 == number) lines.KeepAtMost(keep);
        }
    } catch (const EError& error) {
        throw EBadInput(fileName, 0, "cannot read: " + error.Message());
    }
    throw EBadInput(fileName, 0,
                    "there is no line " + std::to_string(number) + "; the file has " + std::to_string(count) +
                        (count == 1 ? " line" : " lines"));
}

std::string Shown(const std::string& line) {
    if (line.empty()) return "(empty)";
    std::string shown = line;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32) c = '?';
    return shown;
}

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'", or the first few and how many more.
std::string NameList(const std::vector<std::string>& names, size_t total) {
    std::string list;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) list += k + 1 == total ? " and " : ", ";
        list += Quoted(names[k]);
    }
    if (total > names.size()) list += " and " + std::to_string(total - names.size()) + " more";
    return list;
}

std::string GatePlace(const DescribedFile& file, size_t g) {
    return PlaceText(file, file.gateLines[g], file.gateColumns[g]);
}

std::string WirePlace(const DescribedFile& file, int32_t w) {
    auto index = static_cast<size_t>(w);
    return PlaceText(file, file.wireLines[index], file.wireColumns[index]);
}

std::string OutputPlace(const DescribedFile& file, int32_t j) {
    auto index = static_cast<size_t>(j);
    return PlaceText(file, file.outputLines[index], file.outputColumns[index]);
}

std::string GateName(const TGate& gate, const DescribedFile& file, size_t g) {
    return gate.Kind == gkSubNet ? file.gateTypes[g] : GateKindName(gate.Kind);
}

// The gates that write each wire: a gate of kind and, or, xor or not writes only its first output.
GatesByWire DriversOf(const TNet& net) {
    return GateDrivers(net, [](const TGate& gate) { return gate.Kind == gkSubNet ? gate.OutputCount : std::min(gate.OutputCount, 1); });
}

// Prints the steps of the chains. Lines go out at once, except the middle of a long run of links
// (steps that wait for just the step after them), which is counted instead.
class StepPrinter {
public:
    explicit StepPrinter(std::ostream& out) : out_(out) {}

    void Header(const std::string& text) {
        EndRun();
        Put(text);
    }

    void Step(const std::string& text, bool link) {
        if (!link) {
            EndRun();
            Put("  " + text);
            return;
        }
        if (++run_ <= kRunEnds) {
            Put("  " + text);
            return;
        }
        tail_.push_back("  " + text);
        if (tail_.size() > kRunEnds) {
            tail_.pop_front();
            ++dropped_;
        }
    }

    void EndRun() {
        if (dropped_ > 0) Put("  ... " + std::to_string(dropped_) + " more steps like these ...");
        for (const std::string& line : tail_) Put(line);
        tail_.clear();
        run_ = dropped_ = 0;
    }

    bool Full() const { return full_; }

private:
    void Put(const std::string& text) {
        if (full_) return;
        if (lines_ == kMaxLines) {
            out_ << "  ... the explanation stops here, after " << kMaxLines << " lines\n";
            full_ = true;
            return;
        }
        out_ << EscapeControlBytes(text) << '\n';
        ++lines_;
    }

    std::ostream& out_;
    size_t run_ = 0;
    size_t dropped_ = 0;
    size_t lines_ = 0;
    std::deque<std::string> tail_;
    bool full_ = false;
};

// Follows unknown wires back to their causes, depth first with a stack of its own, so that neither a
// long chain nor deep nesting grows the call stack. Each wire is explained once.
class Explainer {
public:
    Explainer(const DescribedDesign& design, size_t lineLength, std::ostream& out)
        : design_(design), lineLength_(lineLength), printer_(out) {
        ScopeOf(*design.top, 0, kNone, 0);
    }

    void Output(int32_t j) {
        const TNet& top = *design_.top;
        if (printer_.Full() || top.OutputValue(j) != ValueUnknown) return;
        const DescribedFile& file = design_.files.front();
        const std::string& name = file.outputNames[static_cast<size_t>(j)];
        printer_.Header(name + " is 2 because:");
        int32_t w = top.Outputs[static_cast<size_t>(j)];
        if (w < 0)
            printer_.Step(OutputPlace(file, j) + " output " + Quoted(name) + " names no wire, so it reads as unknown", false);
        else
            Walk({0, w, -1});
    }

    void Finish() { printer_.EndRun(); }

private:
    static constexpr size_t kNone = SIZE_MAX;
    static constexpr int64_t kUnseen = -1;
    static constexpr int64_t kExplained = -2;
    // Where a wire's explanation begins, besides at a gate of its own net.
    static constexpr int32_t kOwnPlace = -1;
    static constexpr int32_t kParentGate = -2;

    // One net as the walk meets it: the top net, or the own net of one sub-network gate.
    struct Scope {
        const TNet* net;
        size_t file;
        size_t parent;  // kNone for the top net
        size_t gate;    // the sub-network gate in the parent's net
        std::vector<int64_t> state;      // by wire: kUnseen, kExplained, or its depth on the walk's path
        std::vector<int32_t> firstPlace;  // by wire: a gate index, kOwnPlace or kParentGate
    };
    struct Child {
        size_t scope;
        int32_t wire;
        int32_t gate;  // the gate that waits for it; -1 for a sub-network's output
    };
    // A wire on the walk's path; its children are pending_[begin] to pending_[end - 1].
    struct Frame {
        size_t scope;
        int32_t wire;
        size_t begin, next, end;
    };

    size_t ScopeOf(const TNet& net, size_t file, size_t parent, size_t gate) {
        auto [it, added] = scopeOfNet_.emplace(&net, scopes_.size());
        if (added)
            scopes_.push_back({&net, file, parent, gate, std::vector<int64_t>(net.Values.size(), kUnseen),
                               std::vector<int32_t>(net.Values.size(), kOwnPlace)});
        return it->second;
    }

    const GatesByWire& DriversFor(size_t file) {
        auto it = drivers_.find(file);
        if (it == drivers_.end()) it = drivers_.emplace(file, DriversOf(*design_.files[file].net)).first;
        return it->second;
    }

    const std::string& WireName(size_t scope, int32_t w) const {
        return design_.files[scopes_[scope].file].wireNames[static_cast<size_t>(w)];
    }

    std::string FirstPlace(size_t s, int32_t w) const {
        const Scope& scope = scopes_[s];
        int32_t first = scope.firstPlace[static_cast<size_t>(w)];
        if (first >= 0) return GatePlace(design_.files[scope.file], static_cast<size_t>(first));
        if (first == kParentGate) return GatePlace(design_.files[scopes_[scope.parent].file], scope.gate);
        return WirePlace(design_.files[scope.file], w);
    }

    void Walk(Child root) {
        Visit(root);
        while (!frames_.empty() && !printer_.Full()) {
            Frame& frame = frames_.back();
            if (frame.next == frame.end) {
                scopes_[frame.scope].state[static_cast<size_t>(frame.wire)] = kExplained;
                pending_.resize(frame.begin);
                frames_.pop_back();
                continue;
            }
            Visit(pending_[frame.next++]);
        }
        frames_.clear();
        pending_.clear();
    }

    void Visit(Child child) {
        int64_t state = scopes_[child.scope].state[static_cast<size_t>(child.wire)];
        if (state == kExplained) {
            printer_.Step(FirstPlace(child.scope, child.wire) + " " + Quoted(WireName(child.scope, child.wire)) +
                              " stayed unknown, as shown above",
                          false);
            return;
        }
        if (state >= 0) {
            Cycle(child, static_cast<size_t>(state));
            return;
        }
        scopes_[child.scope].state[static_cast<size_t>(child.wire)] = static_cast<int64_t>(frames_.size());
        size_t begin = pending_.size();
        Steps(child.scope, child.wire);
        frames_.push_back({child.scope, child.wire, begin, begin, pending_.size()});
    }

    // The wires on the path from the one met again down to the gate that waits for it.
    void Cycle(const Child& child, size_t depth) {
        const DescribedFile& file = design_.files[scopes_[child.scope].file];
        size_t count = frames_.size() - depth + 1;
        auto nameAt = [&](size_t k) {
            return Quoted(WireName(child.scope, k + 1 == count ? child.wire : frames_[depth + k].wire));
        };
        std::string names;
        for (size_t k = 0; k < count; ++k) {
            if (count > 2 * kCycleEnds + 1 && k == kCycleEnds) {
                names += " -> ... (" + std::to_string(count - 2 * kCycleEnds) + " more) ...";
                k = count - kCycleEnds - 1;
                continue;
            }
            names += (k > 0 ? " -> " : "") + nameAt(k);
        }
        std::string place = child.gate >= 0 ? GatePlace(file, static_cast<size_t>(child.gate)) : WirePlace(file, child.wire);
        printer_.Step(place + " a cycle, each wire waiting for the next: " + names, false);
    }

    // Prints why wire w of scope s is 2 and queues the wires that explanation waits for.
    void Steps(size_t s, int32_t w) {
        const TNet& net = *scopes_[s].net;
        size_t fileIndex = scopes_[s].file;
        const DescribedFile& file = design_.files[fileIndex];
        const std::string& name = WireName(s, w);
        size_t queued = pending_.size();
        std::vector<std::string> lines;
        int32_t first = kOwnPlace;
        auto at = [&](int32_t place) {
            if (lines.empty()) first = place;
        };

        if (w < net.InputCount && w < net.WireCount) {
            if (s == 0 && static_cast<size_t>(w) >= lineLength_) {
                at(kOwnPlace);
                lines.push_back(WirePlace(file, w) + " " + Quoted(name) + " is primary input " + std::to_string(w + 1) +
                                ", which the vector line (" + std::to_string(lineLength_) +
                                (lineLength_ == 1 ? " character" : " characters") + ") does not give");
            } else if (s != 0) {
                const Scope& scope = scopes_[s];
                const DescribedFile& outer = design_.files[scopes_[scope.parent].file];
                const TGate& gate = scopes_[scope.parent].net->Gates[scope.gate];
                if (w >= gate.InputCount) {
                    at(kParentGate);
                    lines.push_back(GatePlace(outer, scope.gate) + " the " + outer.gateTypes[scope.gate] + " gate has " +
                                    std::to_string(gate.InputCount) + (gate.InputCount == 1 ? " input" : " inputs") +
                                    " but " + file.path + " has " + std::to_string(net.InputCount) +
                                    ", so its input " + std::to_string(w + 1) + " " + Quoted(name) + " is fed 2");
                }
            }
        }

        const GatesByWire& drivers = DriversFor(fileIndex);
        bool readyDriver = false;
        auto wire = static_cast<size_t>(w);
        for (uint32_t k = drivers.start[wire]; k < drivers.start[wire + 1]; ++k) {
            uint32_t g = drivers.gates[k];
            if (k > drivers.start[wire] && drivers.gates[k - 1] == g) continue;
            const TGate& gate = net.Gates[g];
            std::string where = GatePlace(file, g) + " the " + GateName(gate, file, g) + " gate driving " + Quoted(name);
            if (gate.Kind == gkNot && gate.InputCount == 0) {
                at(static_cast<int32_t>(g));
                lines.push_back(where + " has no input, so it never acts");
                continue;
            }
            std::vector<std::string> names;
            size_t unknown = 0;
            std::unordered_set<int32_t> seen;
            for (int32_t i = 0; i < gate.InputCount; ++i) {
                int32_t input = gate.Input(i);
                if (net.Values[static_cast<size_t>(input)] != ValueUnknown || !seen.insert(input).second) continue;
                if (names.size() < kNamesShown) names.push_back(WireName(s, input));
                ++unknown;
                pending_.push_back({s, input, static_cast<int32_t>(g)});
            }
            if (unknown > 0) {
                at(static_cast<int32_t>(g));
                lines.push_back(where + " never acted: " + (unknown == 1 ? "its input " : "its inputs ") +
                                NameList(names, unknown) + " stayed unknown");
                continue;
            }
            if (gate.Kind != gkSubNet) {
                readyDriver = true;
                continue;
            }
            // The gate acted; the last of its outputs that names w is the one that wrote it.
            int32_t j = gate.OutputCount - 1;
            while (gate.Output(j) != w) --j;
            const TNet& sub = *gate.SubNet;
            if (j >= sub.OutputCount || sub.OutputValue(j) != ValueUnknown) continue;
            size_t subFileIndex = file.subFiles[g];
            const DescribedFile& subFile = design_.files[subFileIndex];
            const std::string& output = subFile.outputNames[static_cast<size_t>(j)];
            at(static_cast<int32_t>(g));
            lines.push_back(where + " acted, but its sub-network left output " + std::to_string(j + 1) + " " +
                            Quoted(output) + " unknown");
            int32_t inner = sub.Outputs[static_cast<size_t>(j)];
            if (inner < 0)
                lines.push_back(OutputPlace(subFile, j) + " output " + Quoted(output) + " names no wire, so it reads as unknown");
            else
                pending_.push_back({ScopeOf(sub, subFileIndex, s, g), inner, -1});
        }

        if (lines.empty()) {
            if (readyDriver) {
                uint32_t g = drivers.gates[drivers.start[wire]];
                at(static_cast<int32_t>(g));
                lines.push_back(GatePlace(file, g) + " " + Quoted(name) +
                                " ended unknown: its gates had their inputs but had not acted when the passes ended");
            } else {
                at(kOwnPlace);
                lines.push_back(WirePlace(file, w) + " " + Quoted(name) + " is driven by no gate" +
                                (w < net.InputCount ? "" : " and is no primary input"));
            }
        }
        // The scopes may have grown: index again.
        scopes_[s].firstPlace[wire] = first;
        bool link = lines.size() == 1 && pending_.size() == queued + 1;
        for (const std::string& line : lines) printer_.Step(line, link);
    }

    const DescribedDesign& design_;
    size_t lineLength_;
    StepPrinter printer_;
    std::vector<Scope> scopes_;
    std::unordered_map<const TNet*, size_t> scopeOfNet_;
    std::unordered_map<size_t, GatesByWire> drivers_;
    std::vector<Frame> frames_;
    std::vector<Child> pending_;
};

// The nets whose values belong to this vector: the top net, and the own net of every sub-network
// gate that acted on the inputs it ends with. Another gate's net still holds an older evaluation
// or none, so the diagram shows its wires as unknown.
std::unordered_set<const TNet*> SettledNets(const TNet& top) {
    std::unordered_set<const TNet*> settled{&top};
    std::vector<const TNet*> stack{&top};
    while (!stack.empty()) {
        const TNet& net = *stack.back();
        stack.pop_back();
        for (const TGate& gate : net.Gates) {
            if (!gate.SubNet) continue;
            const TNet& sub = *gate.SubNet;
            bool acted = true;
            for (int32_t i = 0; i < gate.InputCount && acted; ++i) {
                TWireValue value = net.Values[static_cast<size_t>(gate.Input(i))];
                acted = value != ValueUnknown && (i >= sub.InputCount || i >= sub.WireCount ||
                                                  sub.Values[static_cast<size_t>(i)] == value);
            }
            if (acted && settled.insert(&sub).second) stack.push_back(&sub);
        }
    }
    return settled;
}

// The outputs a request names, by index; a name matches as a wire name does, without regard to case.
std::vector<int32_t> RequestedOutputs(const DescribedFile& top, const ExplainRequest& request) {
    std::vector<int32_t> chosen;
    auto folded = [](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    if (request.all)
        for (size_t j = 0; j < top.outputNames.size(); ++j) chosen.push_back(static_cast<int32_t>(j));
    for (const std::string& name : request.outputs) {
        auto found = std::find_if(top.outputNames.begin(), top.outputNames.end(),
                                  [&](const std::string& output) { return folded(output) == folded(name); });
        if (found == top.outputNames.end()) {
            std::string known;
            for (size_t j = 0; j < top.outputNames.size(); ++j)
                known += (j == 0 ? "" : j + 1 == top.outputNames.size() ? " and " : ", ") + Quoted(top.outputNames[j]);
            throw EUsageError(top.outputNames.empty() ? top.path + " has no outputs"
                                                      : "no output " + Quoted(name) + " in " + top.path + "; its outputs are " + known);
        }
        chosen.push_back(static_cast<int32_t>(found - top.outputNames.begin()));
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

// Why each requested output that is known holds its value; the outputs that are 2 were explained
// above. Returns the wires of the chains, for the diagram.
std::set<std::pair<const TNet*, int32_t>> ExplainKnown(const DescribedDesign& design, const std::vector<int32_t>& chosen,
                                                       std::ostream& out) {
    std::set<std::pair<const TNet*, int32_t>> chain;
    const DescribedFile& top = design.files.front();
    // Indentation shows which step explains which; deep chains stop indenting here.
    constexpr size_t kDeepestIndent = 16;
    for (int32_t j : chosen) {
        TWireValue value = design.top->OutputValue(j);
        if (value == ValueUnknown) continue;
        out << top.outputNames[static_cast<size_t>(j)] << " is " << value << " because:\n";
        std::vector<WhyStep> steps = WhyKnown(design, j, kMaxLines);
        for (const WhyStep& step : steps) {
            out << std::string(2 + 2 * std::min(step.depth, kDeepestIndent), ' ') << step.place << ' ' << step.text << '\n';
            chain.insert({step.net, step.wire});
        }
        if (steps.size() == kMaxLines) out << "  ... the explanation stops here, after " << kMaxLines << " steps\n";
    }
    return chain;
}

// The held values put into the design's nets, in the order ExplainRequest::held gives them; with a
// stack of its own, as deep nesting must not grow the call stack.
void HoldValues(TNet& top, const std::vector<std::vector<TWireValue>>& held) {
    std::vector<TNet*> stack{&top};
    size_t k = 0;
    while (!stack.empty()) {
        TNet& net = *stack.back();
        stack.pop_back();
        if (k == held.size() || held[k].size() != net.Values.size())
            throw EUsageError("the held wire values do not fit the design's nets");
        net.Values = held[k++];
        for (size_t g = net.Gates.size(); g-- > 0;)
            if (net.Gates[g].SubNet) stack.push_back(net.Gates[g].SubNet.get());
    }
    if (k != held.size()) throw EUsageError("the held wire values do not fit the design's nets");
}

}  // namespace

void Explain(const ExplainRequest& request, std::ostream& out) {
    std::string format;
    if (!request.diagramFile.empty()) {
        format = DiagramFormatOf(request.diagramFile);
        if (format.empty())
            throw EUsageError("cannot tell the diagram's format from '" + request.diagramFile + "'; end it in .svg, .png or .dot");
    }
    std::string line = request.vector;
    std::string title = "vector ";
    size_t number = 0;
    std::string vectorFile;
    FileHandle vectors;
    if (!line.empty() && line.front() == '@') {
        number = LineNumberOf(line);
        vectorFile = request.vectorFile.empty() ? request.descriptionFile + ".in" : request.vectorFile;
        vectors = OpenVectorFile(vectorFile);
    }

    DescribedDesign design = LoadDescribedDesign(request.descriptionFile);
    TNet& net = *design.top;
    if (number > 0) {
        VectorLine read = VectorLineOf(std::move(vectors), vectorFile, number,
                                       std::max(static_cast<size_t>(net.InputCount), kShownCharacters));
        line = std::move(read.text);
        title += Shown(line);
        if (uint64_t more = read.length - line.size(); more > 0)
            title += " and " + std::to_string(more) + (more == 1 ? " more character" : " more characters");
        title += " (line " + std::to_string(number) + " of " + vectorFile + ")";
    } else {
        title += Shown(line);
    }
    if (!request.held.empty()) HoldValues(net, request.held);
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    VectorFromLine(line, inputs);
    size_t passes = EvaluateNet(net, inputs, outputs);

    const DescribedFile& top = design.files.front();
    std::vector<int32_t> chosen = RequestedOutputs(top, request);
    WarnOfExplainedVector(request, line, {top.wireNames.begin(), top.wireNames.begin() + net.InputCount}, out);
    out << EscapeControlBytes(title) << '\n';
    for (int32_t j = 0; j < net.OutputCount; ++j)
        out << EscapeControlBytes(top.outputNames[static_cast<size_t>(j)]) << " = " << net.OutputValue(j) << '\n';
    out << "passes: " << passes << '\n';
    Explainer explainer(design, line.size(), out);
    for (int32_t j = 0; j < net.OutputCount; ++j) explainer.Output(j);
    explainer.Finish();
    std::set<std::pair<const TNet*, int32_t>> chain = ExplainKnown(design, chosen, out);

    if (format.empty()) return;
    std::unordered_set<const TNet*> settled = SettledNets(net);
    DiagramOptions options;
    options.expand = request.expand;
    options.wireValue = [&settled](const TNet& owner, int32_t wire) {
        return settled.count(&owner) ? owner.Values[static_cast<size_t>(wire)] : ValueUnknown;
    };
    options.legendTitle = title;
    if (!chain.empty())
        options.emphasised = [&chain](const TNet& owner, int32_t wire) { return chain.count({&owner, wire}) > 0; };
    std::string dot = WriteDot(design, options);
    if (format == "dot") {
        WriteWholeFile(request.diagramFile, dot);
        return;
    }
    out.flush();
    RenderWithDot(dot, format, request.diagramFile);
}
