/*
 * Sorts check findings by place and writes them to a stream as text, as JSON lines or as one SARIF
 * log. WriteReport sorts its own copy and hands it to one of three writers, which share the file
 * list and the options. Places name files by their index in that list, so its order must match the
 * findings. The text writer first reopens the files to fetch the lines it quotes; the other two
 * need no file contents. Warnings are raised to errors while writing, so the stored severities
 * stay as they were.
 */
#include "tools/check/report.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "load/description_lines.h"
#include "platform/control_bytes.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "platform/text_files.h"

namespace {

// A vector line longer than this is reported without its text: no one reads a line of millions of
// characters for a caret, and holding it would cost the memory the checks save by streaming.
constexpr size_t kShownVectorLine = size_t{1} << 20;

// The lines each file's findings point at, read again: description files by the loader's own line
// rules, vector files split at LF (a CR before it dropped) so that columns count raw bytes.
std::map<std::pair<size_t, int>, std::string> SourceLines(const std::vector<Finding>& findings,
                                                          const std::vector<CheckedFile>& files) {
    std::map<size_t, std::set<int>> wanted;
    for (const Finding& finding : findings)
        if (finding.place.line > 0) wanted[finding.place.file].insert(finding.place.line);
    // Keyed by file index and line number. A missing key makes WriteText print the finding without
    // a snippet.
    std::map<std::pair<size_t, int>, std::string> lines;
    for (const auto& [file, numbers] : wanted) {
        if (file >= files.size()) continue;
        // A file that carries its text here needs no reading: the one text answers for whatever
        // line numbers were asked of it.
        if (files[file].line) {
            for (int number : numbers) lines[{file, number}] = *files[file].line;
            continue;
        }
        int fd = OpenForReading(files[file].fullPath);
        if (fd < 0) continue;
        // The set has at least one number, since an entry in wanted is made by inserting into it.
        int last = *numbers.rbegin();
        try {
            if (files[file].vectors) {
                // A line may span several blocks of 64 KiB, so its text, its number and the cut
                // flag live outside the block loop.
                BlockReader reader(FileHandle(fd), 1 << 16);
                std::string line;
                bool cut = false;  // bytes of the line were left out: it is not shown
                // The room falls to 0 once the line holds kShownVectorLine + 1 bytes. Further
                // bytes just set cut, so memory stays bounded however long the line is.
                auto add = [&](const char* bytes, size_t size) {
                    // One byte more than is shown, for the CR that may end the line.
                    size_t room = kShownVectorLine + 1 - std::min(line.size(), kShownVectorLine + 1);
                    line.append(bytes, std::min(size, room));
                    cut = cut || size > room;
                };
                int number = 1;
                while (number <= last && reader.Fill()) {
                    const char* data = reader.Data();
                    size_t size = reader.Size();
                    for (size_t i = 0; i < size && number <= last;) {
                        const void* lf = std::memchr(data + i, '\n', size - i);
                        // Without an LF the rest of the block belongs to a line that may go on in
                        // the next block; the break below then leaves line and number as they are.
                        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
                        if (numbers.count(number)) add(data + i, end - i);
                        i = end + 1;
                        if (!lf) break;
                        // The CR goes before the length test, so that 1048576 characters plus a CR
                        // are still shown. The test of cut is needed too: in a longer line the
                        // last byte kept may be a CR, and dropping it would bring the size back
                        // within the limit.
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        if (numbers.count(number) && !cut && line.size() <= kShownVectorLine)
                            lines[{file, number}] = line;
                        line.clear();
                        cut = false;
                        ++number;
                    }
                }
                // A last line without an LF ends with the data and is stored here. If the loop
                // stopped because it had passed the last wanted line, number is greater than last
                // and nothing is added.
                if (number <= last && numbers.count(number) && !cut && line.size() <= kShownVectorLine)
                    lines[{file, number}] = line;
            } else {
                DescriptionLines reader(BytesOf(FileHandle(fd)), 1 << 16);
                std::string_view line;
                // Lines can be numbered only by counting from 1, so the unwanted ones are read and
                // passed over. The text is copied because a string_view does not own it.
                for (int number = 1; number <= last && reader.Next(line); ++number)
                    if (numbers.count(number)) lines[{file, number}] = std::string(line);
            }
        } catch (const EError&) {
            // A line that cannot be read again is shown without its text.
        }
    }
    return lines;
}

// One character per byte, so that the caret stands under its column: control characters are
// shown as spaces, tabs kept as tabs. The messages above it quote names with their control bytes
// escaped instead.
std::string Shown(const std::string& line) {
    std::string shown = line;
    // The cast matters where char is signed: bytes from 128 up would be negative, count as below
    // 32 and turn UTF-8 text into spaces.
    for (char& c : shown)
        if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) c = ' ';
    return shown;
}

