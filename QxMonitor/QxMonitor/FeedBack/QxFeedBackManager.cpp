#include "QxMonitor/QxMonitor/FeedBack/QxFeedBackManager.h"

QxFeedBackManager* QxFeedBackManager::shareManger() {
    static QxFeedBackManager* const instance = new QxFeedBackManager;
    return instance;
}

void QxFeedBackManager::startLoopPostInfo() { looping_ = true; }
