// Requests as a client sends them to the loopback HTTP server: the parser
// either waits for more, refuses the bytes with a status, or takes a request
// that lies inside the input.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/services/http_server.h"
#include "tools/services/report_body.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    vb::services::ParseLimits limits;
    limits.maxHead = 4096;
    limits.maxBody = 65536;
    const auto parsed = vb::services::parseRequest(bytes, limits);
    using State = vb::services::ParsedRequest::State;
    if (parsed.state == State::Bad && parsed.status != 400 && parsed.status != 413 && parsed.status != 431 &&
        parsed.status != 501)
        std::abort();
    if (parsed.state == State::Done) {
        if (parsed.consumed <= 0 || parsed.consumed > bytes.size()) std::abort();
        if (parsed.request.body.size() > limits.maxBody || !parsed.request.path.startsWith(u'/')) std::abort();
        parsed.request.form();
        // Report services read the same bodies.
        vb::services::parseReportBody(parsed.request.body);
    }
    return 0;
}