// Repeats the line's tabs and puts a space for other characters, so the caret lines up at any tab
// width. For a tab followed by "ab" and 2 columns it gives a tab and a space, which ends right
// before the b. Columns past the end of the line become spaces.
std::string Padding(const std::string& line, size_t columns) {
    std::string padding;
    for (size_t i = 0; i < columns; ++i) padding += i < line.size() && line[i] == '\t' ? '\t' : ' ';
    return padding;
}

std::string Location(const std::vector<CheckedFile>& files, const Place& place) {
    std::string where = place.file < files.size() ? files[place.file].name : "?";
    if (place.line > 0) {
        where += ":" + std::to_string(place.line);
        if (place.column > 0) where += ":" + std::to_string(place.column);
    }
    return where;
}

// The three writers take their severities from here, so they agree on what is raised. Info is left
// as it is even under warningsAsErrors.
Severity Shown(const Finding& finding, const ReportOptions& options) {
    return options.warningsAsErrors && finding.severity == Severity::Warning ? Severity::Error : finding.severity;
}

// The first test looks at the check's own severity, the second at the finding's. A check that is
// an error by itself gets no flag, and neither does a name FindCheck does not know.
std::string Flag(const Finding& finding, const ReportOptions& options) {
    const CheckInfo* info = FindCheck(finding.check);
    if (!info || info->severity == Severity::Error) return "";
    if (options.warningsAsErrors && finding.severity == Severity::Warning) return " [-Werror,-W" + finding.check + "]";
    return " [-W" + finding.check + "]";
}

void WriteText(const std::vector<Finding>& findings, const std::vector<CheckedFile>& files, const ReportOptions& options,
               std::ostream& out) {
    // All lines are fetched before anything is written, so a file is read once however many
    // findings it has.
    auto source = SourceLines(findings, files);
    size_t warnings = 0, errors = 0;
    for (const Finding& finding : findings) {
        Severity severity = Shown(finding, options);
        // The comparison adds 0 or 1. A raised warning counts as an error, and Info counts as
        // neither, so a report of Info findings alone has no summary.
        warnings += severity == Severity::Warning;
        errors += severity == Severity::Error;
        out << EscapeControlBytes(Location(files, finding.place)) << ": " << SeverityName(severity) << ": "
            << EscapeControlBytes(finding.message) << Flag(finding, options) << '\n';
        auto line = source.find({finding.place.file, finding.place.line});
        if (line != source.end()) {
            std::string text = Shown(line->second);
            std::string number = std::to_string(finding.place.line);
            // Five places hold numbers up to 99999; a longer number widens its own snippet. The
            // caret and fix lines reuse the gutter so that the bars stay aligned.
            std::string gutter(std::max<size_t>(5, number.size()), ' ');
            out << std::string(gutter.size() - number.size(), ' ') << number << " | " << text << '\n';
            // Column 0 stands for the whole line from its first character that is not blank, and
            // length 0 for the rest of the line from the column.
            size_t column = finding.place.column, length = finding.place.length;
            size_t lastChar = text.find_last_not_of(" \t");
            if (column == 0) {
                size_t first = text.find_first_not_of(" \t");
                // A blank line has no such character, so the caret goes just past its end.
                column = first == std::string::npos ? text.size() + 1 : first + 1;
            }
            // For "  abc d" with column 0, column is now 3 and lastChar is 6, so length is 6 + 2 -
            // 3 = 5 and "^~~~~" covers columns 3 to 7. When the column lies beyond the last
            // character, the test keeps the unsigned subtraction from wrapping and a lone caret is
            // drawn.
            if (length == 0 && lastChar != std::string::npos && lastChar + 1 >= column) length = lastChar + 2 - column;
            std::string caret = "^" + std::string(length > 1 ? length - 1 : 0, '~');
            out << gutter << " | " << Padding(text, column - 1) << caret << '\n';
            // At most one fix is shown, the first that fits. A fix for another line would stand
            // under the wrong text, and one that inserts only blanks would show nothing.
            for (const FixIt& fix : finding.fixIts)
                if (fix.place.line == finding.place.line && fix.place.file == finding.place.file &&
                    fix.text.find_first_not_of(" \t") != std::string::npos) {
                    out << gutter << " | " << Padding(text, fix.place.column - 1) << EscapeControlBytes(fix.text)
                        << '\n';
                    break;
                }
        }
        for (const Note& note : finding.notes)
            out << EscapeControlBytes(Location(files, note.place)) << ": note: " << EscapeControlBytes(note.message)
                << '\n';
    }
    if (warnings + errors > 0) {
        std::string summary;
        if (warnings) summary = std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
        // Gives "1 warning and 2 errors", or "2 errors" when there are no warnings.
        if (errors) summary += (summary.empty() ? "" : " and ") + std::to_string(errors) + (errors == 1 ? " error" : " errors");
        out << summary << ".\n";
    }
}

