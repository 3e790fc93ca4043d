#include "tools/mpi/split_job.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "app/vector_run.h"
#include "load/loader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/control_bytes.h"
#include "platform/error.h"
#include "platform/file_chooser.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text_files.h"
#include "sim/net.h"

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
    FileHandle file(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.Get() < 0) ThrowInOutError(errno);
    while (!bytes.empty()) {
        ssize_t written = ::pwrite(file.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) ThrowInOutError(errno);
        if (written == 0) break;
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += written;
    }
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

// The bytes a rank is to write, asked of the file system before the run: a full disk then shows at once,
// with the system's reason, and MPI-IO never meets it (OMPIO would print a line of its own). A file system
// that cannot reserve space is written all the same.
void ReserveStretch(const std::string& name, uint64_t offset, uint64_t length) {
    FileHandle file(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.Get() < 0) ThrowInOutError(errno);
    while (::fallocate(file.Get(), 0, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) return;
        if (errno != EINTR) ThrowInOutError(errno);
    }
}

// toldName is the name as the command line gave it, which the file's faults are told of.
FileHandle OpenVectors(const std::string& name, const std::string& toldName, uint64_t* size = nullptr) {
    FileHandle file = NamingFile(toldName, [&] { return OpenInputFile(name); });
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw EJobError("\"" + name + "\" is not a regular file, and the ranks read their parts of it at offsets");
    if (size) *size = static_cast<uint64_t>(status.st_size);
    return file;
}

// The result file under a name of its own beside OUT until every rank has written its lines. Rank 0
// makes, renames and removes it; a rank that is stopped removes it too (OnStop).
class ResultFile {
public:
    ~ResultFile() {
        if (!committed_ && !name_.empty()) ::unlink(name_.c_str());
    }
    void Create(const std::string& target);
    void Commit() {
        if (::rename(name_.c_str(), target_.c_str()) != 0) ThrowInOutError(errno);
        committed_ = true;
    }
    const std::string& Name() const { return name_; }
    void Adopt(std::string name) { name_ = std::move(name); }

private:
    std::string target_;
    std::string name_;
    bool committed_ = false;
};

// For the signal handler: the half-written file to remove once its name is whole, whether this rank
// is rank 0, which speaks for the job, and whether the job's error line is out already.
char pendingName[4096];
volatile std::sig_atomic_t pendingNamed = 0;
volatile std::sig_atomic_t speaksForJob = 0;
volatile std::sig_atomic_t reported = 0;

void NotePendingName(const std::string& name) {
    if (name.size() >= sizeof pendingName) return;
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingNamed = 1;
}

void ResultFile::Create(const std::string& target) {
    target_ = target;
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) ThrowInOutError(EISDIR);
        if (!S_ISREG(status.st_mode))
            throw EJobError("\"" + target + "\" is not a regular file, and the ranks write their parts of it at offsets");
    }
    std::mt19937_64 random{std::random_device{}()};
    size_t slash = target.find_last_of('/');
    std::string folder = target.substr(0, slash + 1), base = target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string name = folder + "." + base + "." + suffix + ".part";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) ThrowInOutError(errno);
        ::close(fd);
        name_ = name;
        NotePendingName(name);
        return;
    }
    ThrowInOutError(EEXIST);
}

// mpirun and srun end every rank with SIGTERM when one fails or is killed, or when the job is
// cancelled. mpirun then waits a second before its SIGKILL, but the first rank to end cuts that wait
// short, and a rank without a handler ends at once. So every rank that knows the half-written file
// removes it before it ends: the first to end has removed it. Rank 0 then says why the job ended; the
// others end by the signal, as they would without a handler.
void OnStop(int signal) {
    if (pendingNamed) ::unlink(pendingName);
    if (!speaksForJob) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    if (reported) ::_exit(1);
    // Only async-signal-safe calls here: the line is put together by hand.
    static const char kHead[] = "gatesim-mpi: error: rank 0: stopped by signal ";
    static const char kTail[] = " before every rank had finished (another rank failed or was killed); no OUT written\n";
    char line[sizeof kHead + sizeof kTail + 4];
    size_t length = sizeof kHead - 1;
    std::memcpy(line, kHead, length);
    if (signal >= 10) line[length++] = static_cast<char>('0' + signal / 10 % 10);
    line[length++] = static_cast<char>('0' + signal % 10);
    std::memcpy(line + length, kTail, sizeof kTail - 1);
    length += sizeof kTail - 1;
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
    ::_exit(1);
}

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

}  // namespace

