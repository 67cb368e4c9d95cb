#pragma once
// QxWeatherViewController: the pop window's weather panel, 240 x 60 points:
// today's picture, lowest ~ highest temperature, the current one and the
// city; while the weather loads a wait text and a spinner, and without weather
// a hint. Resting the pointer on the panel for half a second fades in a small
// window with the next three days; a click opens the city sheet (search, pick
// a place from the menu, Celsius or Fahrenheit).
//
//   auto* weather = new QxWeatherViewController;   // shared weather server
//   popWindow->contentView()->addSubview(weather->view());
//
// Temperatures arrive in degrees Celsius and show in the unit of
// "tempSelectedType" (YES Celsius; absent means Fahrenheit) as "%-3.0f%@".
// Main thread only.

#include "VelbrinMonitorZd/VelbrinMonitor/Weather/QxMousDownView.h"

#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

// The weather's picture for a weather code, `side` points square at 2x.
QPixmap QxWeatherPicture(const QString& code, int side);

class QxWeatherViewController : public QObject, public QxMousDownViewDelegate, public vb::ui::TrackingOwner {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 240;
    static constexpr qreal kHeight = 60;
    static constexpr int kFadeMilliseconds = 500;

    // weather: the shared server when null.
    explicit QxWeatherViewController(std::shared_ptr<QxWeatherMonitorServer> weather = nullptr);
    ~QxWeatherViewController() override;

    QxMousDownView* view() const { return view_; }
    vb::ui::Window* weathWnd() const { return setupWindow_; }
    bool mainWindowOpenFlag() const { return mainWindowOpenFlag_; }
    void setMainWindowOpenFlag(bool open) { mainWindowOpenFlag_ = open; }

    // "%-3.0f%@" of a Celsius value in the chosen unit.
    static QString temperatureText(double celsius, bool celsiusUnit);

    void refreshWeather();
    void cleanWeather();
    void openWeatherWindow(vb::ui::Window* window);
    void openWeatherWindowInterface(vb::ui::Window* window);

    // Actions.
    void seacrhCityWeather();
    void creatMenu(const QxLocationList& places);
    void menuItemAction(QAction* item);
    void segmentedControlClicked(int segment);
    void cancelClicked();
    void doneClicked();
    void viewMousDownAction() override;

    // Display states.
    void showWeatherUI();
    void showWeatherTip();
    void startWeatherLoadAnimation();
    void stopWeatherLoadAnimation();

    // Hover over the panel.
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void showForecastWindow();
    bool fadeRunning() const { return fadeAnimation_ && fadeAnimation_->isAnimating(); }

    // Outlets.
    QLabel* dislpayCityText() const { return cityText_; }
    QLabel* dislpayCurrentText() const { return currentText_; }
    QLabel* dislpayValueView() const { return valueText_; }
    QLabel* dislpayImageView() const { return imageView_; }
    QLabel* dislpayWait() const { return waitText_; }
    QLabel* dislpaySetTip() const { return tipText_; }
    QProgressBar* displayProgressIndicator() const { return panelSpinner_; }
    QLineEdit* searchCityListText() const { return searchText_; }
    int selectedSegment() const { return segment_; }
    QPushButton* segmentButton(int index) const { return segments_[size_t(index)]; }
    QLabel* errorText() const { return errorText_; }
    QProgressBar* progressIndicator() const { return searchSpinner_; }
    QPushButton* doneBtn() const { return doneBtn_; }
    QMenu* cityMenu() const { return menu_; }
    vb::ui::Window* forecastWindow() const { return forecastWindow_; }
    QLabel* forecastDate(int i) const { return rows_[size_t(i)].date; }
    QLabel* forecastImage(int i) const { return rows_[size_t(i)].image; }
    QLabel* forecastDegree(int i) const { return rows_[size_t(i)].degree; }
    std::shared_ptr<QxLocationInfo> selectedLocation() const { return selectedLocation_; }

private:
    enum class Fade { None, In, Out };
    void weatherDidChanged(const vb::Notification& n);
    void tempUnitChanged(const vb::Notification& n);
    void monitorPopWindowIsVisible();
    void animtionAction();
    void fadeEnded(Fade effect);
    void stopFade();
    void hideForecastWindow();
    bool showsWeather() const;
    bool unitIsCelsius() const;
    void buildPanel();
    void buildSheet();
    void buildForecast();

    std::shared_ptr<QxWeatherMonitorServer> weather_;
    QPointer<QxMousDownView> view_;
    QLabel *cityText_ = nullptr, *currentText_ = nullptr, *valueText_ = nullptr, *imageView_ = nullptr;
    QLabel *waitText_ = nullptr, *tipText_ = nullptr;
    QProgressBar* panelSpinner_ = nullptr;

    QPointer<vb::ui::Window> setupWindow_;
    QLineEdit* searchText_ = nullptr;
    std::array<QPushButton*, 2> segments_{};
    int segment_ = 0;
    QLabel* errorText_ = nullptr;
    QProgressBar* searchSpinner_ = nullptr;
    QPushButton* doneBtn_ = nullptr;
    QPointer<QMenu> menu_;

    QPointer<vb::ui::Window> forecastWindow_;
    struct Row {
        QLabel* date = nullptr;
        QLabel* image = nullptr;
        QLabel* degree = nullptr;
    };
    std::array<Row, 3> rows_{};

    bool mainWindowOpenFlag_ = false;
    std::shared_ptr<QxLocationInfo> selectedLocation_;
    std::shared_ptr<vb::Timer> forecastTimer_;
    // The forecast window's fade (its alpha runs from 0 to 1 or back).
    std::shared_ptr<vb::ui::ViewAnimation> fadeAnimation_;
    Fade fadeEffect_ = Fade::None;
    Fade running_ = Fade::None;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<vb::ObserverToken> observers_;
    vb::ObserverToken unitObserver_;
};
