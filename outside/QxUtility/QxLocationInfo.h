#pragma once
// A place the weather is shown for: its names and position, as the monitor's
// weather server stores it and hands it to the main application (a keyed
// archive of class "QxLocationInfo").
//
//   auto place = std::make_shared<QxLocationInfo>();
//   place->city = "Lyon"; place->country = "France";
//   QByteArray data = vb::archivedData(std::static_pointer_cast<vb::Archivable>(place));
//   auto back = QxLocationInfo::fromArchive(data);
//
// A place whose position lies outside the globe is no place: reading refuses it.

#include "qxutility_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "platform/values/archive.h"

class QXUTILITY_EXPORT QxLocationInfo : public vb::Archivable {
public:
    static constexpr const char* ClassName = "QxLocationInfo";

    QString city;
    QString country;
    QString state;
    QString county;
    double latitude = 0;
    double longitude = 0;

    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxLocationInfo> initWithCoder(vb::ArchiveDecoder& coder);
    // A latitude from -90 to 90 and a longitude from -180 to 180.
    static bool isPlace(double latitude, double longitude);

    // Registers the class with the archive reader (once per process).
    static void registerClass();
    // One place from its archive; nullptr for anything else.
    static std::shared_ptr<QxLocationInfo> fromArchive(const QByteArray& data);
    // A list of places from its archive; empty for anything else.
    static QList<std::shared_ptr<QxLocationInfo>> listFromArchive(const QByteArray& data);
    QByteArray archive() const;
};
using QxLocationInfoRef = std::shared_ptr<QxLocationInfo>;
