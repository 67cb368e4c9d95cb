#pragma once
// QxClearHomeViewController: the cleaner home page (cleaner sub-page 0, the
// section's first view). It tells when the last clean was and what it
// removed, warns when that is a week ago or more (or never), cleans with one
// button (a quick scan of the kinds chosen on the start page, then their
// removal) and leads to the duplicate finder, the big and old file finder and
// the exclude list. It scans and removes nothing itself: it asks its delegate
// (the cleaner section), which reports back with scanEnd(), cleanerEnd(),
// setCurrentDisplayStat() and refreshProgress().
//
// The quick-clean button's tag is its state: 0 start (idle), -1 stop (this
// page's quick scan runs), 1 remove (the quick scan found junk).
//
// The exclude button lays the exclude-list editor over the page. The editor
// is set from outside (setExcludeEditor); without one the button does nothing.

#include <QImage>
#include <QString>

#include <functional>

#include "VelbrinTarvonZd/QxPage/QxPageController.h"

class QLabel;
class QxCleanerSpinner;

namespace vb {
class UserDefaults;
namespace cells {
class Button;
}
}  // namespace vb

// The home page's requests to the section; every one may be left out.
class QxClearHomeViewDelegate {
public:
    virtual ~QxClearHomeViewDelegate() = default;
    virtual int currentScanTypeFlags() { return 0; }  // the start page's chosen kinds
    virtual void quickScan() {}
    virtual void stopQuickCleaner() {}
    virtual void quickCleaner() {}
    virtual void duplicateDetailAction() {}
    virtual void fileDetailAction() {}
};

class QxClearHomeViewController : public QxPageController {
    Q_OBJECT
public:
    // Loads the page and shows the last clean's summary at once.
    explicit QxClearHomeViewController(vb::UserDefaults& defaults, QObject* parent = nullptr);
    ~QxClearHomeViewController() override;

    void setDelegate(QxClearHomeViewDelegate* delegate) { delegate_ = delegate; }
    QxClearHomeViewDelegate* delegate() const { return delegate_; }
    // The generic user action's usage report (the shared user system client
    // unless replaced).
    void setUserActionSender(std::function<void()> send) { sendUserAction_ = std::move(send); }

    // The exclude-list editor laid over the page by showExcludeAction(): its
    // view (made when first asked for) is given the page's frame and added over
    // it. The editor removes its view when it is done (excludeDidFinished()).
    // Not owned; null (the default) leaves the exclude button without effect.
    using ExcludeEditorView = std::function<vb::ui::View*()>;
    void setExcludeEditor(ExcludeEditorView editorView) { excludeEditorView_ = std::move(editorView); }

    // --- actions ---
    void quickCleanButtonAction();
    void duplicateDetailButtonAction();
    void fileDetailButtonAction();
    void showExcludeAction();
    // The editor is done: its view leaves the page.
    void excludeDidFinished(vb::ui::View* editorView);

    // --- the section's calls ---
    void scanEnd(std::uint64_t bytes);
    void cleanerEnd(const QString* text);  // null keeps the shown text
    void cleanerEnd(const QString& text) { cleanerEnd(&text); }
    void setCurrentDisplayStat(int stat);
    void refreshProgress(float value);
    void reloadDisplay();
    bool quickCleaner() const { return quickCleaner_; }

    // --- the page's controls (outlets) ---
    vb::cells::Button* quickCleanButton() const { return quickCleanButton_; }
    int quickCleanTag() const;
    QLabel* cleanResultTextField() const { return cleanResultTextField_; }
    QxCleanerSpinner* cleanIndicator() const { return cleanIndicator_; }
    QLabel* lastCleanedTextField() const { return lastCleanedTextField_; }
    QLabel* lastCleaningTimeTextField() const { return lastCleaningTimeTextField_; }
    QLabel* waringTitleTextField() const { return waringTitleTextField_; }
    QLabel* waringExplainTextField() const { return waringExplainTextField_; }
    vb::cells::Button* duplicateButton() const { return duplicateButton_; }
    vb::cells::Button* fileFinderButton() const { return fileFinderButton_; }
    vb::cells::Button* excludeButton() const { return excludeButton_; }
    // Which status picture is shown: the safe one or the warning.
    bool showsWarning() const { return showsWarning_; }
    // The button's face: "start", "stop" or "remove".
    QString quickCleanFace() const { return face_; }

private:
    void build();
    void awakeFromNib();
    void setFace(const QString& face);
    void sendUserAction();

    vb::UserDefaults& defaults_;
    QxClearHomeViewDelegate* delegate_ = nullptr;
    std::function<void()> sendUserAction_;
    ExcludeEditorView excludeEditorView_;
    bool quickCleaner_ = false;
    bool showsWarning_ = false;
    QString face_;
    QImage startImage_, stopImage_, removeImage_, safeImage_, waringImage_;

    vb::cells::Button *quickCleanButton_ = nullptr, *duplicateButton_ = nullptr, *fileFinderButton_ = nullptr,
                      *excludeButton_ = nullptr;
    QLabel *cleanResultTextField_ = nullptr, *lastCleanedTextField_ = nullptr, *lastCleaningTimeTextField_ = nullptr;
    QLabel *waringTitleTextField_ = nullptr, *waringExplainTextField_ = nullptr;
    QLabel* waringImageVieww_ = nullptr;
    QxCleanerSpinner* cleanIndicator_ = nullptr;
};

// The spinning progress indicator of the home page.
class QxCleanerSpinner : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxCleanerSpinner(const QRectF& frame, QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_ != 0; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int step_ = 0;
};
