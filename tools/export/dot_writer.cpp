/*
 * Builds the DOT text of a design by walking its nets from the top one down. Each net is handled
 * in two passes: the first declares the gates and notes which endpoints drive each wire and where
 * each gate input ends, the second draws the edges between them. An expanded sub-network goes
 * through the same walk inside a cluster, its pins linking the outer and inner edges. Node names
 * are built from indexes and a prefix for each nesting level, so wire names serve only as labels.
 * Text and the set of undriven nodes already declared are shared by all levels.
 */
#include "tools/export/dot_writer.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// A backslash is doubled because Graphviz gives sequences such as \n and \N a meaning in labels.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        // Without the cast, bytes from 128 up would be negative where char is signed, and every
        // UTF-8 letter would turn into question marks.
        quoted += static_cast<unsigned char>(c) < 32 ? '?' : c;
    }
    return quoted + "\"";
}

// For text inside HTML-like labels, where markup characters in a wire or module name would break
// the table.
std::string Html(const std::string& text) {
    std::string html;
    for (char c : text) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            default: html += static_cast<unsigned char>(c) < 32 ? '?' : c;
        }
    }
    return html;
}

// A place an edge starts or ends: a node, or one pin of a sub-network box.
struct Endpoint {
    std::string node;
    // Written without quotes, so it must be a plain DOT name; the ones used are i0, o0 and so on.
    std::string port;  // empty for the node itself
    // Where an edge leaves it: a port's east side; and where an edge comes in: its west side.
    std::string AsTail() const { return Text(":e"); }
    std::string AsHead() const { return Text(":w"); }

private:
    // Node g3 with port o1 gives "g3":o1:e as a tail. Without a port only the quoted name is left,
    // which is why the same methods also serve to declare plain nodes.
    std::string Text(const char* side) const { return Quoted(node) + (port.empty() ? "" : ":" + port + side); }
};

const char* KindLabel(TGateKind kind) {
    switch (kind) {
        case gkAnd: return "AND";
        case gkOr: return "OR";
        case gkXor: return "XOR";
        case gkNot: return "NOT";
        case gkSubNet: break;
    }
    return "";
}

// Dashed too, so that the unknown wires stand out without colour.
std::string ValueStyle(TWireValue value) {
    std::string style = "color=\"" + std::string(ValueColour(value)) + "\", penwidth=2";
    return value == 0 || value == 1 ? style : style + ", style=dashed";
}

std::string Legend(const std::string& title) {
    // The outer angle brackets mark the label as HTML-like. Six columns hold three pairs of a
    // colour cell and its text.
    std::string label = "<<FONT FACE=\"Helvetica\" POINT-SIZE=\"10\"><TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"4\">"
                        "<TR><TD COLSPAN=\"6\" ALIGN=\"LEFT\"><B>" + Html(title) + "</B></TD></TR><TR>";
    // Indexed by wire value, so it needs an entry for each value up to ValueUnknown.
    const char* names[] = {"0", "1", "2 (unknown, dashed)"};
    for (TWireValue value = 0; value <= ValueUnknown; ++value)
        label += "<TD BGCOLOR=\"" + std::string(ValueColour(value)) + "\" WIDTH=\"24\" HEIGHT=\"8\"></TD><TD ALIGN=\"LEFT\">" +
                 names[value] + "</TD>";
    return label + "</TR></TABLE></FONT>>";
}

class DotWriter {
public:
    DotWriter(const DescribedDesign& design, const DiagramOptions& options) : design_(design), options_(options) {}

