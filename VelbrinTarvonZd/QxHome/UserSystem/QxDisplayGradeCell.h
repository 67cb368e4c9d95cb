#pragma once
// The account's grade: the level as sun, moon and star symbols (a star counts
// 1, a moon 3, a sun 9), flush right; while the pointer is over it and there is
// progress, the experience bar with its text instead.
//
//   auto* grade = new QxDisplayGradeCell(parent);
//   grade->setLevelValue(13);            // sun, moon, star
//   grade->setProgressValue(0.5);
//   grade->setDispalyValue("120/240");
//
// Pictures ("gradeStar", "gradeMoon", "gradeSun" and the bar pieces) come from
// the application's images; a missing one draws nothing in its place.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "platform/ui/view.h"

class QxDisplayGradeCell : public vb::ui::View {
public:
    explicit QxDisplayGradeCell(QWidget* parent = nullptr);

    int levelValue() const { return levelValue_; }
    void setLevelValue(int level);
    double progressValue() const { return progressValue_; }
    void setProgressValue(double progress);
    QString dispalyValue() const { return dispalyValue_; }
    void setDispalyValue(const QString& text);
    bool isMouseEntered() const { return isMouseEnteredFlag_; }

    // The symbols of a level, left to right; empty outside 1 to 18.
    static QStringList gradeSymbols(int level);
    // Where `count` 18 x 18 symbols go in `frame`: one point apart, flush right.
    static QList<QRectF> symbolRects(const QRectF& frame, int count);
    // The three pieces of a bar filled to `value` in `frame`, from the natural
    // sizes of its left, middle and right pictures.
    static QList<QRectF> barRects(const QRectF& frame, double value, QSizeF left, QSizeF middle, QSizeF right);

    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void updateTrackingAreas() override;
    void drawRect(QPainter& painter, const QRectF& dirty) override;

private:
    void drawBar(QPainter& painter, double value, const QString& prefix);

    int levelValue_ = 0;
    double progressValue_ = 0;
    QString dispalyValue_;
    bool isMouseEnteredFlag_ = false;
};
