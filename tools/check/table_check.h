// gatesim-check --test TABLE: a test table read as gatesim --test reads it, against the names of
// the checked description, each fault a finding at its line and column. No row is run.
#pragma once

#include <string>
#include <vector>

#include "tools/check/description_check.h"
#include "tools/check/findings.h"

// Adds the table to files; returns false when it cannot be read at all.
bool CheckTestTable(const std::string& table, const DescriptionCheck& description, std::vector<CheckedFile>& files,
                    FindingSink& sink);
