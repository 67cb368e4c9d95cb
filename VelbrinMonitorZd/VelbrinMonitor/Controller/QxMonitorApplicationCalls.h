#pragma once
// The calls the monitor's windows make into the application delegate: open
// the main application, show or hide the readings, quit the main application
// and quit the monitor. The delegate registers itself at start; tests register
// a recorder.
//
//   QxMonitorApplicationCalls::setCurrent(delegate);    // at start
//   if (auto* app = QxMonitorApplicationCalls::current()) app->reOpenMainWnd();

class QxMonitorApplicationCalls {
public:
    virtual ~QxMonitorApplicationCalls() = default;
    // Opens the main application (launching it when it does not run).
    virtual void reOpenMainWnd() = 0;
    // Shows or hides the readings in their current place.
    virtual void showOrHideMinWindow() = 0;
    // Terminates the running main application; nothing when none runs.
    virtual void quitVelbirnMainWindow() = 0;
    // Quits the monitor (its quit steps run).
    virtual void terminate() = 0;
    // The process the update has just started: the quit steps, which end the
    // running main application, leave it alone.
    virtual void spareAtQuit(long long pid) = 0;

    // Not owned; main thread. Null until the delegate is up.
    static QxMonitorApplicationCalls* current() { return current_; }
    static void setCurrent(QxMonitorApplicationCalls* calls) { current_ = calls; }

private:
    static inline QxMonitorApplicationCalls* current_ = nullptr;
};
