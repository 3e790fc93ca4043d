// Measures one figure of one circuit and prints it as key=value lines for bench/run.sh.
// Every mode times only its own loop, so that figures of different modes can be set side by side.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/lanes.h"
#include "app/vector_lines.h"
#include "app/vectors.h"
#include "load/description_lines.h"
#include "load/loader.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/system_files.h"
#include "platform/text_files.h"
#include "sim/compiled_net.h"
#include "sim/net.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

FileHandle OpenOrThrow(const std::string& name) {
    FileHandle file(OpenForReading(name));
    if (file.Get() < 0) throw std::runtime_error("cannot open " + name + ": " + std::strerror(errno));
    return file;
}

size_t FileSize(const std::string& name) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + name);
    return static_cast<size_t>(status.st_size);
}

// Sub-network names, in every file of the tree, are relative to the folder of the top description
// file: gatesim makes the chosen file's folder the current one and opens them from there.
std::string EnterFolder(const std::string& description) {
    std::filesystem::path path = std::filesystem::absolute(description);
    std::filesystem::current_path(path.parent_path());
    return path.string();
}

struct GateCount {
    size_t all = 0;
    size_t primitive = 0;
    size_t nets = 0;
};

void CountGates(const TNet& net, GateCount& count) {
    ++count.nets;
    for (const TGate& gate : net.Gates) {
        ++count.all;
        if (gate.SubNet)
            CountGates(*gate.SubNet, count);
        else
            ++count.primitive;
    }
}

// The vector lines kept in memory, so that evaluation loops time no reading.
struct VectorSet {
    std::string text;
    std::vector<std::string_view> lines;
};

VectorSet ReadVectors(const std::string& name, size_t limit) {
    VectorSet set;
    std::vector<size_t> ends;
    VectorLines reader(OpenOrThrow(name));
    std::string_view line;
    while (ends.size() < limit && reader.Next(line)) {
        set.text.append(line);
        ends.push_back(set.text.size());
    }
    size_t start = 0;
    for (size_t end : ends) {
        set.lines.emplace_back(set.text.data() + start, end - start);
        start = end;
    }
    return set;
}

void WriteAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        data += written;
        left -= static_cast<size_t>(written);
    }
}

int ModeLoad(const std::string& description, int repeats) {
    std::string path = EnterFolder(description);
    double best = 1e300;
    GateCount count;
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        {
            TNet net;
            LoadNet(net, path);
            best = std::min(best, SecondsSince(start));
            if (r == 0) CountGates(net, count);
        }
    }
    std::printf("load_ms=%.3f\ngates=%zu\nprimitive_gates=%zu\nnets=%zu\n", best * 1e3, count.all,
                count.primitive, count.nets);
    return 0;
}

int ModeLines(const std::string& description, int repeats) {
    size_t size = FileSize(description);
    double best = 1e300;
    size_t lines = 0;
    size_t bytes = 0;
    for (int r = 0; r < repeats; ++r) {
        auto start = Clock::now();
        DescriptionLines reader(BytesOf(OpenOrThrow(description)), DescriptionBlockSize(size));
        std::string_view line;
        lines = 0;
        bytes = 0;
        while (reader.Next(line)) {
            ++lines;
            bytes += line.size();
        }
        best = std::min(best, SecondsSince(start));
    }
    std::printf("lines_ms=%.3f\nfile_bytes=%zu\nlines=%zu\nline_bytes=%zu\n", best * 1e3, size, lines, bytes);
    return 0;
}

