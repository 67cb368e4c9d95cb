#pragma once
// QxOptimizerHost: the main window's page switches to the optimizer's
// sub-pages, as the optimizer page asks for them when the user picks a
// sub-page on its overview. The main window implements it; a host that does
// not is left alone.

class QxOptimizerHost {
public:
    virtual ~QxOptimizerHost() = default;

    // Select the sidebar entry of the sub-page and show it; showing it sends
    // the optimizer page the sub-page's show call with no sender.
    virtual void changeToDefaultApp() = 0;
    virtual void changeToLaunchItems() = 0;
    virtual void changeToParameters() = 0;
};
