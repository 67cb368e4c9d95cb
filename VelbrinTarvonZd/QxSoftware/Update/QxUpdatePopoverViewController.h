#pragma once
// The detail panel of one available update, laid over the updates page: the
// application's icon, name and size, the offered version, its release date
// and description, an install button (the store button for an update offered
// through the application store) and a close button.
//
//   auto* panel = new QxUpdatePopoverViewController(soft, page);
//   panel->setCloseBlcok([=] { panel->view()->removeFromSuperview(); panel->deleteLater(); });
//   pageView->addSubview(panel->view());
//
// The fields follow the record: a change notice of the record shows its
// values again. The description is shown as rich text that loads nothing
// (QxInertTextDocument): pictures, style sheets and other resources are
// neither fetched from the web nor read from files, and its links do nothing.
// A description that is not marked up is shown as plain text; one longer than
// kMaxDescription characters shows its beginning as plain text.
//
// Install: a store update opens its store address (the record keeps the
// address, QxStoreLink), another one queues its download; then the close
// block runs, as it does for the close button. Main thread only; the record's
// notices may come from any thread.

#include <QObject>
#include <QPointer>
#include <functional>

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxInertTextDocument.h"
#include "platform/ui/view.h"

class QTextEdit;
class QxButtonBase;
class QxSizeTextField;
class QxStaticTextField;
class QxTileImageView;

class QxUpdatePopoverViewController : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxDescription = QxInertTextDocument::kMaxDescription;

    // initWithSoft:; the view is made on first use.
    explicit QxUpdatePopoverViewController(QxInstallSoftRef soft = nullptr, QObject* parent = nullptr);
    ~QxUpdatePopoverViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    QxInstallSoftRef soft() const { return soft_; }
    // Shows the record (again, when the view is loaded).
    void setSoft(QxInstallSoftRef soft);
    std::function<void()> closeBlcok() const { return closeBlcok_; }
    void setCloseBlcok(std::function<void()> block) { closeBlcok_ = std::move(block); }

    // Hides the install button when `hide`, shows it otherwise.
    void displayButton(bool hide);

    void installClick();
    void closeClick();

    QxTileImageView* iconView() const { return iconView_; }
    QxStaticTextField* nameField() const { return nameField_; }
    QxSizeTextField* sizeField() const { return sizeField_; }
    QxStaticTextField* dateField() const { return dateField_; }
    QxStaticTextField* versionField() const { return versionField_; }
    QTextEdit* descriptionView() const { return descriptionView_; }
    QxButtonBase* installButton() const { return installButton_; }
    QxButtonBase* closeButton() const { return closeButton_; }
    vb::ui::View* rightView() const { return rightView_; }
    vb::ui::View* descriptionContentView() const { return descriptionContentView_; }

private:
    void loadView();
    void awakeFromNib();
    void bindUI();
    void showDescription();
    void softChanged(const void* object);

    QxInstallSoftRef soft_;
    std::function<void()> closeBlcok_;
    QPointer<vb::ui::View> view_;
    QxTileImageView* iconView_ = nullptr;
    QxStaticTextField *nameField_ = nullptr, *dateField_ = nullptr, *versionField_ = nullptr;
    QxSizeTextField* sizeField_ = nullptr;
    QTextEdit* descriptionView_ = nullptr;
    QxButtonBase *installButton_ = nullptr, *closeButton_ = nullptr;
    vb::ui::View *rightView_ = nullptr, *descriptionContentView_ = nullptr;
};
