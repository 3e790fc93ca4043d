#include "tools/mpi/split_job.h"

#include <mpi.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "app/vector_lines.h"
#include "app/vector_run.h"
#include "load/loader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/control_bytes.h"
#include "platform/error.h"
#include "platform/file_chooser.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/replaced_file.h"
#include "platform/text_files.h"
#include "sim/net.h"
#include "tools/common/stop_signals.h"

namespace {

// A fault of the job itself, beside those of loading, reading and writing.
class EJobError : public EError {
public:
    explicit EJobError(std::string message) : EError("EJobError", std::move(message)) {}
};

constexpr int kReportTag = 1;

struct World {
    int rank = 0;
    int size = 1;
};

// Runs work; what it throws becomes the failure's message, empty when it succeeded.
std::string Attempt(const std::function<void()>& work) {
    try {
        work();
        return {};
    } catch (const std::bad_alloc&) {
        return ReportedMessage(EOutOfMemory());
    } catch (const EError& error) {
        return ReportedMessage(error);
    }
}

// Called by every rank after each step, so that no rank goes on into a step that needs one that
// failed. True on all of them when no rank failed; otherwise rank 0 gets the lowest failing rank's
// message in report.
bool AllSucceeded(const World& world, const std::string& failure, std::string& report) {
    int counts[2] = {failure.empty() ? world.size : world.rank, failure.empty() ? 0 : 1};
    int first = 0, failures = 0;
    MPI_Allreduce(&counts[0], &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&counts[1], &failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (first == world.size) return true;
    std::string message = failure;
    if (first != 0 && world.rank == first)
        MPI_Send(failure.data(), static_cast<int>(failure.size()), MPI_CHAR, 0, kReportTag, MPI_COMM_WORLD);
    if (first != 0 && world.rank == 0) {
        MPI_Status status;
        MPI_Probe(first, kReportTag, MPI_COMM_WORLD, &status);
        int length = 0;
        MPI_Get_count(&status, MPI_CHAR, &length);
        message.resize(static_cast<size_t>(length));
        MPI_Recv(message.data(), length, MPI_CHAR, first, kReportTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    if (world.rank == 0) {
        report = "rank " + std::to_string(first) + ": " + message;
        if (failures == 2) report += " (1 more rank failed)";
        if (failures > 2) report += " (" + std::to_string(failures - 1) + " more ranks failed)";
    }
    return false;
}

// An MPI-IO error as gatesim names the same fault of a plain write.
EInOutError MpiIoError(int code) {
    int errorClass = MPI_ERR_OTHER;
    MPI_Error_class(code, &errorClass);
    if (errorClass == MPI_ERR_NO_SPACE || errorClass == MPI_ERR_QUOTA) return InOutErrorFromErrno(ENOSPC);
    if (errorClass == MPI_ERR_ACCESS || errorClass == MPI_ERR_READ_ONLY) return InOutErrorFromErrno(EACCES);
    if (errorClass == MPI_ERR_NO_SUCH_FILE) return InOutErrorFromErrno(ENOENT);
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(code, text, &length);
    return EInOutError(0, std::string("MPI-IO: ") + std::string(text, static_cast<size_t>(length)));
}

// MPI-IO gives no reason for a write that fails or writes nothing (Open MPI's OMPIO reports success with
// nothing written on a full disk); the system gives it when asked to write the same bytes.
[[noreturn]] void ThrowWriteFailure(const std::string& name, MPI_Offset offset, std::string_view bytes, int code) {
    WriteFullyAt(OpenForWritingAt(name), static_cast<uint64_t>(offset), bytes);
    if (code != MPI_SUCCESS) throw MpiIoError(code);
    throw InOutErrorFromErrno(EIO);
}

void WriteAt(MPI_File file, const std::string& name, MPI_Offset offset, std::string_view bytes) {
    while (!bytes.empty()) {
        int piece = static_cast<int>(std::min<size_t>(bytes.size(), size_t{1} << 30));
        MPI_Status status;
        int code = MPI_File_write_at(file, offset, bytes.data(), piece, MPI_CHAR, &status);
        int written = 0;
        if (code == MPI_SUCCESS) MPI_Get_count(&status, MPI_CHAR, &written);
        if (written <= 0) ThrowWriteFailure(name, offset, bytes.substr(0, static_cast<size_t>(piece)), code);
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += written;
    }
}

// toldName is the name as the command line gave it, which the file's faults are told of.
FileHandle OpenVectors(const std::string& name, const std::string& toldName, uint64_t* size = nullptr) {
    FileHandle file = NamingFile(toldName, [&] { return OpenInputFile(name); });
    std::optional<uint64_t> regularSize = RegularFileSize(file);
    if (!regularSize)
        throw EJobError("\"" + name + "\" is not a regular file, and the ranks read their parts of it at offsets");
    if (size) *size = *regularSize;
    return file;
}

// The stopped rank 0's line. The first rank to end removes the half-written result file, so rank 0
// says why the job ended; the others end by the signal, as they would without a handler.
constexpr const char* kStopHead = "gatesim-mpi: error: rank 0: stopped by signal ";
constexpr const char* kStopTail =
    " before every rank had finished (another rank failed or was killed); no OUT written\n";

void BroadcastName(std::string& name) {
    uint64_t length = name.size();
    MPI_Bcast(&length, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    name.resize(length);
    MPI_Bcast(name.data(), static_cast<int>(length), MPI_CHAR, 0, MPI_COMM_WORLD);
}

// The top net: held until the process ends, as in gatesim.
TNet* keptNet = nullptr;

struct Figures {
    int64_t loadMilliseconds = 0;
    double seconds = 0;
    uint64_t vectors = 0;
    uint64_t referenceVectors = 0;
    int engines = 0;  // of the ranks that ran vectors: 1 reference, 2 one-pass, 4 compiled
    uint64_t threads = 1;
};

void WriteStats(const World& world, const Figures& all) {
    // Ranks with few lines may take another engine than the others.
    std::string engine;
    for (auto [bit, name] : {std::pair{4, "compiled"}, {2, "one-pass"}, {1, "reference"}})
        if (all.engines & bit) engine += (engine.empty() ? "" : " and ") + std::string(name);
    if (engine.empty()) engine = "reference";
    if (all.referenceVectors > 0 && (all.engines & 6))
        engine += ", " + std::to_string(all.referenceVectors) + " short lines on the reference";
    auto counted = [](uint64_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    char rate[96];
    std::snprintf(rate, sizeof rate, " vectors in %.3f s, %.0f vectors/s; engine ", all.seconds,
                  all.seconds > 0 ? static_cast<double>(all.vectors) / all.seconds : 0.0);
    std::string ranks = counted(static_cast<uint64_t>(world.size), "rank", "ranks");
    std::string text = "gatesim-mpi: load " + std::to_string(all.loadMilliseconds) + " ms, the slowest of " + ranks +
                       "; " + std::to_string(all.vectors) + rate + engine + "; " + ranks + ", " +
                       (world.size > 1 ? "each of up to " : "") + counted(all.threads, "thread", "threads") + "\n";
    WriteToStandardError(text);
}


// The steps of one job, each run by every rank; a step that fails on any rank ends the job on all.
class SplitJob {
public:
    explicit SplitJob(const JobOptions& options) : options_(options) {
        MPI_Comm_rank(MPI_COMM_WORLD, &world_.rank);
        MPI_Comm_size(MPI_COMM_WORLD, &world_.size);
        // Names as gatesim takes them: from the folder the rank started in.
        net_ = AbsolutePath(options.net);
        vectorsName_ = AbsolutePath(options.vectors);
        lineEnd_ = options.crlf ? LineEnd::CrLf : LineEnd::Lf;
    }

    int Run() {
        HandleStopSignals(world_.rank == 0 ? StopEnding::WithLine : StopEnding::BySignal, kStopHead, kStopTail);
        if (!Step([&] { OpenFiles(); })) return Failed();
        ShareResultName();
        if (!SameVectorsSize()) return Failed();
        if (!Step([&] { Load(); })) return Failed();
        if (!Step([&] { FindStart(); })) return Failed();
        ShareStretches();
        if (!Step([&] { CountLines(); })) return Failed();
        PlaceLines();
        if (!Step([&] { ReserveResults(); })) return Failed();

        MPI_Barrier(MPI_COMM_WORLD);
        Stopwatch runTime;
        std::string failure = Attempt([&] { RunLines(); });
        mine_.seconds = runTime.ElapsedSeconds();
        if (!AllSucceeded(world_, failure, report_)) return Failed();

        Figures all = Gathered();
        failure.clear();
        if (world_.rank == 0) {
            failure = Attempt([&] { NamingFile(options_.output, [&] { result_->Commit(); }); });
            KeepOnStop();
            if (failure.empty() && options_.stats) WriteStats(world_, all);
        }
        return AllSucceeded(world_, failure, report_) ? 0 : Failed();
    }

private:
    bool Step(const std::function<void()>& work) { return AllSucceeded(world_, Attempt(work), report_); }

    // The line goes out while every rank still lives: mpirun ends the others, and may drop what
    // they write, as soon as one rank has exited with a failure.
    int Failed() {
        if (world_.rank == 0) {
            // It quotes file names; the messages of ReportedMessage come escaped, and escaping twice
            // changes nothing.
            WriteToStandardError("gatesim-mpi: error: " + EscapeControlBytes(report_) + "\n");
            StopLineWritten();
        }
        MPI_Barrier(MPI_COMM_WORLD);
        return 1;
    }

    // Every file is opened before the load, which may take long, so that a wrong name shows at once.
    // The result file waits under a name of its own beside OUT until every rank has written its
    // lines; rank 0 makes, renames and removes it, and a rank that is stopped removes it too.
    void OpenFiles() {
        OpenedFile description;
        if (int error = OpenFile(net_, description)) throw EFOpenError(net_, error);
        OpenVectors(vectorsName_, options_.vectors, &vectorsSize_);
        if (world_.rank != 0) return;
        NamingFile(options_.output, [&] {
            std::string target = AbsolutePath(options_.output);
            if (IsSpecialFile(target))
                throw EJobError("\"" + target +
                                "\" is not a regular file, and the ranks write their parts of it at offsets");
            result_.emplace(target, WaitingName::Part);
            RemoveOnStop(result_->Waiting());
        });
    }

    void ShareResultName() {
        resultName_ = result_ ? result_->Waiting() : std::string();
        BroadcastName(resultName_);
        if (world_.rank != 0) RemoveOnStop(resultName_);
    }

    // Ranks on another machine may see the file at another size while it is still being written.
    bool SameVectorsSize() {
        uint64_t sizes[2] = {vectorsSize_, vectorsSize_}, seen[2] = {0, 0};
        MPI_Allreduce(&sizes[0], &seen[0], 1, MPI_UINT64_T, MPI_MIN, MPI_COMM_WORLD);
        MPI_Allreduce(&sizes[1], &seen[1], 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
        if (seen[0] == seen[1]) return true;
        report_ = "rank 0: the ranks see \"" + vectorsName_ + "\" at different sizes, " + std::to_string(seen[0]) +
                  " and " + std::to_string(seen[1]) + " bytes";
        return false;
    }

    void Load() {
        keptNet = new TNet;
        EnterFolderOf(net_);
        Stopwatch loadTime;
        LoadNet(*keptNet, net_);
        mine_.loadMilliseconds = loadTime.ElapsedMilliseconds();
        if (world_.size > 1 && !ResetsAllWires(*keptNet))
            throw EJobError("\"" + net_ + "\" keeps its wires' values from one vector to the next (no </net>), so " +
                            "its vectors cannot be split across " + std::to_string(world_.size) +
                            " ranks; run it with mpirun -n 1");
    }

    // Each rank's bytes run from the first line start at or after its even share's start to the
    // next rank's, so that every line belongs to exactly one rank.
    void FindStart() {
        FileHandle file = OpenVectors(vectorsName_, options_.vectors);
        uint64_t share = vectorsSize_ / static_cast<uint64_t>(world_.size);
        uint64_t from = share * static_cast<uint64_t>(world_.rank) +
                        std::min<uint64_t>(static_cast<uint64_t>(world_.rank), vectorsSize_ % world_.size);
        start_ = NextLineStart(file, from, vectorsSize_);
    }

    void ShareStretches() {
        std::vector<uint64_t> starts(static_cast<size_t>(world_.size));
        MPI_Allgather(&start_, 1, MPI_UINT64_T, starts.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD);
        end_ = world_.rank + 1 < world_.size ? starts[static_cast<size_t>(world_.rank) + 1] : vectorsSize_;
    }

    void CountLines() {
        VectorLines lines(OpenVectors(vectorsName_, options_.vectors), start_, end_);
        // Counting needs where lines end, none of their text.
        lines.KeepAtMost(0);
        std::string_view line;
        while (lines.Next(line)) ++counted_;
        endedByCtrlZ_ = lines.EndedByCtrlZ() ? 1 : 0;
    }

    // A Ctrl-Z at a line start ends the file for every rank after the one that met it.
    void PlaceLines() {
        uint64_t endedBefore = 0;
        MPI_Exscan(&endedByCtrlZ_, &endedBefore, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
        if (world_.rank == 0) endedBefore = 0;
        lines_ = endedBefore ? 0 : counted_;
        MPI_Exscan(&lines_, &first_, 1, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
        if (world_.rank == 0) first_ = 0;
        lineLength_ = static_cast<uint64_t>(keptNet->OutputCount) + LineEndText(lineEnd_).size();
    }

    // The bytes a rank is to write, asked of the file system before the run: a full disk then shows at
    // once, with the system's reason, and MPI-IO never meets it (OMPIO would print a line of its own). A
    // file system that cannot reserve space is written all the same.
    void ReserveResults() {
        if (lines_ > 0)
            NamingFile(options_.output, [&] {
                ReserveRoom(OpenForWritingAt(resultName_), first_ * lineLength_, lines_ * lineLength_);
            });
    }

    void RunLines() {
        if (lines_ == 0) return;
        // Each rank opens the file on its own: one whose open fails must not leave the others
        // waiting in a collective close, and each writes one contiguous stretch.
        MPI_File file = MPI_FILE_NULL;
        int code = MPI_File_open(MPI_COMM_SELF, resultName_.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &file);
        if (code != MPI_SUCCESS) throw InOutErrorOf(options_.output, MpiIoError(code));
        try {
            RunLinesInto(file);
        } catch (...) {
            MPI_File_close(&file);
            throw;
        }
        code = MPI_File_close(&file);
        if (code != MPI_SUCCESS) throw InOutErrorOf(options_.output, MpiIoError(code));
    }

    void RunLinesInto(MPI_File file) {
        MPI_Offset offset = static_cast<MPI_Offset>(first_ * lineLength_);
        ConsoleOutput output([&](std::string_view bytes) {
            NamingFile(options_.output, [&] { WriteAt(file, resultName_, offset, bytes); });
            offset += static_cast<MPI_Offset>(bytes.size());
        });
        VectorLines vectors(OpenVectors(vectorsName_, options_.vectors), start_, end_);
        RunSettings settings;
        settings.threads = options_.threads;
        settings.lineEnd = lineEnd_;
        RunReport run = RunVectors(*keptNet, vectors, output, settings);
        output.Flush();
        if (run.vectors != lines_)
            throw EJobError("\"" + vectorsName_ + "\" changed during the run: " + std::to_string(run.vectors) +
                            " lines where " + std::to_string(lines_) + " were counted");
        mine_.vectors = run.vectors;
        mine_.referenceVectors = run.referenceVectors;
        mine_.engines = run.onePass ? 2 : run.compiled ? 4 : 1;
        mine_.threads = run.threads;
    }

    // The job's figures, on rank 0.
    Figures Gathered() {
        Figures all;
        MPI_Reduce(&mine_.loadMilliseconds, &all.loadMilliseconds, 1, MPI_INT64_T, MPI_MAX, 0, MPI_COMM_WORLD);
        MPI_Reduce(&mine_.seconds, &all.seconds, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        MPI_Reduce(&mine_.vectors, &all.vectors, 1, MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
        MPI_Reduce(&mine_.referenceVectors, &all.referenceVectors, 1, MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
        MPI_Reduce(&mine_.engines, &all.engines, 1, MPI_INT, MPI_BOR, 0, MPI_COMM_WORLD);
        MPI_Reduce(&mine_.threads, &all.threads, 1, MPI_UINT64_T, MPI_MAX, 0, MPI_COMM_WORLD);
        return all;
    }

    const JobOptions& options_;
    World world_;
    std::string report_;  // on rank 0, why the job failed
    std::string net_, vectorsName_;
    LineEnd lineEnd_;
    std::optional<ReplacedFile> result_;  // on rank 0
    std::string resultName_;              // the name it waits under, on every rank
    uint64_t vectorsSize_ = 0;
    uint64_t start_ = 0, end_ = 0;          // this rank's stretch of the vector file's bytes
    uint64_t counted_ = 0, endedByCtrlZ_ = 0;
    uint64_t lines_ = 0, first_ = 0;        // this rank's vectors, and the number of those before them
    uint64_t lineLength_ = 0;
    Figures mine_;
};

}  // namespace

int RunSplitJob(const JobOptions& options) { return SplitJob(options).Run(); }