int RunSplitJob(const JobOptions& options) {
    World world;
    MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &world.size);
    std::string report;
    // The line goes out while every rank still lives: mpirun ends the others, and may drop what
    // they write, as soon as one rank has exited with a failure.
    auto failed = [&] {
        if (world.rank == 0) {
            // It quotes file names; the messages of ReportedMessage come escaped, and escaping twice
            // changes nothing.
            WriteToStandardError("gatesim-mpi: error: " + EscapeControlBytes(report) + "\n");
            reported = 1;
        }
        MPI_Barrier(MPI_COMM_WORLD);
        return 1;
    };
    speaksForJob = world.rank == 0 ? 1 : 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, OnStop);

    // Names as gatesim takes them: from the folder the rank started in.
    std::string net = AbsolutePath(options.net);
    std::string vectorsName = AbsolutePath(options.vectors);
    ResultFile result;
    uint64_t vectorsSize = 0;
    // Every file is opened before the load, which may take long, so that a wrong name shows at once.
    std::string failure = Attempt([&] {
        OpenedFile description;
        if (int error = OpenFile(net, description)) throw EFOpenError(net, error);
        OpenVectors(vectorsName, options.vectors, &vectorsSize);
        if (world.rank == 0) NamingFile(options.output, [&] { result.Create(AbsolutePath(options.output)); });
    });
    if (!AllSucceeded(world, failure, report)) return failed();
    std::string resultName = result.Name();
    BroadcastName(resultName);
    if (world.rank != 0) NotePendingName(resultName);
    // Ranks on another machine may see the file at another size while it is still being written.
    uint64_t sizes[2] = {vectorsSize, vectorsSize}, seen[2] = {0, 0};
    MPI_Allreduce(&sizes[0], &seen[0], 1, MPI_UINT64_T, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&sizes[1], &seen[1], 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
    if (seen[0] != seen[1]) {
        report = "rank 0: the ranks see \"" + vectorsName + "\" at different sizes, " + std::to_string(seen[0]) +
                 " and " + std::to_string(seen[1]) + " bytes";
        return failed();
    }

    Figures mine;
    failure = Attempt([&] {
        keptNet = new TNet;
        EnterFolderOf(net);
        Stopwatch loadTime;
        LoadNet(*keptNet, net);
        mine.loadMilliseconds = loadTime.ElapsedMilliseconds();
        if (world.size > 1 && !ResetsAllWires(*keptNet))
            throw EJobError("\"" + net + "\" keeps its wires' values from one vector to the next (no </net>), so " +
                            "its vectors cannot be split across " + std::to_string(world.size) +
                            " ranks; run it with mpirun -n 1");
    });
    if (!AllSucceeded(world, failure, report)) return failed();

    // Each rank's bytes run from the first line start at or after its even share's start to the
    // next rank's, so that every line belongs to exactly one rank.
    uint64_t start = 0;
    failure = Attempt([&] {
        FileHandle file = OpenVectors(vectorsName, options.vectors);
        uint64_t share = vectorsSize / static_cast<uint64_t>(world.size);
        uint64_t from = share * static_cast<uint64_t>(world.rank) +
                        std::min<uint64_t>(static_cast<uint64_t>(world.rank), vectorsSize % world.size);
        start = NextLineStart(file.Get(), from, vectorsSize);
    });
    if (!AllSucceeded(world, failure, report)) return failed();
    std::vector<uint64_t> starts(static_cast<size_t>(world.size));
    MPI_Allgather(&start, 1, MPI_UINT64_T, starts.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD);
    uint64_t end = world.rank + 1 < world.size ? starts[static_cast<size_t>(world.rank) + 1] : vectorsSize;

    uint64_t count = 0, endedByCtrlZ = 0;
    failure = Attempt([&] {
        VectorLines lines(OpenVectors(vectorsName, options.vectors), start, end);
        // Counting needs where lines end, none of their text.
        lines.KeepAtMost(0);
        std::string_view line;
        while (lines.Next(line)) ++count;
        endedByCtrlZ = lines.EndedByCtrlZ() ? 1 : 0;
    });
    if (!AllSucceeded(world, failure, report)) return failed();
    // A Ctrl-Z at a line start ends the file for every rank after the one that met it.
    uint64_t endedBefore = 0, first = 0;
    MPI_Exscan(&endedByCtrlZ, &endedBefore, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
    if (world.rank == 0) endedBefore = 0;
    uint64_t lines = endedBefore ? 0 : count;
    MPI_Exscan(&lines, &first, 1, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
    if (world.rank == 0) first = 0;

    LineEnd lineEnd = options.crlf ? LineEnd::CrLf : LineEnd::Lf;
    uint64_t lineLength = static_cast<uint64_t>(keptNet->OutputCount) + LineEndText(lineEnd).size();
    failure = Attempt([&] {
        if (lines > 0)
            NamingFile(options.output, [&] { ReserveStretch(resultName, first * lineLength, lines * lineLength); });
    });
    if (!AllSucceeded(world, failure, report)) return failed();

    MPI_Barrier(MPI_COMM_WORLD);
    Stopwatch runTime;
    failure = Attempt([&] {
        if (lines == 0) return;
        // Each rank opens the file on its own: one whose open fails must not leave the others
        // waiting in a collective close, and each writes one contiguous stretch.
        MPI_File file = MPI_FILE_NULL;
        int code = MPI_File_open(MPI_COMM_SELF, resultName.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &file);
        if (code != MPI_SUCCESS) throw InOutErrorOf(options.output, MpiIoError(code));
        try {
            MPI_Offset offset = static_cast<MPI_Offset>(first * lineLength);
            ConsoleOutput output([&](std::string_view bytes) {
                NamingFile(options.output, [&] { WriteAt(file, resultName, offset, bytes); });
                offset += static_cast<MPI_Offset>(bytes.size());
            });
            VectorLines vectors(OpenVectors(vectorsName, options.vectors), start, end);
            RunSettings settings;
            settings.threads = options.threads;
            settings.lineEnd = lineEnd;
            RunReport run = RunVectors(*keptNet, vectors, output, settings);
            output.Flush();
            if (run.vectors != lines)
                throw EJobError("\"" + vectorsName + "\" changed during the run: " + std::to_string(run.vectors) +
                                " lines where " + std::to_string(lines) + " were counted");
            mine.vectors = run.vectors;
            mine.referenceVectors = run.referenceVectors;
            mine.engines = run.onePass ? 2 : run.compiled ? 4 : 1;
            mine.threads = run.threads;
        } catch (...) {
            MPI_File_close(&file);
            throw;
        }
        code = MPI_File_close(&file);
        if (code != MPI_SUCCESS) throw InOutErrorOf(options.output, MpiIoError(code));
    });
    mine.seconds = runTime.ElapsedSeconds();
    if (!AllSucceeded(world, failure, report)) return failed();

    Figures all;
    MPI_Reduce(&mine.loadMilliseconds, &all.loadMilliseconds, 1, MPI_INT64_T, MPI_MAX, 0, MPI_COMM_WORLD);
    MPI_Reduce(&mine.seconds, &all.seconds, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    MPI_Reduce(&mine.vectors, &all.vectors, 1, MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    MPI_Reduce(&mine.referenceVectors, &all.referenceVectors, 1, MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    MPI_Reduce(&mine.engines, &all.engines, 1, MPI_INT, MPI_BOR, 0, MPI_COMM_WORLD);
    MPI_Reduce(&mine.threads, &all.threads, 1, MPI_UINT64_T, MPI_MAX, 0, MPI_COMM_WORLD);
    if (world.rank == 0) {
        failure = Attempt([&] { NamingFile(options.output, [&] { result.Commit(); }); });
        pendingNamed = 0;
        if (failure.empty() && options.stats) WriteStats(world, all);
    }
    return AllSucceeded(world, failure, report) ? 0 : failed();
}
