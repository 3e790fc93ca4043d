// gatesim with arguments: the results of a description and a vector file, for scripts, make files
// and pipelines. Without arguments gatesim runs its dialogue instead.
#pragma once

// argv as main() gets it; returns the exit code: 0, 1 after an error, 2 for a wrong command line.
int RunCommandLine(int argc, char** argv);
