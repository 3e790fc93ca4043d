// gatesim-check: diagnostics for description files and their vector files, and why an output of
// one vector is 2.
#include <filesystem>
#include <iostream>
#include <set>

#include "app/option_parser.h"
#include "platform/control_bytes.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "tools/check/description_check.h"
#include "tools/check/explain.h"
#include "tools/check/report.h"
#include "tools/check/table_check.h"
#include "tools/check/text.h"
#include "tools/check/vector_check.h"
#include "tools/check/vector_file_check.h"
#include "tools/common/tool_error.h"

namespace {

// The text serves twice: --help prints it whole, and main passes it to UsageLine. The -W options
// appear here but not in the table for ParseCommandLine, because Check takes them out of the
// arguments first; another new option needs an entry in both places.
const char* kHelp =
    "Usage: gatesim-check [OPTION]... FILE...\n"
    "  or:  gatesim-check --explain VECTOR [OPTION]... FILE\n"
    "Check gatesim description files, every sub-network file they name, and their\n"
    "vector files, for lines that gatesim reads otherwise than they look.\n"
    "\n"
    "  -W NAME, -WNAME       turn the check NAME on; -Wno-NAME turns it off\n"
    "  -Wall                 turn every warning on; -Weverything also the infos\n"
    "  -Werror               report warnings as errors\n"
    "      --format FORMAT   text (default), json (one finding a line) or sarif\n"
    "      --vectors VFILE   check VFILE as the vector file of FILE (default:\n"
    "                        FILE.in, when it exists)\n"
    "      --no-vectors      check no vector file\n"
    "      --explain VECTOR  settle one vector and say why each output that is 2\n"
    "                        is 2; VECTOR is the characters of a vector line, or\n"
    "                        @N for line N of the vector file\n"
    "      --output NAME     with --explain: also say why output NAME is 0 or 1,\n"
    "                        by the gate inputs that decided it\n"
    "      --all             with --explain: so for every output\n"
    "      --svg OUT         with --explain: draw the net with each wire coloured\n"
    "                        by its value, as .svg, .png or .dot by the ending of\n"
    "                        OUT\n"
    "      --expand          with --svg: draw sub-network gates as clusters of\n"
    "                        their own gates, coloured by their own values\n"
    "      --test TABLE      also check TABLE as a test table of FILE (see\n"
    "                        gatesim-test(5)): its names, widths and values\n"
    "      --list-checks     list the checks and whether they are on by default\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Sub-network types resolve against the folder of FILE, as in gatesim.\n"
    "Exit status: 0 nothing found, 1 findings, 2 a file that cannot be read or a\n"
    "wrong command line.\n";

// Keeps the findings unfiltered and in the order they are added, so that Check can apply the
// switches once the operands are done.
class Collected : public FindingSink {
public:
    void Add(Finding finding) override { findings.push_back(std::move(finding)); }
    std::vector<Finding> findings;
};

// The order of the tests in Enabled is the precedence: an explicit off, then an explicit on or
// -Weverything, then the check's own default or -Wall. So -Wall with -Wno-NAME leaves NAME off,
// whichever comes first on the command line.
struct Switches {
    // A name stands in at most one of the two sets, since TakeSwitch erases it from one as it
    // inserts it in the other: the last switch for a name wins.
    std::set<std::string> on, off;
    bool all = false, everything = false, warningsAsErrors = false;

