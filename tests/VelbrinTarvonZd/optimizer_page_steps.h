#pragma once
// What the optimizer page tests share: a file's bytes, the stepping of the
// manual clock with the main queue until a condition holds, a page shown in a
// window and its list drawn and scrolled through, a page on a manager of its own for a picture, and the pictures
// written and compared with their references.

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/dispatch/clock.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/support/reference_images.h"

namespace optimizer_test {

// The file's bytes, or "<missing>".
inline QByteArray bytesOf(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Steps `clock` 10 ms at a time, turning the main queue, until `done` (false
// after `limit` of real time).
inline bool stepUntil(vb::ManualClock& clock, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.advance(std::chrono::milliseconds(10));
    }
    return true;
}

// A window on screen showing a page's view, which the page keeps when the
// window goes.
template <class Page>
class PageWindow {
public:
    PageWindow(Page& page, const QRectF& frame) : page_(page), window_(frame) {
        page.view()->setFrame(QRectF(QPointF(), frame.size()));
        window_.setContentView(page.view());
        window_.orderFront();
    }
    ~PageWindow() { page_.view()->setParent(nullptr); }
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

private:
    Page& page_;
    vb::ui::Window window_;
};

// Draws a list's visible rows now, then turns the main queue.
inline void drawNow(QAbstractItemView& list) {
    list.viewport()->repaint();
    QCoreApplication::processEvents();
}

// Scrolls a list from top to bottom a page at a time, each page drawn, and
// back to the top.
inline void scrollThrough(QAbstractItemView& list) {
    QScrollBar* bar = list.verticalScrollBar();
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
        bar->setValue(v);
        drawNow(list);
    }
    bar->setValue(0);
}

// Keeps a manager for as long as a picture's stage lives.
template <class Manager>
struct ManagerHolder : QObject {
    using QObject::QObject;
    Manager manager;
};

// A 640 x 400 stage holding a page (named "page") on a manager of its own.
template <class Page, class Manager>
QWidget* pageStage() {
    auto* stage = new QWidget;
    stage->resize(640, 400);
    auto* holder = new ManagerHolder<Manager>(stage);
    auto* page = new Page(&holder->manager, stage);
    page->setObjectName("page");
    page->setSendUserAction([] {});
    page->view()->setParent(stage);
    page->view()->setFrame(QRectF(0, 0, 640, 400));
    return stage;
}

// Writes the registered pictures matching `pattern` (into $VELBRIN_SHOTS_DIR,
// or "screenshots" beside the test), expects `count` of them, and compares
// them with their references in `referenceSet`.
inline void expectPicturesMatch(const QString& pattern, qsizetype count, const QString& referenceSet) {
    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    const QStringList files = vb::ui::writeShots(dir, pattern, 1.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    EXPECT_EQ(files.size(), count);
    EXPECT_TRUE(vb::test::matchReferences(files, referenceSet));
}

}  // namespace optimizer_test
