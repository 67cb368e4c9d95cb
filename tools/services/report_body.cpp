#include "tools/services/report_body.h"

namespace vb::services {

std::optional<ReportBody> parseReportBody(const QByteArray& body) {
    static const QByteArray prefix = "application=";
    static const QByteArray optMark = "&opt=";
    if (!body.startsWith(prefix)) return std::nullopt;
    ReportBody report;
    const qsizetype mark = body.lastIndexOf(optMark);
    if (mark < prefix.size()) {
        report.xml = body.mid(prefix.size());
        return report;
    }
    const QByteArray digits = body.mid(mark + optMark.size());
    if (digits.isEmpty() || digits.size() > 3) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    report.kind = digits.toInt();
    report.xml = body.mid(prefix.size(), mark - prefix.size());
    return report;
}

}  // namespace vb::services
