// The description loader: fills a fresh TNet from a description file, loading the file of every
// sub-network gate at once, each gate into a net of its own.
#pragma once

#include <string>
#include <string_view>

#include "load/description_files.h"
#include "load/errors.h"
#include "load/load_observer.h"
#include "sim/net.h"

// A sub-network file named again while it is still being loaded; loading it would never end.
class ECircularSubNet : public EError {
public:
    explicit ECircularSubNet(const std::string& fullPath)
        : EError("ECircularSubNet", "Sub-network file \"" + fullPath + "\" includes itself") {}
};

// Sub-networks nested deeper than the stack can hold while they load, settle and compile.
class EStackOverflow : public EError {
public:
    explicit EStackOverflow(const std::string& fullPath)
        : EError("EStackOverflow", "Stack overflow: sub-network file \"" + fullPath + "\" is nested too deeply") {}
};

// fileName is used as given; a relative name resolves against the current directory. An observer,
// when given, is told of every file and line as they are read. Defined by the platform layer, whose
// files these are (SystemFiles).
// Throws EFOpenError for a file that cannot be opened (a folder included), ECircularSubNet and
// EStackOverflow.
void LoadNet(TNet& net, const std::string& fileName, LoadObserver* observer = nullptr);

// The same, with the top file and the sub-network files opened through files.
void LoadNet(TNet& net, const std::string& fileName, DescriptionFiles& files, LoadObserver* observer = nullptr);

// The same, for a top file whose bytes are in memory already, named name in messages; the files of
// its sub-network gates are opened through files. The bytes stay where they are until it returns.
void LoadNet(TNet& net, const std::string& name, std::string_view bytes, DescriptionFiles& files,
             LoadObserver* observer = nullptr);
