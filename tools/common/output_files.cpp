#include "tools/common/output_files.h"

#include "platform/console.h"
#include "tools/common/tool_error.h"

namespace {

EBadInput CannotWrite(const std::string& target, const EError& error) {
    return EBadInput(target, 0, "cannot write: " + error.Message());
}

}  // namespace

int OutputFiles::Open(const std::string& target) {
    try {
        return files_.Add(target).Fd();
    } catch (const EInOutError& error) {
        throw CannotWrite(target, error);
    }
}

void OutputFiles::Write(const std::string& target, std::string_view text) {
    int fd = Open(target);
    try {
        ConsoleOutput output(fd, false);
        output.Write(text);
        output.Flush();
    } catch (const EInOutError& error) {
        throw CannotWrite(target, error);
    }
}

void OutputFiles::Commit() {
    try {
        files_.Commit();
    } catch (const EInOutError& error) {
        throw CannotWrite(files_.Failed(), error);
    }
}
