/*
 * Splits a posted report into its XML and its kind number. parseReportBody() looks at the three
 * bytes after the prefix: an encoded '<' sends the body to the form parser, anything else is cut
 * at the last "&opt=" without decoding. Both ways accept a kind only through isKind().
 */
#include "tools/services/report_body.h"

#include <QList>

namespace vb::services {

namespace {

// Three digits at most, so toInt() cannot overflow; leading zeros are allowed, "007" being 7.
bool isKind(const QByteArray& digits) {
    if (digits.isEmpty() || digits.size() > 3) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

QByteArray formDecoded(QByteArray value) { return QByteArray::fromPercentEncoding(value.replace('+', ' ')); }

// "application=%3C...&opt=<n>": every field percent-encoded.
std::optional<ReportBody> parseFormBody(const QByteArray& body) {
    ReportBody report;
    bool sawApplication = false, sawKind = false;
    for (const QByteArray& field : body.split('&')) {
        const qsizetype eq = field.indexOf('=');
        const QByteArray name = field.left(eq), value = eq < 0 ? QByteArray() : field.mid(eq + 1);
        // A second "application" or "opt" falls through to the refusal below, as does an unknown
        // field.
        if (name == "application" && !sawApplication) {
            report.xml = formDecoded(value);
            sawApplication = true;
        } else if (name == "opt" && !sawKind) {
            const QByteArray digits = formDecoded(value);
            if (!isKind(digits)) return std::nullopt;
            report.kind = digits.toInt();
            sawKind = true;
        } else {
            return std::nullopt;
        }
    }
    return report;
}

}  // namespace

std::optional<ReportBody> parseReportBody(const QByteArray& body) {
    static const QByteArray prefix = "application=";
    static const QByteArray optMark = "&opt=";
    if (!body.startsWith(prefix)) return std::nullopt;
    if (body.mid(prefix.size(), 3).compare("%3C", Qt::CaseInsensitive) == 0) return parseFormBody(body);
    ReportBody report;
    const qsizetype mark = body.lastIndexOf(optMark);
    // Without the mark the index is -1: the rest is all XML and the kind stays 0.
    if (mark < prefix.size()) {
        report.xml = body.mid(prefix.size());
        return report;
    }
    const QByteArray digits = body.mid(mark + optMark.size());
    if (!isKind(digits)) return std::nullopt;
    report.kind = digits.toInt();
    report.xml = body.mid(prefix.size(), mark - prefix.size());
    return report;
}

}  // namespace vb::services
