/*
 * Keeps a process-wide list of subjects and turns them into PNG files. For each matching subject
 * and state, writeShots installs a manual clock, makes the widget, shows it, applies the state,
 * renders it and then winds the clock on before tearing everything down. Event processing before
 * and after the state lets layout and posted work finish, so the picture shows the settled widget.
 */
#include "platform/ui/screenshot.h"

#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <chrono>
#include <memory>

namespace vb::ui {

namespace {
QList<ShotSubject>& registry() {
    static QList<ShotSubject> shots;
    return shots;
}

void settle() {
    // Handling one event may post another, so a single pass could leave follow-up work undone.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}
}  // namespace

void registerShot(ShotSubject subject) {
    for (auto& s : registry())
        if (s.name == subject.name) {
            // A name registered again replaces the earlier subject in its old place, so names stay
            // unique and the order holds.
            s = std::move(subject);
            return;
        }
    registry().append(std::move(subject));
}

const QList<ShotSubject>& registeredShots() { return registry(); }

QImage renderWidget(QWidget* widget, qreal scale) {
    if (!widget) return {};
    // The image is sized in device pixels but painted in points: a 29 by 22 widget at scale 2
    // gives 58 by 44 pixels.
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        if (auto* window = qobject_cast<Window*>(widget)) {
            QList<Window*> extra = window->childWindows();
            if (window->attachedSheet()) extra.append(window->attachedSheet());
            for (Window* w : extra) {
                if (!w->isVisible()) continue;
                // Both positions come from window geometry, so their difference is the place
                // inside this picture; parts beyond the widget's edges are cut off.
                const QPoint offset = w->geometry().topLeft() - widget->geometry().topLeft();
                painter.save();
                painter.translate(offset);
                painter.setOpacity(w->alphaValue());
                // The recursion brings in the window's own children and sheet first, so its
                // opacity applies to them as well.
                painter.drawImage(QPoint(0, 0), renderWidget(w, scale));
                painter.restore();
            }
        }
    }
    return image;
}

QStringList writeShots(const QString& directory, const QString& filter, qreal scale, QStringList* errors) {
    QStringList written;
    if (!QDir().mkpath(directory)) {
        if (errors) errors->append(QStringLiteral("cannot make the folder %1").arg(directory));
        return written;
    }
    // The converted wildcard is anchored: "switch" matches that whole name, while "switch*" also
    // takes longer ones.
    const QRegularExpression match(filter.isEmpty() ? QStringLiteral(".*")
                                                    : QRegularExpression::wildcardToRegularExpression(filter));
    for (const ShotSubject& subject : registry()) {
        if (!match.match(subject.name).hasMatch()) continue;
        QList<ShotState> states = subject.states;
        if (states.isEmpty()) states.append({QStringLiteral("default"), {}});
        for (const ShotState& state : states) {
            auto clock = std::make_shared<ManualClock>();
            // Installed before the subject is made, so that whatever reads the clock during
            // construction already sees the manual one.
            ScopedClock use(clock);
            std::unique_ptr<QWidget> made(subject.make());
            if (!made) continue;
            QWidget* shown = made.get();
            std::unique_ptr<QWidget> holder;
            if (!made->isWindow()) {
                // A bare view: give it a plain window of its size.
                holder = std::make_unique<QWidget>();
                holder->resize(made->size());
                made->setParent(holder.get());
                made->move(0, 0);
                shown = holder.get();
            }
            shown->show();
            settle();
            // The state gets the subject itself, not the plain window that may hold it.
            if (state.apply) state.apply(made.get(), *clock);
            settle();
            const QString file = QDir(directory).filePath(subject.name + u'-' + state.name + ".png");
            const QImage image = renderWidget(shown, scale);
            if (image.save(file))
                written.append(file);
            else if (errors)
                errors->append(QStringLiteral("cannot write %1").arg(file));
            // Animations keep themselves alive while they run: let the ones
            // the state started end before the clock is dropped.
            clock->advance(std::chrono::seconds(10));
            // Both pointers would otherwise own the view: the holder, destroyed first, would
            // delete it as its child and leave the other pointer dangling.
            if (holder) {
                made->setParent(nullptr);
                made.reset();
            }
        }
    }
    return written;
}

}  // namespace vb::ui
