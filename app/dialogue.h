// The whole dialogue of one run: prompt, choice, timed load, pause, one result line per vector,
// closing prompt. Errors pass through as exceptions; main() turns them into the error report.
#pragma once

#include "platform/console.h"
#include "platform/file_chooser.h"

namespace texts {
inline constexpr const char* kStart = "po stisku klavesy enter oznacte soubor s popisem hradlove site";
inline constexpr const char* kLoading = "zpracovavam soubor s hradly, muze to chvili trvat...";
inline constexpr const char* kResults = "vystup:";
inline constexpr const char* kEnd = "stiskem klavesy enter ukoncite program";
}  // namespace texts

// Returns the exit code of a run that ends without an error.
int RunDialogue(ConsoleOutput& output, ConsoleInput& input, FileChooser& chooser);