    bool Enabled(const std::string& name) const {
        if (off.count(name)) return false;
        if (on.count(name) || everything) return true;
        const CheckInfo* info = FindCheck(name);
        // An unknown name has no default to consult, so its findings are let through rather than
        // dropped.
        if (!info) return true;
        // -Wall lifts warnings alone; an info that is off by default needs its own -W or
        // -Weverything.
        return info->onByDefault || (all && info->severity == Severity::Warning);
    }
};

// -W options stand apart from the others: their names are glued to the W.
void TakeSwitch(const std::string& argument, Switches& switches) {
    // Both calls pass the form with -W in front. For example, -Wno-abc gives no-abc, which becomes
    // abc with negated set unless no-abc is itself a check.
    std::string name = argument.substr(2);
    if (name == "error") {
        switches.warningsAsErrors = true;
        return;
    }
    if (name == "all") {
        switches.all = true;
        return;
    }
    if (name == "everything") {
        switches.everything = true;
        return;
    }
    // A check whose own name starts with "no-" is turned on by -Wno-NAME's form as well.
    bool negated = name.rfind("no-", 0) == 0 && !FindCheck(name);
    if (negated) name = name.substr(3);
    const CheckInfo* info = FindCheck(name);
    // Errors cannot be switched, so naming one is refused like an unknown name, and the suggestion
    // leaves errors out too.
    if (!info || info->severity == Severity::Error) {
        std::vector<std::string> names;
        for (const CheckInfo& check : AllChecks())
            if (check.severity != Severity::Error) names.push_back(check.name);
        std::string nearest = NearestName(name, names);
        throw EUsageError("unknown check '" + name + "'" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?"));
    }
    (negated ? switches.off : switches.on).insert(name);
    (negated ? switches.on : switches.off).erase(name);
}

// The error_code overload does not throw when the file system reports an error, so a missing name
// simply gives false.
bool IsRegularFile(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}

// Separates the -W switches from the other arguments, then follows one of three ways: an
// information option, --explain, or the full check. A wrong command line leaves as EUsageError,
// which main treats apart from the other errors.
int Check(const std::vector<std::string>& raw) {
    Switches switches;
    std::vector<std::string> arguments;
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::string& argument = raw[i];
        if (argument == "--") {
            // The -- is copied along with what follows it, so ParseCommandLine still sees where
            // the options end, and an operand such as -Wall after it is not taken for a switch.
            arguments.insert(arguments.end(), raw.begin() + static_cast<long>(i), raw.end());
            break;
        }
        if (argument == "-W") {
            // The name is taken from the next argument by ++i, so one must be left; -W all then
            // reaches TakeSwitch as -Wall.
            if (i + 1 == raw.size()) throw EUsageError("option requires an argument -- 'W'");
            TakeSwitch("-W" + raw[++i], switches);
        } else if (argument.rfind("-W", 0) == 0) {
            TakeSwitch(argument, switches);
        } else {
            arguments.push_back(argument);
        }
    }
    ParsedCommandLine line = ParseCommandLine(arguments, {{"format", 0, true},
                                                          {"vectors", 0, true},
                                                          {"no-vectors", 0, false},
                                                          {"explain", 0, true},
                                                          {"svg", 0, true},
                                                          {"expand", 0, false},
                                                          {"output", 0, true},
                                                          {"all", 0, false},
                                                          {"list-checks", 0, false},
                                                          {"test", 0, true},
                                                          {"help", 'h', false},
                                                          {"version", 0, false}});
    // The information options return before an operand is asked for, so they work without a file.
    // The switches were read earlier, so a wrong -W name is an error even beside --help.
    if (line.Has("help")) {
        std::cout << kHelp;
        return 0;
    }
    if (line.Has("version")) {
        std::cout << VersionText("gatesim-check");
        return 0;
    }
    if (line.Has("list-checks")) {
        for (const CheckInfo& check : AllChecks())
            std::cout << check.name << (check.severity == Severity::Error ? " (error, always on)" : check.onByDefault ? "" : " (off by default)")
                      << ": " << check.summary << '\n';
        return 0;
    }
    if (line.operands.empty()) throw EUsageError("no description file");
    if (line.Has("svg") && !line.Has("explain")) throw EUsageError("--svg draws the vector of --explain");
    if (line.Has("expand") && !line.Has("svg")) throw EUsageError("--expand is for the diagram of --svg");
    if ((line.Has("output") || line.Has("all")) && !line.Has("explain"))
        throw EUsageError(std::string(line.Has("all") ? "--all" : "--output") + " chooses the outputs of --explain");
    if (line.Has("vectors") && line.Has("no-vectors")) throw EUsageError("--vectors and --no-vectors exclude each other");
    // This way gathers no findings, so it returns 0 unless something throws, and status 1 does not
    // arise from it.
    if (line.Has("explain")) {
        if (line.operands.size() != 1) throw EUsageError("--explain takes one description file");
        if (line.Has("format")) throw EUsageError("--explain writes text only");
        ExplainRequest request;
        request.descriptionFile = line.operands[0];
        request.vector = line.Value("explain");
        request.vectorFile = line.Value("vectors");
        request.diagramFile = line.Value("svg");
        request.expand = line.Has("expand");
        request.enabled = [&switches](const std::string& name) { return switches.Enabled(name); };
        if (line.Has("output")) request.outputs.push_back(line.Value("output"));
        request.all = line.Has("all");
        Explain(request, std::cout);
        return 0;
    }
    ReportOptions options;
    options.warningsAsErrors = switches.warningsAsErrors;
    std::string format = line.Value("format", "text");
    if (format == "json")
        options.format = ReportFormat::Json;
    else if (format == "sarif")
        options.format = ReportFormat::Sarif;
    else if (format != "text")
        throw EUsageError("unknown format '" + format + "'; use text, json or sarif");
    if (line.Has("vectors") && line.operands.size() != 1) throw EUsageError("--vectors goes with one description file");
    if (line.Has("test") && line.operands.size() != 1) throw EUsageError("--test goes with one description file");

    Collected collected;
    // Findings point at a file by its index in this list, so its order must hold until WriteReport
    // has used both.
    std::vector<CheckedFile> files;
    // Allocated with new and never deleted, so returning from Check runs no destructors over the
    // nets.
    auto& kept = *new std::vector<std::unique_ptr<TNet>>;
    auto& learnt = *new std::vector<std::shared_ptr<void>>;
    bool unreadable = false;
    auto enabled = [&switches](const std::string& name) { return switches.Enabled(name); };
    for (const std::string& operand : line.operands) {
        DescriptionCheck checked = CheckDescription(operand, files, enabled, collected);
        // Left to the process's end, like everything the check learnt of it.
        kept.push_back(std::move(checked.top));
        learnt.push_back(std::move(checked.learnt));
        unreadable = unreadable || checked.unreadable;
        // A null kept.back() means the description gave no net, so neither the table nor a vector
        // file is checked against it. The table comes before the test for --no-vectors, which
        // therefore does not suppress --test.
        if (kept.back() && line.Has("test") && !CheckTestTable(line.Value("test"), checked, files, collected)) unreadable = true;
        if (!kept.back() || line.Has("no-vectors")) continue;
        std::string vectors = line.Has("vectors") ? line.Value("vectors") : operand + ".in";
        // A default file that does not exist is no error, while a file named by --vectors goes on
        // to CheckVectorFile in any case.
        if (!line.Has("vectors") && !IsRegularFile(vectors)) {
            CheckVectorFileName(operand, files, collected);
            continue;
        }
        // The entry goes in first because its index, files.size() - 1, is how both the check and
        // the handler below name the file.
        files.push_back({vectors, vectors, true, std::nullopt});
        try {
            CheckVectorFile(vectors, files.size() - 1, checked.inputNames, collected);
        } catch (const EBadInput& error) {
            // A vector file that cannot be read becomes a finding instead of ending the run, so
            // later operands are still checked. Its empty check name carries it past the filter
            // below.
            unreadable = true;
            collected.Add({Severity::Error, "", {files.size() - 1, 0, 0, 0}, error.Message(), {}, {}, {}});
        }
    }
    std::vector<Finding> shown;
    for (Finding& finding : collected.findings)
        if (finding.check.empty() || finding.severity == Severity::Error || switches.Enabled(finding.check))
            shown.push_back(std::move(finding));
    // Computed after the filter and before shown is moved away: findings that are switched off
    // cannot give status 1, and infos alone leave it at 0.
    bool found = std::any_of(shown.begin(), shown.end(), [](const Finding& f) { return f.severity != Severity::Info; });
    WriteReport(std::move(shown), files, options, std::cout);
    // An unreadable file outranks findings: with both, the report is written and the status is 2.
    if (unreadable) return 2;
    return found ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    // Sub-networks nested thousands deep load on a stack as large as gatesim's.
    RunOnLargeStack([&] {
        int code = RunTool("gatesim-check", UsageLine(kHelp), argc, argv, [&](const std::vector<std::string>& arguments) {
            try {
                status = Check(arguments);
            } catch (const EUsageError&) {
                // Usage errors go on out to RunTool, which was given the usage line; this handler
                // stands first so that the ones below cannot take them.
                throw;
            } catch (const EBadInput& error) {
                // A file that cannot be read leaves the check undone, which lint tools tell by 2.
                std::cerr << BadInputMessage("gatesim-check", error) << '\n';
                status = 2;
            } catch (const EError& error) {
                std::cerr << "gatesim-check: error: " << EscapeControlBytes(error.Message()) << '\n';
                status = 2;
            }
        });
        // A nonzero code from RunTool replaces the status; zero leaves what Check or the handlers
        // above set.
        if (code != 0) status = code;
    });
    return status;
}
