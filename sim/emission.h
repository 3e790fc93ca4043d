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

// outputs holds the operation of every net output, kNotKnown for one never known. Nothing when the
// program would need more registers than instructions can address. The code of a large program is
// written on this many threads.
std::unique_ptr<Program> EmitProgram(const ProgramBuilder& builder, const std::vector<uint32_t>& outputs,
                                     int32_t knownInputs, size_t threads = 1);
