#include "app/vector_run.h"

#include "app/vectors.h"

void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    std::string_view line;
    while (vectors.Next(line)) {
        VectorFromLine(line, inputs);
        EvaluateNet(net, inputs, outputs);
        output.WriteLine(LineFromVector(outputs));
    }
}
