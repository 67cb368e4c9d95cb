#pragma once
// QxNoviceIntroduct: the new-user guide. Help pictures (arrows with short
// explanations) are laid over parts of the main window the first times the
// user sees them, in groups by a flag number, one flag per place:
//   1 the main window's content view, the first time a page other than home
//     is selected; 2 the statistics page; 6 the home page's bottom view;
//   7 the software home page; 8 the activity monitor page.
// A page adds its group to one of its views with addViewWithFlags(); the
// first left-button press or release in that window below its top 64 points
// takes the group away for good: the dismissed flags are stored under
// "IntroductName" ({"VersionKey": 1, "CurrentStat": [flags]}) and never shown
// again. Storing "VersionKey" below 1, or removing the key, brings every group
// back at the next start.
//
//   QxNoviceIntroduct::shareInstance()->addViewWithFlags(2, page->contentView());
//
// Main thread only.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/ui/event.h"
#include "platform/ui/view.h"

namespace vb {
class UserDefaults;
}

// A view that shows one picture at its own size.
class QxIntroductImageView : public vb::ui::View {
    Q_OBJECT
public:
    using View::View;
    QImage image() const { return image_; }
    void setImage(const QImage& image);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_;
};

// One picture of the guide.
class QxIntroductItem {
public:
    QPointer<QxIntroductImageView> imageView;
    // The container placed into the host view.
    QPointer<vb::ui::View> itemView;
    int itemFlags = -1;
    // The group whose dismissal reveals this picture.
    int refItemFlags = -1;
    bool needShow = true;

    bool isHidden() const { return hidden_; }
    // A changed value goes to the container.
    void setHidden(bool hidden);

private:
    bool hidden_ = false;
};

class QxNoviceIntroduct {
public:
    static constexpr const char* kIntroductName = "IntroductName";
    static constexpr const char* kVersionKey = "VersionKey";
    static constexpr const char* kCurrentStat = "CurrentStat";
    // Presses within this many points of a window's top edge dismiss nothing.
    static constexpr double kTitleAreaHeight = 64;

    // The guide of the process, over the standard user defaults; made on first
    // use and kept.
    static QxNoviceIntroduct* shareInstance();

    // Reads the stored state, makes the pictures of the groups not dismissed
    // and watches left-button presses and releases of the whole application.
    explicit QxNoviceIntroduct(vb::UserDefaults& defaults);
    ~QxNoviceIntroduct();
    QxNoviceIntroduct(const QxNoviceIntroduct&) = delete;
    QxNoviceIntroduct& operator=(const QxNoviceIntroduct&) = delete;

    // Loads the main bundle's picture `imageName` into the image view at the
    // origin, and answers a new container of the picture's size at `point`
    // holding it. A missing picture gives an empty image and a container of
    // zero size.
    vb::ui::View* setImageViewInfo(QxIntroductImageView* imageView, const QString& imageName, QPointF point);
    // Adds the containers of the flag's pictures that still need showing to
    // `view`, in list order; answers how many.
    qint64 addViewWithFlags(int flag, vb::ui::View* view);
    QList<vb::ui::View*> viewWithFlags(int flag) const;
    // Dismisses the flag's pictures and stores the dismissed flags. When one
    // of them lies in no view, nothing is dismissed or stored.
    void removeViewWithFlags(int flag);
    // -1: every picture dismissed; another flag: that group dismissed and the
    // pictures it reveals unhidden. Then stores.
    void showNextWithFlags(int flag);
    // The click rule: a press or release at a height below the window's top 64
    // points dismisses the first listed group shown in that window.
    void removeHelpView(const vb::ui::Event& event);
    void refreshUserDefaults();

    const QList<std::shared_ptr<QxIntroductItem>>& items() const { return items_; }

private:
    void dismiss(QxIntroductItem& item);

    vb::UserDefaults& defaults_;
    QList<std::shared_ptr<QxIntroductItem>> items_;
    vb::ui::EventMonitor::Id monitor_ = 0;
};
