// The run as a Value Change Dump (IEEE 1364): one time step per vector, a scope for the net and one
// for each sub-network gate, every value at the first step and only the changes after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/net_names.h"
#include "sim/net.h"

// Which wires of each net a dump declares.
enum class DumpedWires {
    Pins,  // its primary inputs and its outputs
    All,   // every wire, the pins first
};

class VcdWriter {
public:
    // Declares the wires of net and, in scopes of their own, those of its sub-network gates' nets,
    // down the hierarchy. names are what LoadNamedNet gave for net, whose Values (and its sub-nets')
    // are read at every step, so the nets must outlive the writer.
    VcdWriter(const TNet& net, const NetNames& names, DumpedWires wires);

    // The declarations, up to and including $enddefinitions.
    const std::string& Header() const { return header_; }
    // Appends the values the nets hold now as time step time.
    void WriteStep(uint64_t time, std::string& out);
    // Appends the time after the last step, so that a viewer draws the last step as wide as the
    // others; nothing when no step was written.
    void WriteEnd(uint64_t time, std::string& out) const;

private:
    class ScopeNames;
    void Declare(const TNet& net, const NetNames& names, size_t file, const std::string& scope);
    void DeclareVariable(const std::string& name, const TWireValue* value);

    bool wires_;
    std::string header_;
    std::vector<const TWireValue*> values_;  // by variable; null for an output that names no wire
    std::vector<std::string> codes_;         // by variable
    std::string last_;                       // by variable: the value last written
    bool started_ = false;
};

// A name as a VCD variable or scope can carry it: letters, digits, _ and (not first) $ stay, every
// other byte becomes _, and a name that would start with a digit or $ gets a leading _. A bit select
// at the end ("a[3]") is kept.
std::string VcdIdentifier(std::string_view name);