nlohmann::json PlaceJson(const std::vector<CheckedFile>& files, const Place& place) {
    nlohmann::json json = {{"file", place.file < files.size() ? files[place.file].name : ""}, {"line", place.line},
                           {"column", place.column}};
    // A missing length means 0, whereas line and column are written even when they are 0.
    if (place.length > 0) json["length"] = place.length;
    return json;
}

void WriteJson(const std::vector<Finding>& findings, const std::vector<CheckedFile>& files, const ReportOptions& options,
               std::ostream& out) {
    for (const Finding& finding : findings) {
        nlohmann::json json = PlaceJson(files, finding.place);
        json["severity"] = SeverityName(Shown(finding, options));
        json["check"] = finding.check;
        json["message"] = finding.message;
        json["notes"] = nlohmann::json::array();
        // The text report shows finding.notes alone. Here the covered places follow them in the
        // same array, so a program gets the full list.
        for (const std::vector<Note>* notes : {&finding.notes, &finding.covered})
            for (const Note& note : *notes) {
                nlohmann::json noteJson = PlaceJson(files, note.place);
                noteJson["message"] = note.message;
                json["notes"].push_back(noteJson);
            }
        json["fixits"] = nlohmann::json::array();
        for (const FixIt& fix : finding.fixIts) {
            nlohmann::json fixJson = PlaceJson(files, fix.place);
            // Set even when 0, which PlaceJson leaves out: a fix-it of length 0 deletes nothing
            // and just inserts its text.
            fixJson["length"] = fix.place.length;
            fixJson["text"] = fix.text;
            json["fixits"].push_back(fixJson);
        }
        // An indent of -1 keeps the object on one line, and JSON escapes line breaks inside
        // strings, so one line is one finding. The replace handler turns invalid UTF-8 into
        // U+FFFD, where the default handler would throw.
        out << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
}

// A file's name as a relative URI reference: the characters URIs reserve are percent-encoded.
std::string Uri(const std::string& name) {
    static const char* kHex = "0123456789ABCDEF";
    std::string uri;
    // Works byte by byte: a space becomes %20, and a two-byte UTF-8 character becomes two escapes.
    // Unsigned char keeps the argument of isalnum in range and c >> 4 between 0 and 15. The slash
    // is kept so that directories remain path segments.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    return uri;
}

// The end column is exclusive: column 5 with length 3 gives 8. Without a column the region is the
// whole line; without a line it is empty, and PhysicalLocation leaves it out.
nlohmann::json Region(const Place& place) {
    nlohmann::json region = nlohmann::json::object();
    if (place.line > 0) region["startLine"] = place.line;
    if (place.line > 0 && place.column > 0) {
        region["startColumn"] = place.column;
        region["endColumn"] = place.column + place.length;
    }
    return region;
}

nlohmann::json PhysicalLocation(const std::vector<CheckedFile>& files, const Place& place) {
    nlohmann::json location = {{"artifactLocation", {{"uri", Uri(place.file < files.size() ? files[place.file].name : "")}}}};
    nlohmann::json region = Region(place);
    if (!region.empty()) location["region"] = region;
    return location;
}

// SARIF has no "info" level, so Info becomes "note" and SeverityName cannot be used here.
const char* SarifLevel(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Info: return "note";
    }
    return "none";
}