    std::string Write() {
        const DescribedFile& top = design_.files.front();
        const TNet& net = *top.net;
        text_ = "digraph " + Quoted(top.moduleName) + " {\n";
        // With rankdir=LR the source rank is the left edge and the sink rank the right one.
        // newrank ranks all nodes together, whether or not they are in clusters.
        text_ += "  rankdir=LR;\n  newrank=true;\n";
        text_ += "  node [fontname=\"Helvetica\", fontsize=11];\n";
        text_ += "  edge [fontname=\"Helvetica\", fontsize=9, arrowsize=0.6];\n";
        std::vector<Endpoint> inputs, outputs;
        text_ += "  { rank=source;\n";
        // The first InputCount wires of a net are its inputs, so input i is also wire i.
        for (int32_t i = 0; i < net.InputCount; ++i) {
            Endpoint input{"in" + std::to_string(i), ""};
            text_ += "    " + input.AsTail() + " [shape=rarrow, style=filled, fillcolor=\"#cfe2f3\", label=" +
                     Quoted(top.wireNames[static_cast<size_t>(i)]) + "];\n";
            inputs.push_back(input);
        }
        text_ += "  }\n  { rank=sink;\n";
        for (int32_t j = 0; j < net.OutputCount; ++j) {
            Endpoint output{"out" + std::to_string(j), ""};
            int32_t w = net.Outputs[static_cast<size_t>(j)];
            // An output without a wire still gets its node, but Scope draws no edge to it.
            std::string label = w >= 0 ? top.wireNames[static_cast<size_t>(w)] : "(no wire)";
            text_ += "    " + output.AsHead() + " [shape=rarrow, style=filled, fillcolor=\"#fff2cc\", label=" +
                     Quoted(label) + "];\n";
            outputs.push_back(output);
        }
        text_ += "  }\n";
        Scope(0, *top.net, "", inputs, outputs, "  ");
        // Last, so that no cluster takes the legend for a label of its own.
        if (options_.wireValue) text_ += "  label=" + Legend(options_.legendTitle) + "; labelloc=b; labeljust=l;\n";
        text_ += "}\n";
        return text_;
    }

private:
    // Where each wire's value comes from and where each gate input ends, within one net.
    struct Ends {
        // A list for each wire, as several gates may drive the same one; each of them gets its
        // edge.
        std::vector<std::vector<Endpoint>> drivers;  // by wire
        std::vector<std::vector<Endpoint>> sinks;    // by gate and input
    };

