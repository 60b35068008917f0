#pragma once

// Every window test program opens its windows on Qt's offscreen platform when
// no platform is chosen, so that it runs by hand on a machine without a
// display as it does under CTest; QT_QPA_PLATFORM=xcb (under xvfb-run, say)
// shows them on a real X server instead. A test class calls this from its
// static initMain(), which QTEST_MAIN runs before the application exists.

#include <QtGlobal>

inline void DefaultToOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}
