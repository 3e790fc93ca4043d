/*
 * Compares the text of VcdWriter with dumps written out by hand: the header's scopes and
 * variables, the value changes of each vector and the closing time. Named loads a net with its
 * names, and Dump makes the calls in the order the writer needs: Header, then RunVector before
 * each WriteStep, then WriteEnd. Codes are handed out from ! upwards in the order of declaration,
 * so a variable added to an expected header moves the codes in all steps after it.
 */
#include "app/vcd_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/net_names.h"
#include "gatesim/version.h"
#include "support/nets.h"
#include "support/run_vector.h"
#include "support/temp_dir.h"

namespace {

const std::string kHead = "$version gatesim " GATESIM_VERSION " $end\n$timescale 1ns $end\n";

// A net loaded from its file with the names the writer needs.
struct Named {
    TNet net;
    NetNames names;
    // The folder becomes current before loading because the net and the sub-network files it names
    // are given by bare file name.
    Named(const std::string& folder, const std::string& file) {
        CurrentDir inside(folder);
        names = LoadNamedNet(net, file);
    }
};

// The dump of the vectors (digits, 2 for unknown), each settled with the reference.
std::string Dump(Named& named, const std::vector<std::string>& vectors, DumpedWires wires = DumpedWires::Pins) {
    // Each call makes a new writer, so its first vector is dumped in full even when the net has
    // been used before.
    VcdWriter writer(named.net, named.names, wires);
    std::string text = writer.Header();
    for (size_t k = 0; k < vectors.size(); ++k) {
        RunVector(named.net, vectors[k]);
        writer.WriteStep(k, text);
    }
    // The vector's index is its time and their count is the end, so five vectors run from #0 to
    // #5.
    writer.WriteEnd(vectors.size(), text);
    return text;
}

TEST(VcdWriter, DumpsEveryValueFirstAndThenOnlyChanges) {
    TempDir dir;
    dir.Write("half adder.txt", kHalfAdder);
    // The codes are ! a, " b, # s and $ c. Going from 00 to 10 changes a and s alone, so step 1
    // lists just ! and #. The space in the file name becomes the underscore in the scope's name.
    Named named(dir.Path(), "half adder.txt");
    // A missing b leaves s and c unknown; the repeated last vector changes nothing and gets no time.
    EXPECT_EQ(Dump(named, {"00", "10", "1", "11", "11"}),
              kHead +
                  "$scope module half_adder $end\n"
                  "$var wire 1 ! a $end\n$var wire 1 \" b $end\n$var wire 1 # s $end\n$var wire 1 $ c $end\n"
                  "$upscope $end\n$enddefinitions $end\n"
                  "#0\n$dumpvars\n0!\n0\"\n0#\n0$\n$end\n"
                  "#1\n1!\n1#\n"
                  "#2\nx\"\nx#\nx$\n"
                  "#3\n1\"\n0#\n1$\n"
                  "#5\n");
    // Without a vector there is nothing to dump, not even a time.
    EXPECT_EQ(Dump(named, {}), VcdWriter(named.net, named.names, DumpedWires::Pins).Header());
}

TEST(VcdWriter, SubNetworkGatesGetScopesNamedAfterTheirFileAndPosition) {
    Named named(std::string(FIXTURES_DIR) + "/../../examples", "fa.txt");
    // The variables carry the pin names of the sub-network, a, b, s and c, not the names of the
    // wires joined to them in fa.txt. Five top pins take ! to %, so these start at &.
    const std::string halfAdders =
        "$scope module ha_0 $end\n"
        "$var wire 1 & a $end\n$var wire 1 ' b $end\n$var wire 1 ( s $end\n$var wire 1 ) c $end\n$upscope $end\n"
        "$scope module ha_1 $end\n"
        "$var wire 1 * a $end\n$var wire 1 + b $end\n$var wire 1 , s $end\n$var wire 1 - c $end\n$upscope $end\n";
    const std::string pins =
        "$scope module fa $end\n"
        "$var wire 1 ! x $end\n$var wire 1 \" y $end\n$var wire 1 # cin $end\n"
        "$var wire 1 $ sum $end\n$var wire 1 % cout $end\n";
    EXPECT_EQ(VcdWriter(named.net, named.names, DumpedWires::Pins).Header(),
              kHead + pins + halfAdders + "$upscope $end\n$enddefinitions $end\n");

    // With the wires, the top net's own follow its pins, and the scopes' codes move on.
    std::string wiresHeader = VcdWriter(named.net, named.names, DumpedWires::All).Header();
    // The inner wires s1, c1 and c2 take &, ' and (, which moves a of ha_0 from & to ).
    EXPECT_NE(wiresHeader.find(pins + "$var wire 1 & s1 $end\n$var wire 1 ' c1 $end\n$var wire 1 ( c2 $end\n"
                                      "$scope module ha_0 $end\n$var wire 1 ) a $end\n"),
              std::string::npos)
        << wiresHeader;

    // 1 + 1 + 0: the first half adder carries, the second sees 0 and 0.
    std::string dump = Dump(named, {"110"});
    EXPECT_NE(dump.find("#0\n$dumpvars\n1!\n1\"\n0#\n0$\n1%\n1&\n1'\n0(\n1)\n0*\n0+\n0,\n0-\n$end\n#1\n"),
              std::string::npos)
        << dump;
}

TEST(VcdWriter, NamesAreMadeIdentifiersAndKeptApart) {
    TempDir dir;
    dir.Write("9 odd-names.txt",
              "<net>\n"
              "<input id='a b'>\n<input id='a_b'>\n<input id='Clk'>\n<input id='x'>\n<input id='x'>\n"
              "<input id='9lives'>\n<input id='$end'>\n<input id='bus[3]'>\n<input id='bus[3]'>\n"
              "<input id='\xc3\xa9t\xc3\xa9'>\n<input id=''>\n"
              "<gate type='and'>\n<input id='CLK'>\n<input id='a b'>\n<output id='Out.q'>\n</gate>\n"
              "<output id='OUT.Q'>\n<output id='clk'>\n<output id='nowhere'>\n<output id='NOWHERE'>\n"
              "<output id='a b'>\n</net>\n");
    Named named(dir.Path(), "9 odd-names.txt");
    std::string expected = kHead + "$scope module _9_odd_names $end\n";
    // Eleven inputs give eleven variables, even where two share a name. The number goes before an
    // index, so the second bus[3] is bus_1[3] and still ends in its bit. Non-ASCII text is
    // replaced byte by byte: two bytes, t, two bytes give __t__. Of the five outputs only two add
    // a variable: clk and 'a b' are inputs already, and NOWHERE is nowhere in another case. OUT.Q
    // appears as Out_q, after the spelling the gate used first.
    const char* const variables[] = {"a_b",    "a_b_1",    "Clk",   "x",     "x_1",     "_9lives", "_$end",
                                     "bus[3]", "bus_1[3]", "__t__", "_",     "Out_q",   "nowhere"};
    char code = '!';
    for (const char* name : variables) expected += std::string("$var wire 1 ") + code++ + " " + name + " $end\n";
    expected += "$upscope $end\n$enddefinitions $end\n";
    EXPECT_EQ(VcdWriter(named.net, named.names, DumpedWires::Pins).Header(), expected);
    // The output that names no wire is unknown whatever the vector.
    std::string dump = Dump(named, {"11111111111"});
    // Out_q is the twelfth variable, code a comma, and 1 because both its inputs are 1; nowhere is
    // the thirteenth, code -.
    EXPECT_NE(dump.find("1,\nx-\n$end\n"), std::string::npos) << dump;
}

TEST(VcdIdentifier, KeepsWhatAnIdentifierCarriesAndReplacesTheRest) {
    struct Case {
        const char* name;
        const char* identifier;
    };
    // An index survives only as digits in brackets at the end of a name that has something before
    // it: a[12] stays, while a[b], a[] and [3] lose their brackets. A leading digit or $ gets an
    // underscore in front, and an empty name becomes one.
    const Case kCases[] = {
        {"carry_out", "carry_out"}, {"G10gat", "G10gat"},   {"a$b", "a$b"},       {"a[12]", "a[12]"},
        {"1", "_1"},                {"$x", "_$x"},          {"a.b c\td", "a_b_c_d"}, {"x]", "x_"},
        {"a[b]", "a_b_"},           {"a[]", "a__"},         {"[3]", "_3_"},       {"a\\b", "a_b"},
        {"", "_"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VcdIdentifier(c.name), c.identifier);
    }
}

}  // namespace
