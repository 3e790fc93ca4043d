// A program's code turned into machine code for the processor it runs on: each instruction a
// vector operation with its register offsets written into it, where the interpreted loop reads
// a kind and three offsets from memory for each. Values just computed or loaded stay in the
// processor's 15 free vector registers, those read again soonest kept, and a result is stored only
// where it is read from memory or is the last of its register: the registers end exactly as the
// interpreted loop leaves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sim/program.h"

class GeneratedCode {
public:
    // Machine code that runs [first, end) as Program::Run does, kinds read from their low bits, or
    // nothing where there is no code generator for this processor (x86-64 with AVX2 only), or the
    // system gives no executable memory (refused, or turned off).
    static std::unique_ptr<GeneratedCode> For(const Program::Instruction* first, const Program::Instruction* end);
    // Whether For can give code here: the processor has AVX2 and the system maps a page of code.
    // Asked once, so that a program is laid out for the loop that will run it.
    static bool Possible();

    GeneratedCode(const GeneratedCode&) = delete;
    GeneratedCode& operator=(const GeneratedCode&) = delete;
    ~GeneratedCode();

    void Run(uint64_t* registers) const { entry_(registers); }

private:
    explicit GeneratedCode(size_t bytes);
    void* memory_;
    size_t bytes_;
    void (*entry_)(uint64_t* registers);
};
