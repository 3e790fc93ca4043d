// Instructions of one kind side by side: the run loop then does each stretch of one kind as a
// tight loop of one vector operation, where one formula for every kind cost about three times the
// instructions. Reordering keeps every value a register holds when it is read.
#pragma once

#include "sim/program.h"

// Reorders the instructions of [first, end) within windows, so that each instruction still reads
// what it read and no write lands before a read of the value it replaces, and marks every stretch
// of one kind at its first instruction (Program::RunLength).
void GroupByKind(Program::Instruction* first, Program::Instruction* end);