// Runs the reference on at most maxVectors lines or for about maxSeconds, and writes its result
// lines so that run.sh can compare them with the whole run's output.
int ModeReference(const std::string& description, const std::string& vectorFile, size_t maxVectors,
                  double maxSeconds, const std::string& resultFile) {
    std::string vectorPath = std::filesystem::absolute(vectorFile).string();
    std::string path = EnterFolder(description);
    TNet net;
    LoadNet(net, path);
    VectorSet vectors = ReadVectors(vectorPath, maxVectors);

    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    std::string results;
    size_t done = 0;
    auto start = Clock::now();
    double elapsed = 0;
    for (std::string_view line : vectors.lines) {
        VectorFromLine(line, inputs);
        EvaluateNet(net, inputs, outputs);
        results += LineFromVector(outputs);
        results += "\r\n";
        ++done;
        // The clock is read rarely, so that it costs nothing on small nets.
        if ((done & 15) == 0 || done < 16) {
            elapsed = SecondsSince(start);
            if (elapsed >= maxSeconds) break;
        }
    }
    elapsed = SecondsSince(start);
    FileHandle out(::open(resultFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0) throw std::runtime_error("cannot write " + resultFile);
    WriteAll(out.Get(), results);
    std::printf("reference_vectors=%zu\nreference_seconds=%.6f\nreference_vps=%.3f\n", done, elapsed,
                static_cast<double>(done) / elapsed);
    return 0;
}

// Times packing, running and writing result lines over lines held in memory, repeating the set
// until at least a second and three passes have gone by, so that small sets still give a steady
// figure.
int ModeCompiled(const std::string& description, const std::string& vectorFile, size_t maxVectors) {
    std::string vectorPath = std::filesystem::absolute(vectorFile).string();
    std::string path = EnterFolder(description);
    TNet net;
    LoadNet(net, path);
    VectorSet vectors = ReadVectors(vectorPath, maxVectors);

    auto compileStart = Clock::now();
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount);
    double compileSeconds = SecondsSince(compileStart);
    std::printf("compile_ms=%.3f\n", compileSeconds * 1e3);
    if (!program) {
        std::printf("compiled=no\n");
        return 0;
    }
    std::printf("compiled=yes\noperations=%zu\n", program->OperationCount());

    LineBatches batches(*program);
    std::string out;
    size_t produced = 0;
    size_t done = 0;
    double best = 1e300;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        auto passStart = Clock::now();
        for (size_t first = 0; first < vectors.lines.size(); first += CompiledNet::kBatch) {
            size_t count = std::min(CompiledNet::kBatch, vectors.lines.size() - first);
            out.clear();
            batches.Evaluate(vectors.lines.data() + first, count, out);
            produced += out.size();
            done += count;
        }
        best = std::min(best, SecondsSince(passStart));
        elapsed = SecondsSince(start);
    } while ((elapsed < 1.0 || done < 3 * vectors.lines.size()) && !vectors.lines.empty());
    // The best pass over the set, so that a pass slowed by other work on the machine does not count.
    std::printf("compiled_vectors=%zu\ncompiled_seconds=%.6f\ncompiled_vps=%.3f\noutput_bytes=%zu\n", done,
                elapsed, static_cast<double>(vectors.lines.size()) / best, produced);
    return 0;
}

// The engine's kernel alone, as a peer's simulation of random patterns measures it: patterns / 256
// batches of random input words (a pool of 64 batches, used in turn) through CompiledNet::Run, by
// the generated code or the interpreted loop (each on the program laid out for it; by default the one
// gatesim would run), nothing packed or written. The checksum folds every output word, so that two
// kernels can be seen to agree.
int ModeKernel(const std::string& description, size_t patterns, const std::string& kernel) {
    std::string path = EnterFolder(description);
    TNet net;
    LoadNet(net, path);
    if (kernel != "generated" && kernel != "interpreted" && kernel != "default")
        throw std::runtime_error("no kernel " + kernel);
    std::unique_ptr<CompiledNet> program =
        CompiledNet::Compile(net, net.InputCount, 0,
                             kernel == "interpreted" ? CompiledNet::Kernel::kInterpreted : CompiledNet::Kernel::kFastest);
    if (!program) throw std::runtime_error("the net does not compile");
    if (kernel == "generated" && !program->RunsGeneratedCode()) throw std::runtime_error("no generated code on this machine");
    constexpr size_t kPool = 64;
    size_t words = static_cast<size_t>(net.InputCount) * CompiledNet::kWords;
    std::vector<uint64_t> inputs(kPool * words);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t& word : inputs) {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word = z ^ (z >> 31);
    }
    size_t batches = (patterns + CompiledNet::kBatch - 1) / CompiledNet::kBatch;
    uint64_t checksum = 0;
    auto start = Clock::now();
    for (size_t b = 0; b < batches; ++b) {
        program->Run(inputs.data() + b % kPool * words);
        for (size_t j = 0; j < static_cast<size_t>(program->OutputCount()); ++j)
            checksum = checksum * 31 + program->OutputWords(j)[b % CompiledNet::kWords];
    }
    double elapsed = SecondsSince(start);
    std::printf("kernel=%s\noperations=%zu\npatterns=%zu\nkernel_seconds=%.6f\nkernel_lane_ops_per_second=%.4g\n"
                "checksum=%016llx\n",
                program->RunsGeneratedCode() ? "generated" : "interpreted", program->OperationCount(), batches * CompiledNet::kBatch, elapsed,
                static_cast<double>(program->OperationCount()) * static_cast<double>(batches * CompiledNet::kBatch) / elapsed,
                static_cast<unsigned long long>(checksum));
    return 0;
}

