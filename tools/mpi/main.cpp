// gatesim-mpi: one vector file settled by the ranks of an MPI job, each taking a stretch of its lines;
// the result file is byte for byte the one gatesim writes.
#include <mpi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/option_parser.h"
#include "platform/control_bytes.h"
#include "platform/process.h"
#include "tools/common/tool_error.h"
#include "tools/mpi/split_job.h"

namespace {

constexpr const char* kUsage = "Usage: mpirun -n K gatesim-mpi NET VECTORS -o OUT [--threads N] [--crlf] [--stats]\n";

constexpr const char* kHelp =
    "Usage: mpirun -n K gatesim-mpi NET VECTORS -o OUT [OPTION]...\n"
    "  or:  srun -n K gatesim-mpi NET VECTORS -o OUT [OPTION]...\n"
    "Settle a logic-gate network for every line of a vector file, split across the\n"
    "K ranks of an MPI job.\n"
    "\n"
    "Every rank loads NET (sub-network files are found in NET's folder) and takes\n"
    "the lines of one K-th of VECTORS' bytes, from the first line start in it; it\n"
    "writes their result lines with MPI-IO at their place in OUT. OUT is byte for\n"
    "byte what 'gatesim NET VECTORS -o OUT' writes, for every K. It is written under\n"
    "another name beside OUT and renamed once every rank has succeeded: a failed or\n"
    "killed job leaves no OUT, and an OUT from before as it was. NET, VECTORS and OUT\n"
    "must be on a file system that every rank sees.\n"
    "\n"
    "  -o, --output OUT   write the result lines to OUT (a regular file)\n"
    "      --threads N    evaluate on N threads beside the reader in each rank\n"
    "                     (default: the processors the rank may use)\n"
    "      --crlf         end result lines with CR LF (default: LF)\n"
    "      --stats        after the run, write the slowest rank's load time, the\n"
    "                     vectors, vectors per second, the engine, the ranks and\n"
    "                     their threads to standard error\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "A net whose wires keep their values from one vector to the next (no </net>)\n"
    "runs only with K = 1.\n"
    "\n"
    "Errors are one line from rank 0 on standard error,\n"
    "\"gatesim-mpi: error: rank R: MESSAGE\", naming the lowest rank that failed.\n"
    "Exit status: 0 on success, 1 after an error, 2 for a wrong command line.\n";

// Before MPI is started a rank tells its number only by what the starter put in its environment;
// the help and usage errors are written once, not once per rank.
bool FirstRank() {
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"})
        if (std::optional<std::string> value = EnvironmentVariable(name)) return *value == "0";
    return true;
}

// Nothing when the run is only --help or --version.
std::optional<JobOptions> Parse(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed =
        ParseCommandLine(arguments, {{"output", 'o', true}, {"threads", 0, true}, {"crlf", 0, false},
                                     {"stats", 0, false}, {"help", 'h', false}, {"version", 0, false}});
    if (parsed.Has("help")) {
        if (FirstRank()) std::fputs(kHelp, stdout);
        return std::nullopt;
    }
    if (parsed.Has("version")) {
        if (FirstRank()) std::fputs(VersionText("gatesim-mpi").c_str(), stdout);
        return std::nullopt;
    }
    JobOptions options;
    if (parsed.Has("threads"))
        options.threads = static_cast<size_t>(NumberOption("threads", parsed.Value("threads"), 1, 4096));
    if (parsed.operands.size() < 2) throw EUsageError("needs NET and VECTORS");
    if (parsed.operands.size() > 2) throw ExtraOperand(parsed, 2);
    options.net = parsed.operands[0];
    options.vectors = parsed.operands[1];
    if (options.net.empty() || options.vectors.empty()) throw EUsageError("NET and VECTORS must not be empty names");
    if (!parsed.Has("output") || parsed.Value("output").empty())
        throw EUsageError("needs -o OUT: the ranks write into one file");
    options.output = parsed.Value("output");
    // Every rank reads its own part of VECTORS and writes its own part of OUT, at offsets.
    if (options.vectors == "-") throw EUsageError("VECTORS must be a file, not standard input");
    if (options.output == "-") throw EUsageError("OUT must be a file, not standard output");
    options.crlf = parsed.Has("crlf");
    options.stats = parsed.Has("stats");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    std::optional<JobOptions> options;
    std::optional<std::string> usageError;
    try {
        options = Parse(std::vector<std::string>(argv + 1, argv + argc));
        if (!options) return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const EUsageError& error) {
        usageError = error.Message();
    }
    int exitCode = 1;
    // Deeply nested nets need a deep stack to load; MPI is started, used and ended on that thread.
    RunOnLargeStack([&] {
        int provided = MPI_THREAD_SINGLE;
        if (MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
            std::fputs("gatesim-mpi: error: MPI could not be started\n", stderr);
            return;
        }
        if (usageError) {
            // Told once, and before any rank exits: mpirun may drop what the others write after.
            int rank = 0;
            MPI_Comm_rank(MPI_COMM_WORLD, &rank);
            if (rank == 0) std::fputs(UsageErrorText("gatesim-mpi", *usageError, kUsage).c_str(), stderr);
            std::fflush(stderr);
            MPI_Barrier(MPI_COMM_WORLD);
            exitCode = 2;
        } else {
            exitCode = RunSplitJob(*options);
        }
        MPI_Finalize();
    });
    return exitCode;
}