    // A net's gates, and then the edges between them; a sub-network gate drawn expanded has a scope
    // of its own inside its cluster.
    void Scope(size_t fileIndex, const TNet& net, const std::string& prefix, const std::vector<Endpoint>& inputDrivers,
               const std::vector<Endpoint>& outputSinks, const std::string& indent) {
        const DescribedFile& file = design_.files[fileIndex];
        Ends ends{std::vector<std::vector<Endpoint>>(net.Values.size()),
                  std::vector<std::vector<Endpoint>>(net.Gates.size())};
        // A gate may have more or fewer inputs than its sub-network. Extra pins drive nothing
        // inside; an input left without a pin has no driver and is shown as undriven where it is
        // used.
        for (int32_t i = 0; i < net.InputCount && static_cast<size_t>(i) < inputDrivers.size(); ++i)
            ends.drivers[static_cast<size_t>(i)].push_back(inputDrivers[static_cast<size_t>(i)]);
        // All gates are declared before any edge is drawn, since a gate may read a wire that a
        // later gate drives. Each declaration must add exactly one sink per gate input, because
        // the next loop indexes them by input number.
        for (size_t g = 0; g < net.Gates.size(); ++g) DeclareGate(file, net.Gates[g], g, prefix, indent, ends);
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            for (int32_t i = 0; i < gate.InputCount; ++i)
                Connect(file, net, prefix, indent, ends.drivers, gate.Input(i), ends.sinks[g][static_cast<size_t>(i)]);
        }
        for (size_t j = 0; j < outputSinks.size() && j < static_cast<size_t>(net.OutputCount); ++j) {
            int32_t w = net.Outputs[j];
            if (w >= 0) Connect(file, net, prefix, indent, ends.drivers, w, outputSinks[j]);
        }
    }

    void DeclareGate(const DescribedFile& file, const TGate& gate, size_t g, const std::string& prefix,
                     const std::string& indent, Ends& ends) {
        // The prefix keeps nested names apart: gate 2 inside the expanded gate 1 is g1_g2.
        std::string node = prefix + "g" + std::to_string(g);
        if (gate.Kind != gkSubNet) {
            text_ += indent + Quoted(node) + " [shape=box, label=" + Quoted(KindLabel(gate.Kind)) + "];\n";
            // A gate of a basic kind drives only its first output wire.
            if (gate.OutputCount > 0) ends.drivers[static_cast<size_t>(gate.Output(0))].push_back({node, ""});
            for (int32_t i = 0; i < gate.InputCount; ++i) ends.sinks[g].push_back({node, ""});
            return;
        }
        size_t subIndex = file.subFiles[g];
        if (options_.expand) {
            Cluster(subIndex, gate, g, node, indent, ends);
            return;
        }
        Box(node, design_.files[subIndex], gate, *gate.SubNet, indent);
        // These port names must match the PORT attributes that Box writes, or the edges would miss
        // their pins.
        for (int32_t j = 0; j < gate.OutputCount; ++j)
            ends.drivers[static_cast<size_t>(gate.Output(j))].push_back({node, "o" + std::to_string(j)});
        for (int32_t i = 0; i < gate.InputCount; ++i) ends.sinks[g].push_back({node, "i" + std::to_string(i)});
    }

    // A sub-network gate expanded: a cluster with a node for each pin and the sub-network's gates
    // between them.
    void Cluster(size_t subIndex, const TGate& gate, size_t g, const std::string& node, const std::string& indent,
                 Ends& ends) {
        const DescribedFile& sub = design_.files[subIndex];
        // Names come from the file's record, but the net is this gate's own, so that wireValue and
        // emphasised are asked about this instance and not another one loaded from the same file.
        const TNet& subNet = *gate.SubNet;
        // Graphviz draws a frame only around subgraphs whose name starts with "cluster".
        text_ += indent + "subgraph " + Quoted("cluster_" + node) + " {\n";
        std::string inner = indent + "  ";
        text_ += inner + "label=" + Quoted(sub.moduleName + " (gate " + std::to_string(g) + ")") +
                 "; style=rounded; color=\"#7f7f7f\";\n";
        std::vector<Endpoint> pinsIn, pinsOut;
        for (int32_t i = 0; i < gate.InputCount; ++i) {
            Endpoint pin{node + "_i" + std::to_string(i), ""};
            std::string label = i < subNet.InputCount ? sub.wireNames[static_cast<size_t>(i)] : "(unused)";
            text_ += inner + pin.AsHead() + " [shape=plaintext, fontsize=9, label=" + Quoted(label) + "];\n";
            // The pin has two roles: it drives the sub-network's input wire inside and ends the
            // outer edge to the gate.
            pinsIn.push_back(pin);
            ends.sinks[g].push_back(pin);
        }
        for (int32_t j = 0; j < gate.OutputCount; ++j) {
            Endpoint pin{node + "_o" + std::to_string(j), ""};
            // An output beyond those of the sub-network reads 0, so its pin is labelled with that
            // value and gets no edge from inside.
            std::string label = "0";
            if (j < subNet.OutputCount) {
                int32_t w = subNet.Outputs[static_cast<size_t>(j)];
                label = w >= 0 ? sub.wireNames[static_cast<size_t>(w)] : "(no wire)";
            }
            text_ += inner + pin.AsHead() + " [shape=plaintext, fontsize=9, label=" + Quoted(label) + "];\n";
            pinsOut.push_back(pin);
            ends.drivers[static_cast<size_t>(gate.Output(j))].push_back(pin);
        }
        std::vector<Endpoint> innerSinks(pinsOut.begin(),
                                         pinsOut.begin() + std::min<long>(subNet.OutputCount, gate.OutputCount));
        // Gate 1 of the top net passes the prefix g1_. The inner edges are written before the
        // cluster closes; the outer ones follow in the caller's second pass.
        Scope(subIndex, subNet, node + "_", pinsIn, innerSinks, inner);
        text_ += indent + "}\n";
    }

    // The edges from every driver of wire to sink.
    void Connect(const DescribedFile& file, const TNet& net, const std::string& prefix, const std::string& indent,
                 const std::vector<std::vector<Endpoint>>& drivers, int32_t wire, const Endpoint& sink) {
        std::string style = options_.wireValue ? ValueStyle(options_.wireValue(net, wire)) : "";
        // This comes after the penwidth=2 of ValueStyle, and Graphviz takes the last setting of an
        // attribute, so the emphasised width wins.
        if (options_.emphasised && options_.emphasised(net, wire)) style += (style.empty() ? "" : ", ") + std::string("penwidth=5");
        std::string attributes = options_.wireLabels ? "label=" + Quoted(file.wireNames[static_cast<size_t>(wire)]) : "";
        if (!style.empty()) attributes += (attributes.empty() ? "" : ", ") + style;
        std::string label = attributes.empty() ? "" : " [" + attributes + "]";
        const std::vector<Endpoint>& from = drivers[static_cast<size_t>(wire)];
        if (from.empty()) {
            // A wire that nothing drives stays unknown in gatesim; it gets a node of its own.
            std::string node = prefix + "undriven" + std::to_string(wire);
            // Declared at its first use only; further sinks of the wire reuse the node. The edge
            // below carries no label, as the node already shows the wire's name.
            if (undriven_.insert(node).second)
                text_ += indent + Quoted(node) + " [shape=plaintext, fontcolor=\"#a61c00\", label=" +
                         Quoted(file.wireNames[static_cast<size_t>(wire)] + " (undriven)") + "];\n";
            text_ += indent + Quoted(node) + " -> " + sink.AsHead() + (style.empty() ? "" : " [" + style + "]") + ";\n";
            return;
        }
        for (const Endpoint& driver : from) text_ += indent + driver.AsTail() + " -> " + sink.AsHead() + label + ";\n";
    }

    // A sub-network gate as one box: its input pins at the left, the module's name in the middle,
    // its output pins at the right.
    void Box(const std::string& node, const DescribedFile& sub, const TGate& gate, const TNet& subNet,
             const std::string& indent) {
        // At least one row, so that a gate without pins still shows its module name. With 3 inputs
        // and 1 output there are 3 rows, and the last two have a blank cell on the right.
        int32_t rows = std::max({gate.InputCount, gate.OutputCount, int32_t{1}});
        std::string label = "<<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\">";
        for (int32_t r = 0; r < rows; ++r) {
            label += "<TR>";
            if (r < gate.InputCount)
                label += "<TD PORT=\"i" + std::to_string(r) + "\"><FONT POINT-SIZE=\"9\">" +
                         Html(r < subNet.InputCount ? sub.wireNames[static_cast<size_t>(r)] : "(unused)") + "</FONT></TD>";
            else
                label += "<TD BORDER=\"0\"></TD>";
            // Only the first row holds the name cell; it spans all the rows, so the later ones add
            // just their left and right cells.
            if (r == 0)
                label += "<TD ROWSPAN=\"" + std::to_string(rows) + "\" BGCOLOR=\"#eeeeee\"><B>" + Html(sub.moduleName) +
                         "</B></TD>";
            if (r < gate.OutputCount) {
                std::string pin = "0";
                if (r < subNet.OutputCount) {
                    int32_t w = subNet.Outputs[static_cast<size_t>(r)];
                    pin = w >= 0 ? sub.wireNames[static_cast<size_t>(w)] : "(no wire)";
                }
                label += "<TD PORT=\"o" + std::to_string(r) + "\"><FONT POINT-SIZE=\"9\">" + Html(pin) + "</FONT></TD>";
            } else {
                label += "<TD BORDER=\"0\"></TD>";
            }
            label += "</TR>";
        }
        label += "</TABLE>>";
        // The shape plain adds no outline or margin, so the table alone forms the node and the
        // edges meet its pin cells.
        text_ += indent + Quoted(node) + " [shape=plain, label=" + label + "];\n";
    }

    // Held by reference, so the design must outlive the writer; the options are copied.
    const DescribedDesign& design_;
    DiagramOptions options_;
    std::string text_;
    std::set<std::string> undriven_;
};

}  // namespace

// Dark blue, red and amber: CIE lightness about 28, 47 and 76.
const char* ValueColour(TWireValue value) {
    if (value == 0) return "#1f3a93";
    if (value == 1) return "#f2b134";
    // Any value other than 0 and 1 is coloured as unknown, in step with the dashes of ValueStyle.
    return "#d7263d";
}

std::string WriteDot(const DescribedDesign& design, const DiagramOptions& options) {
    // Each call has a writer of its own, so undriven_ starts empty and every undriven node is
    // declared in its own diagram.
    DotWriter writer(design, options);
    return writer.Write();
}
