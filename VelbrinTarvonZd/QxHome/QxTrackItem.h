#pragma once
// QxTrackItem: one entry of the main window's sidebar — its icons, title,
// sub-entries, the page number it shows and what the introduction panel shows
// for it.

#include <QImage>
#include <QList>
#include <QString>
#include <memory>

class QxTrackItem {
public:
    // Icons are kept at 24 x 24 points.
    static constexpr int kIconSize = 24;

    QImage iconImage() const { return iconImage_; }
    void setIconImage(const QImage& image) { iconImage_ = resized(image); }
    QImage highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const QImage& image) { highlightedImage_ = resized(image); }

    QString title;
    QList<std::shared_ptr<QxTrackItem>> subArray;
    int tarvonDisplayEnum = 0;
    // The text key of the page's explanation and the name of its picture in
    // the introduction panel ("" for none).
    QString introductionKey;
    QString introductionPicture;

private:
    static QImage resized(const QImage& image);
    QImage iconImage_, highlightedImage_;
};

using QxTrackItemRef = std::shared_ptr<QxTrackItem>;
