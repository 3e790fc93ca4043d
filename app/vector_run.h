// Runs every line of the vector file through the net and writes one result line per vector.
#pragma once

#include "platform/console.h"
#include "platform/text_files.h"
#include "sim/net.h"

void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output);
