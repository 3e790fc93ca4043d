#include "app/dialogue.h"

#include "app/vector_lines.h"
#include "app/vector_run.h"
#include "load/loader.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_files.h"

namespace {

// The top net lives until the process ends: releasing millions of gates would only delay the exit.
// Held here, it stays reachable for leak checkers.
TNet* keptTopNet = nullptr;

}  // namespace

int RunDialogue(ConsoleOutput& output, ConsoleInput& input, FileChooser& chooser) {
    keptTopNet = new TNet;
    TNet& net = *keptTopNet;
    output.WriteLine(texts::kStart);
    input.ReadLine();

    std::optional<std::string> fileName = chooser.Choose();
    if (!fileName || !IsExistingFile(*fileName)) return 0;
    EnterFolderOf(*fileName);

    output.WriteLine(texts::kLoading);
    Stopwatch loadTime;
    LoadNet(net, *fileName);
    output.WriteLine(std::to_string(loadTime.ElapsedMilliseconds()));
    input.ReadLine();

    // A folder fails when opened as the vector file, as it would where folders cannot be opened.
    VectorLines vectors(OpenInputFile(*fileName + ".in"));
    output.WriteLine("");
    output.WriteLine(texts::kResults);
    RunVectors(net, vectors, output);

    output.WriteLine(texts::kEnd);
    input.ReadLine();
    return 0;
}
