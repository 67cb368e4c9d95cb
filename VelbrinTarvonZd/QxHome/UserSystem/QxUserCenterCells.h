#pragma once
// The user centre's cells: the name with the user's badges after it (a tool
// tip for the love badge), the share bar of an experience row, and the list's
// column headers.
//
//   auto name = std::make_unique<QxUserSystemBadgeCell>();
//   name->setStringValue("ada");
//   field->setCell(std::move(name));
//   cell->setBadgeImageArray({"loveBadge", "starBadge"});   // after the text

#include <QImage>
#include <QMap>
#include <QRectF>
#include <QStringList>

#include "platform/ui/cells.h"

class QxUserSystemBadgeCell : public vb::cells::TextFieldCell {
public:
    QxUserSystemBadgeCell() = default;
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxUserSystemBadgeCell>(*this); }

    bool isDrawBadgeFlag() const { return isDrawBadgeFlag_; }
    void setIsDrawBadgeFlag(bool draw) { isDrawBadgeFlag_ = draw; }
    // Places the badges one after the other, 5 points after the text and 3
    // apart; an empty list changes nothing.
    void setBadgeImageArray(const QStringList& names);
    // Badge name -> its rectangle in the control's coordinates.
    QMap<QString, QRectF> badgeInfo() const { return badgeInfo_; }
    // The tool tip at `point`: only the love badge has one.
    QString toolTipAt(QPointF point) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

private:
    bool isDrawBadgeFlag_ = false;
    QMap<QString, QRectF> badgeInfo_;
};

class QxUserSystenProgressCell : public vb::cells::TextFieldCell {
public:
    QxUserSystenProgressCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxUserSystenProgressCell>(*this); }

    double percentage() const { return percentage_; }
    void setPercentage(double percentage) { percentage_ = percentage; }
    // "15.0%" from a tenth on, "7.50%" below.
    static QString percentageText(double percentage);
    // Where the text went when last drawn.
    QRectF progressRect() const { return progressRect_; }
    // The three bar pieces for `frame` after a text of `textRect`.
    static QList<QRectF> barRects(const QRectF& frame, const QRectF& textRect, double percentage, QSizeF left,
                                  QSizeF middle, QSizeF right);

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

private:
    double percentage_ = 0;
    QImage left_, middle_, right_;
    QRectF progressRect_;
};

class QxTableHeaderCell : public vb::cells::TableHeaderCell {
public:
    explicit QxTableHeaderCell(const QString& title = {}) : vb::cells::TableHeaderCell(title) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxTableHeaderCell>(*this); }
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
};
