#include "ui/form_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

#include "ui/exception_display.h"
#include "ui/port_source.h"

namespace tovra {

FormServices DefaultFormServices() {
    FormServices services;
    services.beep = [] { QApplication::beep(); };
    services.show_error = [](const QString& message) { ShowException(message); };
    services.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.clock = [] { return QTime::currentTime(); };
    services.list_ports = [] { return AvailablePorts(); };
    services.show_about = [](const QString& title, const QString& text) {
        QMessageBox::about(QApplication::activeWindow(), title, text);
    };
    services.confirm = [](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::No);
        // The command in it can be selected and copied.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return box.exec() == QMessageBox::Yes;
    };
    return services;
}

QUrl HomePageUrl() {
    return QUrl(QStringLiteral(TOVRA_HOMEPAGE_URL));
}

}  // namespace tovra
