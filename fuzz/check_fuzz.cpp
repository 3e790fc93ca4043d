// dict: fuzz/description.dict
// Fuzz target: gatesim-check with every check on, over a description tree cut as
// description_tree_fuzz cuts it and, after a fifth "=====", its vector file t.in. Aborts on an
// exception that gatesim-check would not report as an unreadable file, on a place outside the
// lines the check read, on a check whose net or verdict differs from the loader's, and on a report
// that does not parse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fuzz/harness.h"
#include "load/description_lines.h"
#include "load/loader.h"
#include "platform/system_files.h"
#include "platform/text_files.h"
#include "tools/check/description_check.h"
#include "tools/check/report.h"
#include "tools/check/vector_check.h"
#include "tools/common/tool_error.h"

namespace {

class Collected : public FindingSink {
public:
    void Add(Finding finding) override { findings.push_back(std::move(finding)); }
    std::vector<Finding> findings;
};

// The lines of each file in the table, read again by the rules of its kind, as the report reads
// them: a description's by the loader's line ends, a vector file's split at LF with the CR before
// it dropped, so that columns count raw bytes.
class FileLines {
public:
    explicit FileLines(const std::vector<CheckedFile>& files) : files_(files) {}

    const std::vector<std::string>& Of(size_t file) {
        auto known = lines_.find(file);
        if (known != lines_.end()) return known->second;
        std::vector<std::string>& lines = lines_[file];
        int fd = OpenForReading(files_[file].fullPath);
        if (fd < 0) Fail("a place in " + files_[file].fullPath + ", which cannot be read again");
        if (files_[file].vectors) {
            BlockReader reader(FileHandle(fd), 4096);
            std::string line;
            bool open = false;
            while (reader.Fill())
                for (size_t i = 0; i < reader.Size(); ++i) {
                    char c = reader.Data()[i];
                    open = c != '\n';
                    if (open) {
                        line += c;
                        continue;
                    }
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    lines.push_back(std::move(line));
                    line.clear();
                }
            if (open) lines.push_back(line);
        } else {
            DescriptionLines reader(BytesOf(FileHandle(fd)), 4096);
            std::string_view line;
            while (reader.Next(line)) lines.emplace_back(line);
        }
        return lines;
    }

private:
    const std::vector<CheckedFile>& files_;
    std::map<size_t, std::vector<std::string>> lines_;
};

// Findings as one line each: check, place and message.
std::string Shown(const std::vector<Finding>& findings) {
    std::string shown;
    for (const Finding& finding : findings)
        shown += finding.check + "@" + std::to_string(finding.place.line) + ":" + std::to_string(finding.place.column) +
                 "+" + std::to_string(finding.place.length) + " " + finding.message + "\n";
    return shown;
}

// afterNul: the place may lie in the text a NUL byte cut off, which the lines here never reach.
void CheckPlace(const Place& place, const std::string& what, const std::vector<CheckedFile>& files, FileLines& lines,
                bool afterNul = false) {
    auto where = [&] {
        return what + " at file " + std::to_string(place.file) + " line " + std::to_string(place.line) + " column " +
               std::to_string(place.column) + " length " + std::to_string(place.length);
    };
    if (place.file >= files.size()) Fail(where() + ": no such file in the table of " + std::to_string(files.size()));
    if (place.line < 0) Fail(where() + ": a negative line");
    if (place.line == 0) {
        if (place.column != 0 || place.length != 0) Fail(where() + ": a column in the whole file");
        return;
    }
    const std::vector<std::string>& text = lines.Of(place.file);
    // What the NUL cut off, its own line's rest included, is not in the lines here to measure against.
    if (afterNul) return;
    if (static_cast<size_t>(place.line) > text.size())
        Fail(where() + ": past the last line, " + std::to_string(text.size()) + ", of " + files[place.file].fullPath);
    size_t bytes = text[static_cast<size_t>(place.line) - 1].size();
    // Column 0 stands for the whole line.
    if (place.column == 0 ? place.length != 0 : place.column + place.length > bytes + 1)
        Fail(where() + ": outside the line of " + std::to_string(bytes) + " bytes");
}

// Counts the objects of the array under the key "results" while the SARIF log parses, building no
// value: what it costs per input is the report's, not the parser's.
class ResultCounter : public nlohmann::json_sax<nlohmann::json> {
public:
    size_t results = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t& name) override {
        key_ = name;
        return true;
    }
    bool start_object(std::size_t) override {
        if (!open_.empty() && open_.back()) ++results;
        open_.push_back(false);
        return true;
    }
    bool start_array(std::size_t) override {
        open_.push_back(key_ == "results");
        key_.clear();
        return true;
    }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        Fail(std::string("a SARIF log that does not parse: ") + error.what());
    }

private:
    bool Close() {
        open_.pop_back();
        return true;
    }
    std::string key_;
    std::vector<bool> open_;  // by container: whether it is the results array
};