// What the whole run cannot go below: the same lines read the same way and lines of the result's
// length written out, with nothing computed in between.
int ModeInOutFloor(const std::string& vectorFile, const std::string& resultFile, size_t resultWidth) {
    constexpr size_t kBlock = 1 << 20;
    std::string resultLine(resultWidth, '0');
    resultLine += "\r\n";
    auto start = Clock::now();
    VectorLines reader(OpenOrThrow(vectorFile));
    FileHandle out(::open(resultFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0) throw std::runtime_error("cannot write " + resultFile);
    std::string buffer;
    buffer.reserve(kBlock + resultLine.size());
    std::string_view line;
    size_t count = 0;
    size_t inputBytes = 0;
    while (reader.Next(line)) {
        inputBytes += line.size();
        buffer.append(resultLine);
        ++count;
        if (buffer.size() >= kBlock) {
            WriteAll(out.Get(), buffer);
            buffer.clear();
        }
    }
    WriteAll(out.Get(), buffer);
    out.Close();
    double elapsed = SecondsSince(start);
    std::printf("floor_vectors=%zu\nfloor_input_bytes=%zu\nfloor_ms=%.3f\n", count, inputBytes, elapsed * 1e3);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: gatesim_bench load DESCRIPTION REPEATS\n"
                 "       gatesim_bench lines DESCRIPTION REPEATS\n"
                 "       gatesim_bench reference DESCRIPTION VECTORS MAX_VECTORS MAX_SECONDS RESULTS\n"
                 "       gatesim_bench compiled DESCRIPTION VECTORS MAX_VECTORS\n"
                 "       gatesim_bench floor VECTORS RESULTS RESULT_WIDTH\n"
                 "       gatesim_bench kernel DESCRIPTION PATTERNS [generated|interpreted]\n");
    return 2;
}

int Run(const std::vector<std::string>& args) {
    try {
        if (args.size() == 3 && args[0] == "load") return ModeLoad(args[1], std::stoi(args[2]));
        if (args.size() == 3 && args[0] == "lines") return ModeLines(args[1], std::stoi(args[2]));
        if (args.size() == 6 && args[0] == "reference")
            return ModeReference(args[1], args[2], std::stoul(args[3]), std::stod(args[4]), args[5]);
        if (args.size() == 4 && args[0] == "compiled") return ModeCompiled(args[1], args[2], std::stoul(args[3]));
        if ((args.size() == 3 || args.size() == 4) && args[0] == "kernel")
            return ModeKernel(args[1], std::stoul(args[2]), args.size() == 4 ? args[3] : "default");
        if (args.size() == 4 && args[0] == "floor") return ModeInOutFloor(args[1], args[2], std::stoul(args[3]));
    } catch (const EError& error) {
        std::fprintf(stderr, "gatesim_bench: %s: %s\n", error.ClassName().c_str(), error.Message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gatesim_bench: %s\n", error.what());
        return 1;
    }
    return Usage();
}

}  // namespace

// Sub-networks nested thousands deep load on a stack as large as gatesim's.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = 0;
    RunOnLargeStack([&] { status = Run(args); });
    return status;
}
