// The vector file that is not there: FILE.in missing beside a file of a near name (mux2.in beside
// mux2.txt), which gatesim would not read.
#pragma once

#include <string>
#include <vector>

#include "tools/check/findings.h"

// Adds the finding, on the description file as a whole, when descriptionFile's default vector file
// does not exist and a file of a near name does; nothing otherwise.
void CheckVectorFileName(const std::string& descriptionFile, std::vector<CheckedFile>& files, FindingSink& sink);
