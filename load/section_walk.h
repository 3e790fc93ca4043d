// The sections of a description: which line ends which section, and what an element means in the
// section it is met in. Both readings of the format walk their lines through this one walk, the
// single reading line by line and the one on several threads by its lines' tokens, so that a rule
// of the format is written here alone.
#pragma once

#include "load/scanner.h"

// In the order a well-formed file passes them.
enum class Section { Inputs, Gates, InGate, Outputs };

// Uses is told what each line does, in the order the loader acts:
//   PrimaryInput()  GateOpened()  GateInput()  GateOutput()  GateClosed()  NetOutput()  NetEnded()
//   SectionChanged(from, to)
// A line that ends a section goes on to the tests of the section it opens, so it is told after
// the change when that section uses it, and before the change when it is what closes its own
// section (a gate line, "</gate>").
class SectionWalk {
public:
    Section Current() const { return section_; }
    // The lines the walk never examines: the file's first, and every one after the "</net>" that
    // ended the description.
    bool AtFirstLine() const { return first_; }
    bool Ended() const { return ended_; }

    template <class Uses>
    void Line(Element element, Uses& uses);

private:
    template <class Uses>
    void Enter(Section next, Uses& uses) {
        uses.SectionChanged(section_, next);
        section_ = next;
    }

    Section section_ = Section::Inputs;
    bool first_ = true;
    bool ended_ = false;
};

// Defined here, so that each reading's loop takes it in.
template <class Uses>
inline void SectionWalk::Line(Element element, Uses& uses) {
    if (first_ || ended_) {
        first_ = false;
        return;
    }
    if (section_ == Section::Inputs) {
        if (element == Element::Input)
            uses.PrimaryInput();
        else
            Enter(Section::Gates, uses);
    }
    if (section_ == Section::Gates) {
        if (element == Element::Gate) {
            uses.GateOpened();
            Enter(Section::InGate, uses);
        } else if (element == Element::Output || element == Element::Input) {
            Enter(Section::Outputs, uses);
        }
    }
    if (section_ == Section::InGate) {
        if (element == Element::Input) {
            uses.GateInput();
        } else if (element == Element::Output) {
            uses.GateOutput();
        } else if (element == Element::EndGate) {
            uses.GateClosed();
            Enter(Section::Gates, uses);
        }
    }
    if (section_ == Section::Outputs) {
        if (element == Element::Output) {
            uses.NetOutput();
        } else if (element == Element::EndNet) {
            // "</net>" counts in this section alone.
            ended_ = true;
            uses.NetEnded();
        }
    }
}