// Each format is written, and the two for programs parse as JSON, one value per finding.
// The text report for every input; the JSON and the SARIF report each for a third of them: writing
// and parsing both took a third of the target's time, most of it SARIF's rules, the same for every
// input.
void CheckReports(const std::vector<Finding>& findings, const std::vector<CheckedFile>& files, bool warningsAsErrors,
                  size_t pick) {
    std::ostringstream text;
    WriteReport(findings, files, {ReportFormat::Text, warningsAsErrors}, text);
    if (!findings.empty() && (text.str().empty() || text.str().back() != '\n'))
        Fail("a text report not ended by a line end");
    if (pick % 3 == 1) {
        std::ostringstream json;
        WriteReport(findings, files, {ReportFormat::Json, warningsAsErrors}, json);
        std::istringstream lines(json.str());
        size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count)
            if (line.empty() || line[0] != '{' || !nlohmann::json::accept(line))
                Fail("a JSON line that is no object: " + line);
        if (count != findings.size())
            Fail("JSON lines for " + std::to_string(count) + " of " + std::to_string(findings.size()) + " findings");
    } else if (pick % 3 == 2) {
        std::ostringstream sarif;
        WriteReport(findings, files, {ReportFormat::Sarif, warningsAsErrors}, sarif);
        ResultCounter counter;
        nlohmann::json::sax_parse(sarif.str(), &counter);
        if (counter.results != findings.size())
            Fail("SARIF results for " + std::to_string(counter.results) + " of " + std::to_string(findings.size()) +
                 " findings");
    }
}

// The first error that stopped a file from loading, as the loader would name it: the class of the
// exception that ends LoadNet.
const char* FirstLoadError(const std::vector<Finding>& findings) {
    for (const Finding& finding : findings) {
        if (finding.check == "subnet-file") return "EFOpenError";
        if (finding.check == "subnet-includes-itself") return "ECircularSubNet";
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> parts = SplitParts(data, size, 5);
    std::vector<std::string_view> tree(parts.begin(),
                                       parts.begin() + static_cast<long>(std::min<size_t>(parts.size(), 4)));
    if (!WithinGateBudget(tree)) return 0;
    WriteDescriptionTree(tree);
    if (parts.size() == 5)
        WriteFile("t.in", parts[4]);
    else
        std::remove("t.in");

    // As gatesim-check runs on one file with -Weverything.
    Collected collected;
    std::vector<CheckedFile> files;
    DescriptionCheck checked;
    std::string abandoned;  // the error that ended the check, as gatesim-check ends with exit 2
    try {
        checked = CheckDescription(
            "t", files, [](const std::string&) { return true; }, collected);
        std::error_code ignored;
        if (checked.top && std::filesystem::is_regular_file("t.in", ignored)) {
            files.push_back({"t.in", "t.in", true, std::nullopt});
            try {
                // Small blocks put line ends and Ctrl-Z across block boundaries; every size must
                // give the same findings.
                Collected small, large;
                CheckVectorFile("t.in", files.size() - 1, checked.inputNames, small, 1 + data[0] % 7);
                CheckVectorFile("t.in", files.size() - 1, checked.inputNames, large, 4096);
                if (Shown(small.findings) != Shown(large.findings))
                    Fail("vector findings in blocks of " + std::to_string(1 + data[0] % 7) +
                         " bytes differ from those in 4096: " + Shown(small.findings) + " and " +
                         Shown(large.findings));
                for (Finding& finding : small.findings) collected.Add(std::move(finding));
            } catch (const EBadInput& error) {
                checked.unreadable = true;
                collected.Add({Severity::Error, "", {files.size() - 1, 0, 0, 0}, error.Message(), {}, {}, {}});
            }
        }
    } catch (const EError& error) {
        abandoned = error.ClassName();
    } catch (const std::exception& error) {
        Fail(std::string("gatesim-check would end in an exception: ") + error.what());
    }

    FileLines lines(files);
    for (const Finding& finding : collected.findings) {
        bool afterNul = finding.check == "nul-byte";
        CheckPlace(finding.place, "finding [" + finding.check + "] \"" + finding.message + "\"", files, lines, afterNul);
        for (const Note& note : finding.notes)
            CheckPlace(note.place, "note \"" + note.message + "\"", files, lines, afterNul);
        for (const FixIt& fix : finding.fixIts) CheckPlace(fix.place, "fix-it \"" + fix.text + "\"", files, lines);
    }
    CheckReports(collected.findings, files, size % 2 == 1, size);

    // gatesim loads the tree exactly when the check found every file and nothing that includes itself.
    TNet loaded;
    std::string loadError;
    try {
        LoadNet(loaded, "t");
    } catch (const EError& error) {
        loadError = error.ClassName();
    }
    const char* firstError = !abandoned.empty() ? abandoned.c_str()
                             : !checked.top     ? "EFOpenError"
                                                : FirstLoadError(collected.findings);
    if (loadError.empty() != !firstError || (firstError && loadError != firstError))
        Fail("the loader ends with \"" + loadError + "\", the check with \"" + (firstError ? firstError : "") + "\"");
    if (!loadError.empty()) return 0;
    if (checked.unreadable) Fail("the check calls unreadable a tree that loads");
    if (std::string difference = NetDifference(*checked.top, loaded); !difference.empty())
        Fail("the check's net differs from the loader's: " + difference);
    if (checked.inputNames.size() != static_cast<size_t>(loaded.InputCount)) Fail("the check names other inputs");
    return 0;
}
