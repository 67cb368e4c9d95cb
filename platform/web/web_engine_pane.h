#pragma once
// The web pane on the browser engine (Qt WebEngine). The process needs a
// QApplication created after QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts).
// Panes share one private profile: nothing is cached on disk or kept after
// the process ends, and the HTTP cache is off.

#include "platform_web_engine_export.h"

#include "platform/web/web_pane.h"

#include <memory>

class QWidget;

namespace vb::web {

PLATFORM_WEB_ENGINE_EXPORT std::unique_ptr<WebPane> createWebPane(QWidget* parent = nullptr);

}  // namespace vb::web
