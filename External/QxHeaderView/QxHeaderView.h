#pragma once
// QxHeaderView: the base of the message views of the main window's header bar.
// Every view is 381 x 45 points on the bar's common background and carries
// the three values the bar queues it by:
//   level     its rank in the queue, lower first (0 messages and progress,
//             1 one-time questions, 2 weather, 3 logo);
//   repeat    0: stays in the rotation; 1: leaves the queue once another
//             view replaces it;
//   duration  seconds on display before the bar moves on (kQxHeaderForever
//             for a view that stays until something replaces it).
// Main thread only.

#include "qxheaderview_export.h"

#include "platform/ui/view.h"

#include <QPointer>

class QxHeaderImageView;
class QxHeaderViewController;

// A duration that keeps a view on display until it is replaced or dismissed.
inline constexpr double kQxHeaderForever = 100000000.0;

class QXHEADERVIEW_EXPORT QxHeaderView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kWidth = 381;
    static constexpr double kHeight = 45;

    // Frame (0, 0, 381, 45); level 0, repeat 1, duration 5 s.
    explicit QxHeaderView(QWidget* parent = nullptr);

    qint64 level() const { return level_; }
    void setLevel(qint64 level) { level_ = level; }
    qint64 repeat() const { return repeat_; }
    void setRepeat(qint64 repeat) { repeat_ = repeat; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

    // Leaves the bar at once: the bar that queued it (the shared one when
    // none did) removes it and, when it was on display, moves on.
    void dismiss();

    QxHeaderImageView* backgroundView() const { return background_; }

private:
    friend class QxHeaderViewController;
    qint64 level_ = 0;
    qint64 repeat_ = 1;
    double duration_ = 5.0;
    QxHeaderImageView* background_;
    QPointer<QxHeaderViewController> bar_;
};
