#pragma once
// The row of folder shortcuts under the duplicate finder's scan area: the
// user's home folder, Desktop, Movies, Music, Pictures, Documents and
// Downloads, each a 16-point icon with the folder's name, and an add-folder
// entry at the end. A click on a folder hands its path to the delegate; a
// click on the add entry asks the delegate to let the user pick a folder.
// The eight entries lie in one centred row when the view is wider than they
// are, otherwise in two centred rows of four. The pointer is a pointing hand
// over every entry.
//
// Geometry is the Mac's: origin at the bottom-left, y up; the second row lies
// (16 + 5) points below the first.

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include "platform/ui/view.h"

class QxSystemFilePathViewDelegate {
public:
    virtual ~QxSystemFilePathViewDelegate() = default;
    virtual void getDefaultFilePath(const QString& path) { (void)path; }
    virtual void addFolderAction() {}
};

class QxSystemFilePathView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr qreal kImageSize = 16;

    // One entry: the folder's Mac path (empty for the add entry), icon, name.
    struct Entry {
        QString path;
        QImage image;
        QString name;
    };

    explicit QxSystemFilePathView(const QRectF& frame = QRectF(0, 0, 600, 60), QWidget* parent = nullptr);
    // Draws the entries' pictures and reads the labels' font ahead, on any
    // thread: a view made afterwards takes them ready.
    static void preparePictures();

    void setDelegate(QxSystemFilePathViewDelegate* delegate) { delegate_ = delegate; }
    QxSystemFilePathViewDelegate* delegate() const { return delegate_; }

    // Home, Desktop, Movies, Music, Pictures, Documents, Downloads, add folder.
    const QList<Entry>& entries() const { return entries_; }
    // The width of a row of the entries [first, first + count).
    qreal length(int first, int count) const;
    qreal fullLength() const { return length(0, 8); }
    bool isOneRow() const { return bounds().width() > fullLength(); }
    // Each entry's rectangle (icon and name) in the view's coordinates.
    QList<QRectF> entryRects() const;

    void mouseDown(vb::ui::Event& event) override;
    void resetCursorRects() override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal labelWidth(int index) const;
    qreal labelHeight() const;

    QList<Entry> entries_;
    QxSystemFilePathViewDelegate* delegate_ = nullptr;
};
