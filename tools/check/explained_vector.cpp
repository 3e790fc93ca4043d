#include "tools/check/explained_vector.h"

#include <cstdlib>

#include "tools/check/report.h"
#include "tools/check/vector_check.h"

namespace {

class Collected : public FindingSink {
public:
    explicit Collected(const std::function<bool(const std::string&)>& enabled) : enabled_(enabled) {}
    // The line's shortness is told by the explanation's chains already, at the inputs it leaves out.
    void Add(Finding finding) override {
        if (finding.check == "vector-char" && (!enabled_ || enabled_(finding.check))) findings.push_back(std::move(finding));
    }
    std::vector<Finding> findings;

private:
    const std::function<bool(const std::string&)>& enabled_;
};

}  // namespace

void WarnOfExplainedVector(const ExplainRequest& request, std::string_view line,
                           const std::vector<std::string>& inputNames, std::ostream& out) {
    CheckedFile source{"<command line>", "", true, std::string(line)};
    int number = 1;
    if (!request.vector.empty() && request.vector.front() == '@') {
        // Explain has read line N by then, so N is a number.
        source.name = request.vectorFile.empty() ? request.descriptionFile + ".in" : request.vectorFile;
        number = static_cast<int>(std::strtol(request.vector.c_str() + 1, nullptr, 10));
    }
    Collected collected(request.enabled);
    CheckVectorLine(line, number, 0, inputNames, collected);
    if (collected.findings.empty()) return;
    WriteReport(std::move(collected.findings), {source}, ReportOptions{}, out);
}
