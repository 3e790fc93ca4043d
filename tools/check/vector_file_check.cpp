/*
 * Reports a missing default vector file once NearVectorFileNames has found files of near names;
 * with none found, files and sink stay as they were. Otherwise the description file and the near
 * files get entries in files, since the places of the finding and its notes are indexes into that
 * list.
 */
#include "tools/check/vector_file_check.h"

#include <algorithm>

#include "app/vector_file_names.h"

void CheckVectorFileName(const std::string& descriptionFile, std::vector<CheckedFile>& files, FindingSink& sink) {
    std::vector<std::string> near = NearVectorFileNames(descriptionFile);
    if (near.empty()) return;
    auto own = std::find_if(files.begin(), files.end(),
                            [&](const CheckedFile& file) { return !file.vectors && file.name == descriptionFile; });
    // When the description file is not listed yet, this equals files.size(), the slot the next
    // line fills. It is taken before that push, which can invalidate own.
    size_t index = static_cast<size_t>(own - files.begin());
    if (own == files.end()) files.push_back({descriptionFile, descriptionFile, false, std::nullopt});
    std::string wanted = DefaultVectorFileName(descriptionFile);
    Finding finding;
    finding.check = "vector-file";
    finding.place = {index, 0, 0, 0};
    finding.message = "no vector file '" + wanted + "': gatesim reads the vectors of '" + descriptionFile +
                      "' from its name with .in appended, and no vector is checked";
    for (const std::string& name : near) {
        // The near file is named in the note's place, as files are in findings.
        files.push_back({name, name, true, std::nullopt});
        finding.notes.push_back({{files.size() - 1, 0, 0, 0},
                                 "a file of a near name, which gatesim does not read: rename it to '" + wanted +
                                     "', or check it with --vectors " + name});
    }
    sink.Add(std::move(finding));
}
