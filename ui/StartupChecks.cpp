#include "StartupChecks.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace ui {
namespace {

QtMessageHandler previous_handler = nullptr;

void OnStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    // Qt's own warnings name the display it tried, which helps.
    if (previous_handler) previous_handler(type, context, message);
    return;
  }
  const bool no_display = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (no_display) {
    std::fputs(
        "veltrane: no display to open the window on: DISPLAY and WAYLAND_DISPLAY are unset.\n"
        "veltrane-scan checks files without one.\n",
        stderr);
  } else {
    // Qt's own text suggests reinstalling, which seldom helps; its warnings above
    // name the display it could not reach.
    const auto shown = [](const char* name) {
      return qEnvironmentVariableIsEmpty(name) ? QByteArray("unset") : qgetenv(name);
    };
    std::fprintf(stderr, "veltrane: the window could not be opened (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                 shown("DISPLAY").constData(), shown("WAYLAND_DISPLAY").constData());
  }
  std::fflush(stderr);
  // No exit handlers: Qt is half made, and its static objects would run on it.
  std::_Exit(1);
}

}  // namespace

void BeginStartupChecks() { previous_handler = qInstallMessageHandler(OnStartupMessage); }

void EndStartupChecks() { qInstallMessageHandler(previous_handler); }

}  // namespace ui
