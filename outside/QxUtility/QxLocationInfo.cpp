/*
 * Converts places to and from keyed archives, singly or as lists. Writing copies the object and
 * lets the archiver call encodeWithCoder(); reading registers the class, then has the archive
 * reader rebuild objects through initWithCoder(), which rejects impossible positions. The keys in
 * those two methods must stay the same, or stored places lose fields.
 */
#include "outside/QxUtility/QxLocationInfo.h"

#include <cmath>
#include <mutex>

#include "platform/log/log.h"

void QxLocationInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("city"), city);
    coder.encode(QStringLiteral("country"), country);
    coder.encode(QStringLiteral("state"), state);
    coder.encode(QStringLiteral("county"), county);
    coder.encode(QStringLiteral("latitude"), latitude);
    coder.encode(QStringLiteral("longitude"), longitude);
}

// The limits themselves count: 90, 180 is a place and 90.5, 0 is not. NaN and infinities are
// refused.
bool QxLocationInfo::isPlace(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

std::shared_ptr<QxLocationInfo> QxLocationInfo::initWithCoder(vb::ArchiveDecoder& coder) {
    auto location = std::make_shared<QxLocationInfo>();
    location->city = coder.string(QStringLiteral("city"));
    location->country = coder.string(QStringLiteral("country"));
    location->state = coder.string(QStringLiteral("state"));
    location->county = coder.string(QStringLiteral("county"));
    location->latitude = coder.real(QStringLiteral("latitude"));
    location->longitude = coder.real(QStringLiteral("longitude"));
    if (!isPlace(location->latitude, location->longitude)) {
        // Marks the decoding as failed besides returning null, so that the archive reader learns
        // the reason.
        coder.fail(QStringLiteral("the place lies outside the globe"));
        return nullptr;
    }
    return location;
}

void QxLocationInfo::registerClass() {
    static std::once_flag once;
    // Both archive readers below call this on every read; the once flag makes repeated and
    // concurrent calls harmless.
    std::call_once(once, [] { vb::registerArchiveClass<QxLocationInfo>(QString::fromLatin1(ClassName)); });
}

std::shared_ptr<QxLocationInfo> QxLocationInfo::fromArchive(const QByteArray& data) {
    registerClass();
    QString error;
    auto place = vb::unarchiveObject<QxLocationInfo>(data, {QString::fromLatin1(ClassName)}, &error);
    // Empty data gets no warning; only bytes that do not hold a place are logged.
    if (!place && !data.isEmpty()) vb::logAt(vb::LogLevel::Warning, "weather", "not a place: %s", qPrintable(error));
    return place;
}

QList<std::shared_ptr<QxLocationInfo>> QxLocationInfo::listFromArchive(const QByteArray& data) {
    registerClass();
    QString error;
    const QVariant value = vb::unarchiveValue(data, {QString::fromLatin1(ClassName)}, &error);
    QList<std::shared_ptr<QxLocationInfo>> places;
    if (value.metaType().id() != QMetaType::QVariantList) {
        if (!data.isEmpty()) vb::logAt(vb::LogLevel::Warning, "weather", "not a list of places: %s", qPrintable(error));
        return places;
    }
    for (const QVariant& item : value.toList()) {
        auto place = vb::archivableFrom<QxLocationInfo>(item);
        // All or nothing: if the second of three items is no place, the result is empty, not a
        // list of one or two.
        if (!place) return {};
        places.append(place);
    }
    return places;
}

QByteArray QxLocationInfo::archive() const {
    // The archiver takes a shared pointer, which `this` may not have; archiving a copy also works
    // for an object on the stack.
    return vb::archivedData(std::static_pointer_cast<vb::Archivable>(std::make_shared<QxLocationInfo>(*this)));
}
