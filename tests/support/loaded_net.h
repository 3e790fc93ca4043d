// A net loaded from a description written into a folder of its own, which also takes the files of
// its runs.
#pragma once

#include "load/loader.h"
#include "sim/net.h"
#include "support/temp_dir.h"

struct LoadedNet {
    TempDir dir;
    TNet net;
    explicit LoadedNet(const char* description) {
        CurrentDir inside(dir.Path());
        dir.Write("net.txt", description);
        LoadNet(net, "net.txt");
    }
};
