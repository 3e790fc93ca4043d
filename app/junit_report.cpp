/*
 * Builds the report in one of two ways, chosen once in the constructor. For a file that can be
 * written at a place, the opening tags go out first with zero counts padded to a fixed width,
 * cases follow as they come, and Finish writes the real counts over the padding. For a direct
 * target, cases gather in held_ and Finish writes the whole document in order. An empty output_
 * marks the second way in each method.
 */
#include "app/junit_report.h"

#include <cstdio>

#include "platform/write_at.h"

namespace {

// Room for the counts of the largest run in the opening tags, blanks where they are shorter.
constexpr size_t kCountsRoom = 96;

std::string Counts(size_t tests, size_t failures, double seconds) {
    char time[48];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    return "tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" time=\"" +
           time + "\"";
}

// Zero counts take 46 characters and get 50 blanks, so the later counts cover exactly the same 96
// bytes and leave the tag's end alone.
std::string Padded(std::string text) {
    if (text.size() < kCountsRoom) text.append(kCountsRoom - text.size(), ' ');
    return text;
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default:
                // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative
                // and being replaced where char is signed.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') escaped += "\xEF\xBF\xBD";
                else escaped += c;
        }
    }
    return escaped;
}

JUnitReport::JUnitReport(ReplacedFile& file, std::string_view suite, std::string_view className)
    : file_(file), className_(XmlEscaped(className)), suite_(XmlEscaped(suite)) {
    if (file_.Direct()) return;
    output_.emplace(file_.Fd(), Passing::InBlocks, file_.Target());
    output_->Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"gatesim\" " + Padded(Counts(0, 0, 0)) +
                   ">\n  <testsuite name=\"" + suite_ + "\" " + Padded(Counts(0, 0, 0)) + ">\n");
}

// Leaves the tag open: Passed closes it as an empty element, Failed gives it a body.
void JUnitReport::Case(std::string_view name) {
    ++tests_;
    std::string text = "    <testcase name=\"" + XmlEscaped(name) + "\" classname=\"" + className_ + "\"";
    if (output_) output_->Write(text);
    else held_ += text;
}

void JUnitReport::Passed(std::string_view name) {
    Case(name);
    if (output_) output_->Write("/>\n");
    else held_ += "/>\n";
}

void JUnitReport::Failed(std::string_view name, std::string_view message, std::string_view text) {
    Case(name);
    ++failures_;
    std::string body = ">\n      <failure message=\"" + XmlEscaped(message) + "\" type=\"mismatch\">" + XmlEscaped(text) +
                       "</failure>\n    </testcase>\n";
    if (output_) output_->Write(body);
    else held_ += body;
}

void JUnitReport::Finish(double seconds) {
    std::string counts = Counts(tests_, failures_, seconds);
    std::string closing = "  </testsuite>\n</testsuites>\n";
    if (!output_) {
        ConsoleOutput direct(file_.Fd(), Passing::InBlocks, file_.Target());
        direct.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"gatesim\" " + counts + ">\n  <testsuite name=\"" +
                     suite_ + "\" " + counts + ">\n");
        direct.Write(held_);
        direct.Write(closing);
        direct.Flush();
        return;
    }
    output_->Write(closing);
    // Must come before the writes below, or opening tags still buffered could land over the real
    // counts.
    output_->Flush();
    std::string first = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"gatesim\" ";
    WriteFullyAt(file_.Fd(), first.size(), Padded(counts));
    // The 2 is the quote and blank after the name. With suite_ "add", first.size() is 66 and
    // second is 66 + 96 + 21 + 3 + 2 = 188; suite_ is already escaped, so its size is the one
    // written.
    size_t second = first.size() + kCountsRoom + std::string(">\n  <testsuite name=\"").size() + suite_.size() + 2;
    WriteFullyAt(file_.Fd(), second, Padded(counts));
}
