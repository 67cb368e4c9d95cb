#pragma once
// QxStatPieSlice: one slice of the memory pie (QxStatPieChartView): its share
// of the pie (0..1), fill colours, memory size in bytes, caption, and the
// outline the chart last drew for it (for hit testing, in the chart's y-up
// coordinates).
//
//   auto free = std::make_shared<QxStatPieSlice>(0.25, QColor(130, 210, 140));
//   free->size = 2ull << 30;
//   free->name = "Free";
//   free->getMemorySize();   // "2.0 GB"

#include "qxstat_export.h"

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <memory>

class QXSTAT_EXPORT QxStatPieSlice {
public:
    QxStatPieSlice() = default;
    QxStatPieSlice(double percent, QColor sliceColor) : fPercent(percent), color(std::move(sliceColor)) {}

    // Up to 1,048,576,000 bytes in MB (of 2^20), above in GB (of 2^30); a value
    // above 100 as a whole number with a space ("512 MB"), else one decimal
    // ("99.5 MB").
    static QString getMemorySizeText(quint64 bytes);
    QString getMemorySize() const { return getMemorySizeText(size); }

    double fPercent = 0;
    QColor color = Qt::black;
    bool hightLight = false;
    QColor hightLightColor;
    quint64 size = 0;
    QString name;
    QPainterPath path;
};
using QxStatPieSliceRef = std::shared_ptr<QxStatPieSlice>;
