// The page gatesim-view writes: its parts (built into the program) around the files it shows.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PageContents {
    std::string title;
    std::string top;  // the top file's name, as the page's loader opens it
    // Every file the description reads, by the name it is opened by: the top file, then each
    // sub-network file by its gate's type, as written.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> vectors;  // the vector file's bytes
    std::string vectorsName;
    std::optional<std::string> table;  // a test table's bytes
    std::string tableName;             // as its failure lines name it
    std::string findings;  // gatesim-check --format json: one finding a line
    std::string error;     // what stopped gatesim's load, empty when it loads
};

std::string Base64(std::string_view bytes);

// The whole self-contained HTML page.
std::string WritePage(const PageContents& contents);
