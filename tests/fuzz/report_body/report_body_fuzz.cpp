// Report bodies as the report services receive them: "application=<xml>&opt=<n>",
// as a form or with the XML as it is.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/services/report_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto report = vb::services::parseReportBody(bytes);
    if (!report) return 0;
    // The XML lies inside the body and the kind is what the body says.
    if (report->xml.size() > bytes.size() || report->kind < 0 || report->kind > 999) std::abort();
    // A form's XML is decoded; text inserted as it is lies in the body.
    if (!bytes.startsWith("application=%3C") && !bytes.startsWith("application=%3c") && !bytes.contains(report->xml))
        std::abort();
    return 0;
}
