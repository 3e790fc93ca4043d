// The description loader: fills a fresh TNet from a description file, loading the file of every
// sub-network gate at once, each gate into a net of its own.
#pragma once

#include <string>

#include "load/load_observer.h"
#include "platform/error.h"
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
// when given, is told of every file and line as they are read.
// Throws EFOpenError for a file that cannot be opened (a folder included), ECircularSubNet and
// EStackOverflow.
void LoadNet(TNet& net, const std::string& fileName, LoadObserver* observer = nullptr);
