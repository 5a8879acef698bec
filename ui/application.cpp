/*
 * Names the Qt application and routes each event through notify, where an exception thrown while
 * handling it is caught and shown with ShowException instead of escaping the event loop.
 */
#include "ui/application.h"

#include <exception>

#include "ui/command_line.h"
#include "ui/exception_display.h"

namespace tovra {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("TOVRA RF Tool"));
    setApplicationVersion(QString::fromStdString(ToolVersion()));
    setDesktopFileName(QStringLiteral("tovra-rf-tool"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QString());  // not one of ours: shown with an empty message
    }
    // A handler that threw reports its event as not handled.
    return false;
}

}  // namespace tovra
