// Settles a net for one vector written as digits (0, 1, 2) and returns its outputs as digits.
#pragma once

#include <string>

#include "sim/net.h"

inline std::string RunVector(TNet& net, const std::string& vector) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    for (size_t k = 0; k < inputs.size(); ++k) inputs[k] = k < vector.size() ? vector[k] - '0' : ValueUnknown;
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    EvaluateNet(net, inputs, outputs);
    std::string line;
    for (int32_t value : outputs) line += std::to_string(value);
    return line;
}
