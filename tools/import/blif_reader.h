// BLIF netlists, combinational subset: .model, .inputs, .outputs, .names with single-output covers
// and .end. A cover becomes an or of and terms (the on-set), negated for an off-set cover.
#pragma once

#include <string>

#include "tools/import/netlist.h"

// Only the first model is read. fileName names the source in messages. Throws EBadInput with the
// line at fault, for latches, library gates and sub-circuits too.
Design ReadBlif(const std::string& text, const std::string& fileName);
