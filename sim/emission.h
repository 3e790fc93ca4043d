// From the operations the knownness pass found to the program that runs them: the operations the
// outputs need, nots merged into the operation they negate, and registers given out and taken
// back over the operations' lifetimes, so that few registers serve a net of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/program.h"
#include "sim/program_builder.h"

// How the instructions are laid out. By kind: a program of moderate size in stretches of one
// kind, for the interpreted loop. As built: in the builder's order, where neighbours read each
// other's results, for generated code, which keeps those in the processor's registers.
enum class Layout { kByKind, kAsBuilt };

// outputs holds the operation of every net output, kNotKnown for one never known. Nothing when the
// program would need more registers than instructions can address. The code of a large program is
// written on this many threads.
std::unique_ptr<Program> EmitProgram(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs,
                                     int32_t knownInputs, size_t threads = 1, Layout layout = Layout::kByKind);
