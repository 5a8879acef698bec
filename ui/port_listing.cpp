#include "ui/port_listing.h"

#include <exception>
#include <utility>

#include <QMetaObject>

namespace tovra {

PortListing::PortListing(QObject* receiver, List list, Show show)
    : receiver_(receiver), list_(std::move(list)), show_(std::move(show)) {}

PortListing::~PortListing() {
    // The list it posts goes with the receiver's other posted events when it is destroyed.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PortListing::Refresh() {
    if (Running()) {
        again_ = true;
        return;
    }
    Start();
}

void PortListing::Start() {
    thread_ = std::thread([this] {
        std::vector<PortInfo> ports;
        try {
            ports = list_();
        } catch (const std::exception&) {
            // A listing that failed offers no ports; a typed name still opens.
        }
        QMetaObject::invokeMethod(
            receiver_, [this, ports = std::move(ports)]() mutable { Listed(std::move(ports)); },
            Qt::QueuedConnection);
    });
}

void PortListing::Listed(std::vector<PortInfo> ports) {
    thread_.join();  // it has posted this and is ending
    if (again_) {
        again_ = false;
        Start();
    }
    show_(std::move(ports));
}

}  // namespace tovra
