#pragma once
// Small controls of the software centre's pages: the spinning indicator of a
// running search or scan, and the text formats of sizes and counts.

#include <QStringList>
#include <memory>

#include "platform/ui/view.h"

namespace vb {
class Timer;
}

// An indeterminate progress indicator: twelve spokes turning while animating.
class QxSoftwareSpinner : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxSoftwareSpinner(const QRectF& frame = QRectF(0, 0, 24, 24), QWidget* parent = nullptr);
    ~QxSoftwareSpinner() override;
    bool isFlipped() const override { return true; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_ != nullptr; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    std::shared_ptr<vb::Timer> timer_;
    int step_ = 0;
};

namespace qxsoftware {
// "%d Byte" below 1000 bytes, else "%1.1f KB", "%1.1f MB" or "%1.1f GB",
// dividing by 1024 while the value is 1000 or more.
QString stringFromFileSize(quint64 bytes);
// A localised format with its placeholders ("%@", "%ld", "%lu", "%d", "%u")
// filled in order from `arguments`.
QString formatText(const QString& format, const QStringList& arguments);
}  // namespace qxsoftware
