#pragma once
// Readies the suite's face (look.h) before the first text is drawn.
//
//   vb::ui::look::install();
//   vb::ui::look::prepareFontsInBackground();   // at start-up, beside building the windows

#include "platform_ui_export.h"

namespace vb::ui::look {

// Readies the face at every size of the scale, regular and bold, on the
// calling thread: the font database and the face's files the first time in
// the process, then the thread's own font engines and text shaping. What the
// first text drawn at a size would otherwise load. Any thread.
PLATFORM_UI_EXPORT void prepareFonts();
// Runs prepareFonts() once on a worker of the global pool (which the
// application waits for when it ends), so that the font database and the
// face's files are loaded beside the start-up rather than by the first text
// the main thread draws. Later calls do nothing.
PLATFORM_UI_EXPORT void prepareFontsInBackground();

}  // namespace vb::ui::look
