#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QTime>
#include <QUrl>

#include "serial/port_list.h"

namespace tovra {

// What the window takes from its surroundings; tests replace any of these.
struct FormServices {
    std::function<void()> beep;                         // a refused key
    std::function<void(const QString&)> show_error;     // a conversion error in an edit
    std::function<void(const QUrl&)> open_url;          // the logo's link
    std::function<QTime()> clock;                       // the time in panel 2
    std::function<std::vector<PortInfo>()> list_ports;  // the port list's entries
    // The icon menu's About entry: a box with the title and text given.
    std::function<void(const QString& title, const QString& text)> show_about;
    // A question before something that writes to the module: true when the user agrees.
    std::function<bool(const QString& title, const QString& text)> confirm;
};

// Beep, exception display, desktop URL handler, wall clock, the platform's ports and a
// message box.
FormServices DefaultFormServices();

// The address the logo opens, set when the tool is built (TOVRA_HOMEPAGE_URL); empty when
// the build gives none.
QUrl HomePageUrl();

}  // namespace tovra
