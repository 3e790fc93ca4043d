/*
 * Records the names a net description uses while LoadNet reads it: the loader reports files and
 * lines to a collector, which stores each name under the innermost file being read.
 */
#include "app/net_names.h"

#include "load/loader.h"

namespace {

class NameCollector : public LoadObserver {
public:
    explicit NameCollector(NetNames& names) : names_(names) {}

    void FileEntered(const FileRead& file) override {
        // Relies on the parent's newest gate having opened this file; that gate's placeholder 0
        // becomes the file's number.
        if (!reading_.empty()) names_.files[reading_.back()].subFiles.back() = file.number;
        reading_.push_back(file.number);
        // A copied file adds no entry but stays on the stack, since FileLeft pops once per file.
        if (file.copied) return;
        names_.files.emplace_back().name = std::string(file.name);
    }

    void FileLeft(const FileRead& /*file*/, const TNet& /*net*/) override { reading_.pop_back(); }

    void Line(const LineRead& line) override {
        NamedFile& file = names_.files[reading_.back()];
        if (line.newWire) file.wires.emplace_back(line.value);
        if (line.use == LineUse::GateOpened) {
            // gateTypes and subFiles grow together, one entry per gate; a gate that is no
            // sub-network gets an empty name.
            file.gateTypes.emplace_back(line.gateKind == gkSubNet ? line.value : std::string_view());
            file.subFiles.push_back(0);
        } else if (line.use == LineUse::NetOutput) {
            file.outputs.emplace_back(line.value);
        }
    }

private:
    NetNames& names_;
    std::vector<size_t> reading_;  // the files being read, innermost last
};

}  // namespace

NetNames LoadNamedNet(TNet& net, const std::string& fileName) {
    NetNames names;
    NameCollector collector(names);
    LoadNet(net, fileName, &collector);
    return names;
}
