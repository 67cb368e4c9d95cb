// The account service's answers: the fields under the root, the user they
// describe, and that user's archive read back.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "outside/QxUtility/QxUserInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    qxRegisterUserClasses();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariantMap fields = QxUserSystemHepler::analyzeXML(bytes);
    const auto user = QxUserInfo::userInfoWithInfo(fields);
    // An answer never carries credentials into the user.
    if (!user->certificate.isEmpty() || !user->password.isEmpty()) __builtin_trap();
    const auto copy = vb::unarchiveObject<QxUserInfo>(vb::archivedData(std::static_pointer_cast<vb::Archivable>(user)),
                                                      {QxUserInfo::ClassName});
    if (!copy || copy->email != user->email || copy->experienceList != user->experienceList) __builtin_trap();
    return 0;
}
