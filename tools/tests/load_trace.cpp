// What the loader reads from a description tree, line by line, as a test compares it before and
// after a change: each line it uses with the value, wire and gate it took, each file's net in
// counts. Lines it ignores are told only as ignored, so that two texts the loader reads alike
// trace alike. Sub-network files that cannot be opened stand in as empty nets.
// usage: load_trace FILE
#include <cstdio>
#include <iostream>
#include <string>

#include "load/load_observer.h"
#include "load/loader.h"

namespace {

class Trace : public LoadObserver {
public:
    void FileEntered(const FileRead& file) override {
        std::cout << "file " << file.number << (file.copied ? " copied" : "") << "\n";
    }
    void FileLeft(const FileRead& file, const TNet& net) override {
        std::cout << "net " << file.number << ": " << net.InputCount << " inputs, " << net.Gates.size() << " gates, "
                  << net.OutputCount << " outputs, " << net.WireCount << " wires\n";
    }
    void Line(const LineRead& line) override {
        std::cout << line.number << ": ";
        if (line.use == LineUse::Ignored) {
            std::cout << "ignored\n";
            return;
        }
        std::cout << static_cast<int>(line.use) << " '" << line.value << "' wire " << line.wire << " gate " << line.gate
                  << " kind " << static_cast<int>(line.gateKind) << "\n";
    }
    bool GoOnWithout(std::string_view name, const EError& error) override {
        std::cout << "missing '" << name << "': " << error.ClassName() << "\n";
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: load_trace FILE\n";
        return 2;
    }
    Trace trace;
    TNet net;
    LoadNet(net, argv[1], &trace);
    return 0;
}