void WriteSarif(const std::vector<Finding>& findings, const std::vector<CheckedFile>& files, const ReportOptions& options,
                std::ostream& out) {
    nlohmann::json rules = nlohmann::json::array();
    std::map<std::string, size_t> ruleIndex;
    for (const CheckInfo& check : AllChecks()) {
        // The size before push_back is the index the rule is about to get, so this line has to
        // come first.
        ruleIndex[check.name] = rules.size();
        rules.push_back({{"id", check.name},
                         {"shortDescription", {{"text", check.summary}}},
                         {"defaultConfiguration", {{"level", SarifLevel(check.severity)}, {"enabled", check.onByDefault}}}});
    }
    nlohmann::json results = nlohmann::json::array();
    for (const Finding& finding : findings) {
        // Arrays are spelled out with json::array because the library turns a brace list whose
        // elements are all pairs starting with a string into an object.
        nlohmann::json result = {{"ruleId", finding.check},
                                 {"level", SarifLevel(Shown(finding, options))},
                                 {"message", {{"text", finding.message}}},
                                 {"locations", nlohmann::json::array({{{"physicalLocation", PhysicalLocation(files, finding.place)}}})}};
        if (auto rule = ruleIndex.find(finding.check); rule != ruleIndex.end()) result["ruleIndex"] = rule->second;
        if (!finding.notes.empty() || !finding.covered.empty()) {
            nlohmann::json related = nlohmann::json::array();
            // The id is the array's size before the push, so it runs 0, 1, 2 through the notes and
            // on through the covered places, unique within the result.
            for (const std::vector<Note>* notes : {&finding.notes, &finding.covered})
                for (const Note& note : *notes)
                    related.push_back({{"id", related.size()},
                                       {"physicalLocation", PhysicalLocation(files, note.place)},
                                       {"message", {{"text", note.message}}}});
            result["relatedLocations"] = related;
        }
        if (!finding.fixIts.empty()) {
            nlohmann::json replacements = nlohmann::json::array();
            for (const FixIt& fix : finding.fixIts) {
                // A fix of length 0 has equal start and end columns, which makes it a pure
                // insertion.
                nlohmann::json deleted = {{"startLine", fix.place.line},
                                          {"startColumn", fix.place.column},
                                          {"endColumn", fix.place.column + fix.place.length}};
                replacements.push_back({{"deletedRegion", deleted}, {"insertedContent", {{"text", fix.text}}}});
            }
            nlohmann::json change = {{"artifactLocation", {{"uri", Uri(files[finding.place.file].name)}}},
                                     {"replacements", replacements}};
            result["fixes"] = nlohmann::json::array(
                {{{"description", {{"text", "apply the fix-it"}}}, {"artifactChanges", nlohmann::json::array({change})}}});
        }
        results.push_back(result);
    }
    nlohmann::json artifacts = nlohmann::json::array();
    // Files without findings are listed too.
    for (const CheckedFile& file : files) artifacts.push_back({{"location", {{"uri", Uri(file.name)}}}});
    nlohmann::json log = {
        {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", nlohmann::json::array({{{"tool", {{"driver", {{"name", "gatesim-check"}, {"rules", rules}}}}},
                                         {"artifacts", artifacts},
                                         {"results", results}}})}};
    out << log.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Info: return "info";
    }
    return "?";
}

void WriteReport(std::vector<Finding> findings, const std::vector<CheckedFile>& files, const ReportOptions& options,
                 std::ostream& out) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.place.file, a.place.line, a.place.column) < std::tie(b.place.file, b.place.line, b.place.column);
    });
    switch (options.format) {
        case ReportFormat::Text: WriteText(findings, files, options, out); break;
        case ReportFormat::Json: WriteJson(findings, files, options, out); break;
        case ReportFormat::Sarif: WriteSarif(findings, files, options, out); break;
    }
}
