#include "load/scanner.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimLine, RemovesControlCharactersAndSpacesAtBothEnds) {
    EXPECT_EQ(TrimLine(std::string_view("\t \x01<a b>\x1f \r", 12)), "<a b>");
    EXPECT_EQ(TrimLine(" \t "), "");
    EXPECT_EQ(TrimLine("a\tb"), "a\tb");
}

TEST(ReadTagName, TakesTheSecondCharacterOnToSpaceOrClosingBracket) {
    struct Case {
        const char* line;
        const char* name;
    };
    const Case cases[] = {
        {"<input id='a'>", "input"},
        {"<INPUT id='a'>", "input"},
        {"</gate>", "/gate"},
        {"</NET>", "/net"},
        {"xgate type='and'>", "gate"},   // the first character is never examined
        {"<input/>", "input/"},          // a slash straight after the name belongs to it
        {"<input\tid='a'>", "input\tid='a'"},  // a tab does not end the name
        {"<input", "input"},             // no space or ">": the name runs to the end
        {"<", ""},
        {"", ""},
        {"< input>", ""},
        {"<ÄB>", "Äb"},                  // only A to Z are lower-cased
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReadTagName(c.line), c.name);
    }
}

TEST(ClassifyElement, AgreesWithTheTagName) {
    struct Case {
        const char* line;
        Element element;
    };
    const Case cases[] = {
        {"<input id='a'>", Element::Input}, {"<INPUT>", Element::Input},   {"<input/>", Element::Other},
        {"<inputs>", Element::Other},       {"<output id='y'>", Element::Output}, {"<Gate type='or'>", Element::Gate},
        {"</gate>", Element::EndGate},      {"</NET>", Element::EndNet},   {"<net>", Element::Other},
        {"<in", Element::Other},            {"", Element::Other},          {"<input\tid='a'>", Element::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ClassifyElement(c.line), c.element);
    }
}

TEST(ReadAttribute, FindsNameAndEqualsAnywhereInTheLine) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"<input id='a'>", "id", "a"},
        {"<input xid='x' id='a'>", "id", "x"},         // no test that the name starts a word
        {"<input id= 'a'>", "id", ""},                 // the space stands for the opening quote
        {"<input id=\"a\">", "id", "a\">"},            // a double quote does not close the value
        {"<input id='a b c' />", "id", "a b c"},
        {"<input Id='a'>", "id", "put Id="},           // absent: the scan starts at character 3
        {"<gate type='ha.txt'>", "type", "ha.txt"},
        {"<input id='abc", "id", "abc"},               // no closing apostrophe: to the end
        {"<input id=", "id", ""},                      // the value would start past the end
        {"<input id", "id", "put id"},                 // absent, and no apostrophe follows
        {"<i", "id", ""},
        {"<input id id='q'>", "id", "q"},
        {"<gate type='and' id='x'>", "type", "and"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReadAttribute(c.line, c.name), c.value);
    }
}

}  // namespace
