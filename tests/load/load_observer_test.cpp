/*
 * Checks what the loader tells an observer while it reads a net, and that observing leaves the net
 * the same. Transcript turns each callback into one string, TranscriptOf writes the given files to
 * a temporary folder and loads the first of them, and ExpectTranscript compares the strings in
 * order, so a test covers both the content and the sequence of events. Forgiving instead answers
 * the loader's question whether to go on after a sub-network file fails, and the tests then look
 * at the net that results or the error that escapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/loader.h"
#include "support/temp_dir.h"

namespace {

// A value without a case falls through to "?", which no expected transcript contains, so it shows
// up as a mismatch.
const char* SectionName(Section section) {
    switch (section) {
        case Section::Inputs: return "inputs";
        case Section::Gates: return "gates";
        case Section::InGate: return "in-gate";
        case Section::Outputs: return "outputs";
    }
    return "?";
}

// Two fields are folded into one word. Ignored leaves the first switch without a name, and the
// second then gives the reason; a line marked ignored without a reason ends as "?".
const char* UseName(const LineRead& line) {
    switch (line.use) {
        case LineUse::PrimaryInput: return "primary-input";
        case LineUse::GateOpened: return "gate";
        case LineUse::GateInput: return "gate-input";
        case LineUse::GateOutput: return "gate-output";
        case LineUse::GateClosed: return "end-gate";
        case LineUse::NetOutput: return "net-output";
        case LineUse::NetEnded: return "end-net";
        case LineUse::Ignored: break;
    }
    switch (line.ignored) {
        case IgnoredBecause::FirstLine: return "ignored:first-line";
        case IgnoredBecause::UnknownElement: return "ignored:unknown-element";
        case IgnoredBecause::WrongSection: return "ignored:wrong-section";
        case IgnoredBecause::AfterEnd: return "ignored:after-end";
        case IgnoredBecause::NotIgnored: break;
    }
    return "?";
}

// Every event as one line of text, so that a whole load reads as a transcript.
class Transcript : public LoadObserver {
public:
    // Entries are strings built during the callback, so they outlast the file and line records
    // passed in, and they remain readable after a load that throws.
    std::vector<std::string> events;

    // The number belongs to the file, not to the visit: a second use of the same sub-network shows
    // the same number again, with "copied" added.
    void FileEntered(const FileRead& file) override {
        events.push_back("enter " + std::string(file.name) + " #" + std::to_string(file.number) + " depth " +
                         std::to_string(file.depth) + (file.copied ? " copied" : ""));
    }
    // Counts the gates directly in this net. A top net with two sub-network gates gives 2,
    // whatever the sub-networks hold.
    void FileLeft(const FileRead& file, const TNet& net) override {
        events.push_back("leave " + std::string(file.name) + " gates " + std::to_string(net.Gates.size()));
    }
    // The order relative to the line's own event carries meaning. A line that ends the inputs or
    // opens the outputs is told after the change, under the new section; <gate> and </gate> are
    // told first, under the section they were read in. The entry starts with the line number and
    // has no file name, so filters on a file prefix pass over it.
    void SectionChanged(Section from, Section to, const LineRead& cause) override {
        events.push_back(std::to_string(cause.number) + " " + SectionName(from) + " -> " + SectionName(to));
    }
    void Line(const LineRead& line) override {
        std::string event = std::string(line.file) + ":" + std::to_string(line.number) + ":" +
                            std::to_string(line.column) + " " + SectionName(line.section) + " " + UseName(line);
        // First lines and lines after </net> come without an element, so this part is left out for
        // them.
        if (!line.element.empty()) event += " <" + std::string(line.element) + ">";
        // Columns count from 1, and the value starts right after the opening quote: id at 8 puts
        // it at 8 + 4 = 12, type at 9 puts it at 9 + 6 = 15. An attribute that is not found has
        // column 0, so its value is read from column 4 up to the next quote.
        if (!line.attribute.empty())
            event += " " + std::string(line.attribute) + "@" + std::to_string(line.attributeColumn) + "='" +
                     std::string(line.value) + "'@" + std::to_string(line.valueColumn);
        // A negative wire is normally left out, but for a net output it is a result worth showing:
        // the name matched no wire.
        if (line.wire >= 0 || line.use == LineUse::NetOutput) event += " wire " + std::to_string(line.wire);
        if (line.newWire) event += " new";
        if (line.gate >= 0) event += " gate " + std::to_string(line.gate);
        events.push_back(event);
    }
    void TextEndedAtNul(int line, size_t column) override {
        events.push_back("nul " + std::to_string(line) + ":" + std::to_string(column));
    }
};

// The list must not be empty, since its first file is the one loaded; the others are there for its
// gates to find by name. All are written before the load starts, and the working directory is
// changed so that events show bare file names.
std::vector<std::string> TranscriptOf(const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir dir;
    for (const auto& [name, text] : files) dir.Write(name, text);
    CurrentDir inside(dir.Path());
    TNet net;
    Transcript transcript;
    LoadNet(net, files.front().first, &transcript);
    return transcript.events;
}

void ExpectTranscript(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    // Runs to the longer of the two lists and puts "(none)" where one has ended, so a missing or
    // extra event is shown by its text and not just by the differing sizes.
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
        EXPECT_EQ(i < actual.size() ? actual[i] : "(none)", i < expected.size() ? expected[i] : "(none)")
            << "event " << i;
}

// Wire names match without regard to case, which is why the gate input A gets wire 0 from the
// input a and is not marked new, while y becomes wire 1.
TEST(LoadObserver, TellsEveryLineWithItsSectionAndWhatBecameOfIt) {
    // A comment ends the inputs; an unknown element and a stray </gate> in the gate section; an
    // input line after the gates opens the outputs and means nothing there; lines after </net>.
    ExpectTranscript(TranscriptOf({{"n.txt",
                                    "<net>\n"
                                    "<input id='a'>\n"
                                    "<!-- b -->\n"
                                    "  <gate type='and'>\n"
                                    "<input id='A'>\n"
                                    "<output id='y'>\n"
                                    "</gate>\n"
                                    "<gat type='or'>\n"
                                    "</gate>\n"
                                    "<input id='q'>\n"
                                    "<output  xid='p' id='y'>\n"
                                    "<output Id='z'>\n"
                                    "</net>\n"
                                    "<output id='a'>\n"}}),
                     {
                         "enter n.txt #0 depth 0",
                         "n.txt:1:1 inputs ignored:first-line",
                         "n.txt:2:1 inputs primary-input <input> id@8='a'@12 wire 0 new",
                         "3 inputs -> gates",
                         "n.txt:3:1 gates ignored:unknown-element <!-->",
                         "n.txt:4:3 gates gate <gate> type@9='and'@15 gate 0",
                         "4 gates -> in-gate",
                         "n.txt:5:1 in-gate gate-input <input> id@8='A'@12 wire 0 gate 0",
                         "n.txt:6:1 in-gate gate-output <output> id@9='y'@13 wire 1 new gate 0",
                         "n.txt:7:1 in-gate end-gate </gate> gate 0",
                         "7 in-gate -> gates",
                         "n.txt:8:1 gates ignored:unknown-element <gat>",
                         "n.txt:9:1 gates ignored:wrong-section </gate>",
                         "10 gates -> outputs",
                         "n.txt:10:1 outputs ignored:wrong-section <input> id@8='q'@12",
                         // "id=" is first found inside "xid=", so p is the name read: it matches no wire.
                         "n.txt:11:1 outputs net-output <output> id@11='p'@15 wire -1",
                         // No "id=" at all: the value is read from where it would stand.
                         "n.txt:12:1 outputs net-output <output> id@0='tput Id='@4 wire -1",
                         "n.txt:13:1 outputs end-net </net>",
                         "n.txt:14:1 outputs ignored:after-end",
                         "leave n.txt gates 1",
                     });
}

TEST(LoadObserver, TellsWhereANulEndedTheText) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        // Has to be a std::string made from an s literal, which keeps its full length. A plain
        // character pointer would end at the first NUL and drop the very text these cases are
        // about.
        std::string text;
        std::vector<std::string> tail;  // the last events
    } cases[] = {
        {"inside a line", "<net>\n<input id='a'>\n<output id='a'>\0\n</net>\n"s,
         {"n.txt:3:1 outputs net-output <output> id@9='a'@13 wire 0", "nul 3:16", "leave n.txt gates 0"}},
        {"at a line start, after CR LF", "<net>\r\n<input id='a'>\r\n\0</net>\r\n"s,
         {"n.txt:2:1 inputs primary-input <input> id@8='a'@12 wire 0 new", "nul 3:1", "leave n.txt gates 0"}},
        {"after </net>", "<net>\n<output id='a'>\n</net>\nx\0"s, {"n.txt:4:1 outputs ignored:after-end", "nul 4:2", "leave n.txt gates 0"}},
        {"in the first line", "<n\0et>\n"s, {"n.txt:1:1 inputs ignored:first-line", "nul 1:3", "leave n.txt gates 0"}},
        {"first of all", "\0<net>\n"s, {"enter n.txt #0 depth 0", "nul 1:1", "leave n.txt gates 0"}},
        {"none", "<net>\n<output id='a'>\n</net>"s, {"n.txt:3:1 outputs end-net </net>", "leave n.txt gates 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events = TranscriptOf({{"n.txt", c.text}});
        // Stops here when there are too few events, because the subtraction below would otherwise
        // step back past the beginning of the vector.
        ASSERT_GE(events.size(), c.tail.size());
        ExpectTranscript({events.end() - static_cast<std::ptrdiff_t>(c.tail.size()), events.end()}, c.tail);
    }
}

TEST(LoadObserver, TellsSubNetworkFilesAsTheyAreEnteredAndLeft) {
    const std::string half = "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
                             "<output id='y'>\n</net>\n";
    // Both gates of the top net name inv.txt, so the file is read for the first and reused for the
    // second.
    std::vector<std::string> events =
        TranscriptOf({{"top.txt", "<net>\n<input id='x'>\n<gate type='inv.txt'>\n<input id='x'>\n<output id='y'>\n"
                                  "</gate>\n<gate type='inv.txt'>\n</gate>\n<output id='y'>\n</net>\n"},
                      {"inv.txt", half}});
    // Keeps file entries and exits, gate lines and the first line of inv.txt. That first line
    // appears once although the file is entered twice, which shows that the copied use tells no
    // lines again.
    std::vector<std::string> files;
    for (const std::string& e : events)
        if (e.starts_with("enter") || e.starts_with("leave") || e.find(" gate <gate>") != std::string::npos ||
            e.starts_with("inv.txt:1:"))
            files.push_back(e);
    // The gate line comes first, then its file; the second use is a copy of the first load.
    ExpectTranscript(files, {
                                "enter top.txt #0 depth 0",
                                "top.txt:3:1 gates gate <gate> type@7='inv.txt'@13 gate 0",
                                "enter inv.txt #1 depth 1",
                                "inv.txt:1:1 inputs ignored:first-line",
                                "inv.txt:3:1 gates gate <gate> type@7='not'@13 gate 0",
                                "leave inv.txt gates 1",
                                "top.txt:7:1 gates gate <gate> type@7='inv.txt'@13 gate 1",
                                "enter inv.txt #1 depth 1 copied",
                                "leave inv.txt gates 1",
                                "leave top.txt gates 2",
                            });
}

TEST(LoadObserver, AMissingSubNetworkFileThrowsAfterItsGateLine) {
    TempDir dir;
    dir.Write("top.txt", "<net>\n<gate type='none.txt'>\n<input id='a'>\n");
    CurrentDir inside(dir.Path());
    TNet net;
    Transcript transcript;
    // The gate line is told before its file is opened, and there is no enter event for a file that
    // cannot be opened. The input line after the gate is not reached.
    EXPECT_THROW(LoadNet(net, "top.txt", &transcript), EFOpenError);
    ASSERT_FALSE(transcript.events.empty());
    EXPECT_EQ(transcript.events.back(), "top.txt:2:1 gates gate <gate> type@7='none.txt'@13 gate 0");
}

TEST(LoadObserver, ObservingChangesNothingOfTheNet) {
    // Long lines across the reading blocks, CR and CR LF line ends, names in two cases.
    std::string text = "<net>\r\n<input id='a'>\r<input id='b'>\n";
    // Each gate reads the output of the one before it, written with a capital W to exercise the
    // case-blind match; gate 0 reads a. The second input has a name of 301 characters, the same in
    // every gate.
    for (int k = 0; k < 20000; ++k)
        text += "<gate type='xor'>\n<input id='" + std::string(k == 0 ? "a" : "W" + std::to_string(k - 1)) +
                "'>\r\n<input id='B" + std::string(300, 'x') + "'>\n<output id='w" + std::to_string(k) + "'>\n</gate>\n";
    text += "<output id='w19999'>\n</net>\n";
    TempDir dir;
    dir.Write("n.txt", text);
    CurrentDir inside(dir.Path());
    TNet plain, observed;
    LoadNet(plain, "n.txt");
    Transcript transcript;
    LoadNet(observed, "n.txt", &transcript);
    EXPECT_EQ(observed.GateInputs, plain.GateInputs);
    EXPECT_EQ(observed.GateOutputs, plain.GateOutputs);
    EXPECT_EQ(observed.Outputs, plain.Outputs);
    EXPECT_EQ(observed.WireCount, plain.WireCount);
    // Every line is told once, in order: the last is numbered as the file's line count.
    size_t lines = 0;
    // The prefix with its colon picks out line events; enter, leave and section entries do not
    // begin that way.
    for (const std::string& e : transcript.events)
        if (e.starts_with("n.txt:")) ++lines;
    // Three opening lines, five for each gate and two closing ones make 3 + 100000 + 2 = 100005.
    // The count holds only if a lone CR ends a line and CR LF ends just one.
    EXPECT_EQ(lines, 3u + 20000u * 5 + 2);
    // Second from the end, because the last event is leaving the file.
    EXPECT_EQ(transcript.events[transcript.events.size() - 2], "n.txt:100005:1 outputs end-net </net>");
}

}  // namespace

namespace {

// Goes on past every sub-network file that fails, or stops at the first, as told.
class Forgiving : public LoadObserver {
public:
    explicit Forgiving(bool goOn) : goOn_(goOn) {}
    std::vector<std::string> failed;
    // Records the file and the class of its error before answering. True makes the loader continue
    // with an empty net for that gate, false lets the error end the load.
    bool GoOnWithout(std::string_view name, const EError& error) override {
        failed.push_back(std::string(name) + ": " + error.ClassName());
        return goOn_;
    }

private:
    bool goOn_;
};

}  // namespace

TEST(LoadObserver, CanGoOnPastSubNetworkFilesThatFail) {
    TempDir dir;
    // loop.txt includes itself from inside a file that is read; gone.txt does not exist.
    dir.Write("loop.txt", "<net>\n<input id='a'>\n<gate type='loop.txt'>\n<input id='a'>\n<output id='b'>\n</gate>\n"
                          "<output id='b'>\n</net>\n");
    // The two failing gates come before a working one, so the third gate shows whether reading
    // went on. It takes y from the gate whose file is missing.
    dir.Write("top.txt", "<net>\n<input id='x'>\n<gate type='gone.txt'>\n<input id='x'>\n<output id='y'>\n</gate>\n"
                         "<gate type='loop.txt'>\n<input id='x'>\n<output id='z'>\n</gate>\n"
                         "<gate type='and'>\n<input id='y'>\n<output id='w'>\n</gate>\n<output id='w'>\n</net>\n");
    CurrentDir inside(dir.Path());
    TNet net;
    Forgiving goOn(true);
    LoadNet(net, "top.txt", &goOn);
    // loop.txt is listed once: the top net's use of it loads, and just the gate inside it that
    // names loop.txt again is refused.
    EXPECT_EQ(goOn.failed, (std::vector<std::string>{"gone.txt: EFOpenError", "loop.txt: ECircularSubNet"}));
    // The rest of the file was read, with an empty net in the failed gate's place.
    ASSERT_EQ(net.Gates.size(), 3u);
    // The failed gate still has a sub-network object, so code that follows the pointer finds a net
    // without gates or inputs, not null.
    EXPECT_EQ(net.Gates[0].SubNet->Gates.size(), 0u);
    EXPECT_EQ(net.Gates[0].SubNet->InputCount, 0);
    // Here the sub-network itself was read and has its one gate; the empty net sits a level
    // further down, in place of the circular use.
    ASSERT_EQ(net.Gates[1].SubNet->Gates.size(), 1u);
    EXPECT_EQ(net.Gates[1].SubNet->Gates[0].SubNet->Gates.size(), 0u);
    EXPECT_EQ(net.WireCount, 4);  // x, y, z and w

    // Refused once, the error ends the load, as it does without an observer, and no outer gate asks again.
    TNet stopped;
    Forgiving stop(false);
    EXPECT_THROW(LoadNet(stopped, "top.txt", &stop), EFOpenError);
    // The load ended at the first gate, so loop.txt was not reached and is not in the list.
    EXPECT_EQ(stop.failed, (std::vector<std::string>{"gone.txt: EFOpenError"}));
    TNet nested;
    Forgiving stopNested(false);
    // Puts the failure two levels down: the gate here loads loop.txt, whose own gate is refused.
    // The error then passes through this outer gate on its way to the caller, yet the list below
    // holds a single entry.
    dir.Write("outer.txt", "<net>\n<input id='x'>\n<gate type='loop.txt'>\n<input id='x'>\n<output id='y'>\n</gate>\n"
                           "<output id='y'>\n</net>\n");
    EXPECT_THROW(LoadNet(nested, "outer.txt", &stopNested), ECircularSubNet);
    EXPECT_EQ(stopNested.failed, (std::vector<std::string>{"loop.txt: ECircularSubNet"}));
}
