#pragma once
// One node of the system profile: a group's header line with its icon and the
// group's detail lines.

#include "qxsystem_export.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

// A header line as the page draws it: the text up to and including the first
// ":" in `labelColor`, the rest in `valueColor`; left aligned, truncated in
// the middle when it does not fit.
struct QXSYSTEM_EXPORT QxSystemAttributedName {
    QString text;
    qsizetype labelLength = 0;  // characters drawn in labelColor
    QFont font;                 // the controls' content face at 14 points
    QColor labelColor;
    QColor valueColor;
    Qt::Alignment alignment = Qt::AlignLeft;
    Qt::TextElideMode truncation = Qt::ElideMiddle;
};

class QXSYSTEM_EXPORT QxSystemData {
public:
    QxSystemData(const QString& name, const QImage& iconImage);

    void addObject(const QString& line);
    void addObjectFromArray(const QStringList& lines);

    const QString& displayName() const { return displayName_; }
    const QImage& iconImage() const { return iconImage_; }
    const QStringList& subItems() const { return subItems_; }

    // The header's styled form (a name without ":" is drawn wholly in the
    // label colour).
    QxSystemAttributedName dipslayAttributeName() const;

private:
    QString displayName_;
    QImage iconImage_;
    QStringList subItems_;
};
