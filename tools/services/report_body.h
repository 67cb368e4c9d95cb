#pragma once
// The bodies the suite posts to the report services: "application=<xml>&opt=<n>"
// (usage reports) and "application=<xml>" (feedback). The XML text is inserted
// without percent-encoding, so it may itself hold '&' and '='; the kind is
// the number after the last "&opt=".

#include <QByteArray>

#include <optional>

namespace vb::services {

struct ReportBody {
    QByteArray xml;
    int kind = 0;  // 0 when the body carries no "&opt=" part
};

// nullopt when the body does not start with "application=" or its "&opt="
// part is not a decimal number from 0 to 999.
std::optional<ReportBody> parseReportBody(const QByteArray& body);

}  // namespace vb::services
