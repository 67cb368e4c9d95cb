#pragma once
// The bodies the suite posts to the report services: "application=<xml>&opt=<n>"
// (usage reports) and "application=<xml>" (feedback). Either a form (every
// field percent-encoded; recognised by the encoded '<' that starts the XML,
// "application=%3C"), or the XML text inserted as it is, which may itself hold
// '&' and '=': the kind is then the number after the last "&opt=".

#include <QByteArray>

#include <optional>

namespace vb::services {

struct ReportBody {
    QByteArray xml;
    int kind = 0;  // 0 when the body carries no "&opt=" part
};

// nullopt when the body does not start with "application=" or its "opt" is
// not a decimal number from 0 to 999 (a form: or has other fields).
std::optional<ReportBody> parseReportBody(const QByteArray& body);

}  // namespace vb::services
