// Findings as people and programs read them: compiler-style text with the source line and a
// caret, JSON lines, or SARIF 2.1.0 for code-scanning services and editors.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/check/findings.h"

enum class ReportFormat { Text, Json, Sarif };

struct ReportOptions {
    ReportFormat format = ReportFormat::Text;
    bool warningsAsErrors = false;
};

// Findings are shown in the order of their files, lines and columns. The lines shown are read
// again from the files, by the rules of each file's kind.
void WriteReport(std::vector<Finding> findings, const std::vector<CheckedFile>& files, const ReportOptions& options,
                 std::ostream& out);

const char* SeverityName(Severity severity);
