#pragma once
// QxRecommendController: the one-time prompt that asks the user to recommend
// the product or to send a short feedback. It slides down into the top-right
// corner; "recommend" shows the two sharing pages, "no thanks" turns into the
// feedback form (six reasons and a free text) and stops the prompt for good.
// The answer goes to the maker's feedback service as an XML document posted
// as the form field "application".
//
//   auto prompt = std::make_unique<QxRecommendController>();
//   prompt->showWindow();
//
// Main thread only.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxBaseWindow.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QColor;
class QLineEdit;
class QPushButton;
class QWidget;
namespace vb::ui {
class Animation;
}

class QxRecommendWindow : public QxBaseWindow {
    Q_OBJECT
public:
    using QxBaseWindow::QxBaseWindow;
    // Draggable, as loaded.
    void awakeFromNib() override;
    bool canBecomeKeyWindow() const { return true; }
};

class QxRecommendController {
public:
    static constexpr qreal kWidth = 320, kHeight = 120;
    static constexpr qreal kFormWidth = 340, kFormHeight = 270;
    enum Box { Crash, Ugly, Complicated, HighCPU, Weak, NoLanguage };

    QxRecommendController();
    ~QxRecommendController();
    QxRecommendController(const QxRecommendController&) = delete;
    QxRecommendController& operator=(const QxRecommendController&) = delete;

    QxRecommendWindow* window() const { return window_; }
    QWidget* contentView() const { return contentView_; }
    QWidget* defaultView() const { return defaultView_; }
    QWidget* recommendView() const { return recommendView_; }
    QWidget* feedBackView() const { return feedBackView_; }
    // The view shown now.
    QWidget* shownView() const { return shown_; }
    QPushButton* recommendButton() const { return recommendButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QCheckBox* box(Box which) const { return boxes_[size_t(which)]; }
    // A box's reason code.
    static int tagOf(const QCheckBox* box);
    static void setTag(QCheckBox* box, int tag);
    QLineEdit* messageText() const { return messageText_; }

    // The free text without the seven characters ' \ " < > & /.
    static QString cleanedMessage(const QString& text);
    // "flags", "message" as the form gives them (none when empty or blank).
    std::optional<QString> flagsText() const;
    std::optional<QString> messageValue() const;

    // The title of the button in the colour.
    static void setButtonFontColor(const QColor& color, QPushButton* button);
    void windowDidLoad();
    void showWindow();
    void close();
    void closeWindowAction() { close(); }
    void recommendAction();
    void cancelAction();
    void submitFeedBack();
    void visitShareSiteOne();
    void visitShareSiteTwo();
    // The document of the answer (the form's values ignored for a recommendation).
    QByteArray feedbackDocument(const std::optional<QString>& flags, const std::optional<QString>& message,
                                bool isRecommend) const;
    void startSendRequst(const std::optional<QString>& flags, const std::optional<QString>& message, bool isRecommend);

    // The sharing page under a key ("share_site_1", "share_site_2"): the
    // services settings' address, else the text of the key.
    static QString shareAddress(const QString& key);

    // Replaceable for tests: how a document goes out.
    std::function<void(const QByteArray& xml)> sendRequst;

private:
    void showView(QWidget* view);
    void visitShareSite(const char* key);

    QPointer<QxRecommendWindow> window_;
    QWidget *contentView_ = nullptr, *defaultView_ = nullptr, *recommendView_ = nullptr, *feedBackView_ = nullptr;
    QWidget* shown_ = nullptr;
    QPushButton *recommendButton_ = nullptr, *cancelButton_ = nullptr;
    std::array<QCheckBox*, 6> boxes_{};
    QLineEdit* messageText_ = nullptr;
    std::shared_ptr<vb::ui::Animation> slide_;
};
