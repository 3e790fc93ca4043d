// The vector file a description runs with when none is named, and the files beside it that a
// learner may have meant for it: names for the messages of gatesim and gatesim-check.
#pragma once

#include <string>
#include <vector>

// The description's full name with ".in" appended: "mux2.txt" has "mux2.txt.in".
std::string DefaultVectorFileName(const std::string& description);

// When the default vector file does not exist, the regular files in its folder whose names a
// learner may have meant for it, letter case of A to Z aside:
//   the default name itself in other letter case        MUX2.TXT.IN
//   the description's name with its extension left out, and .in   mux2.in
//   either of these with .txt appended, as editors add it    mux2.txt.in.txt, mux2.in.txt
// The description itself is never one. Each is the folder as description gives it and the name,
// in byte order; none when the default file exists.
std::vector<std::string> NearVectorFileNames(const std::string& description);
