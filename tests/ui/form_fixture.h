#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QStringList>
#include <QTime>
#include <QUrl>

#include "serial/port_list.h"
#include "ui/main_form.h"

// A window whose beeps, error boxes, opened links, clock, port list and About box are the
// test's. The window lists the ports on a thread of its own; a test can hold the listings
// back and see on which threads and how many at once they ran.
class FormFixture {
    // Before the form, which asks for them.
    mutable std::mutex ports_mutex_;
    std::condition_variable released_;
    std::vector<tovra::PortInfo> ports_;
    bool held_ = false;
    int running_ = 0;

    std::vector<tovra::PortInfo> ListPorts() {
        std::unique_lock lock(ports_mutex_);
        listing_threads_.push_back(std::this_thread::get_id());
        most_at_once_ = std::max(most_at_once_, ++running_);
        // The ports as they are when the listing starts, handed over when it ends. Bounded,
        // so that a window that lists on its own thread fails the test rather than hangs.
        std::vector<tovra::PortInfo> ports = ports_;
        released_.wait_for(lock, std::chrono::seconds(5), [this] { return !held_; });
        --running_;
        return ports;
    }
    std::vector<std::thread::id> listing_threads_;
    int most_at_once_ = 0;

  public:
    explicit FormFixture(std::vector<tovra::PortInfo> ports = {}) : ports_(std::move(ports)) {
        tovra::FormServices services;
        services.beep = [this] { ++beeps; };
        services.show_error = [this](const QString& message) { errors << message; };
        services.open_url = [this](const QUrl& url) { urls << url; };
        services.clock = [this] { return now; };
        services.list_ports = [this] { return ListPorts(); };
        services.show_about = [this](const QString&, const QString& text) { abouts << text; };
        services.confirm = [this](const QString&, const QString& text) {
            questions << text;
            return agree;
        };
        form = std::make_unique<tovra::TMainForm>(std::move(services));
    }

    tovra::TMainForm& operator*() const { return *form; }
    tovra::TMainForm* operator->() const { return form.get(); }

    void SetPorts(std::vector<tovra::PortInfo> ports) {
        std::lock_guard lock(ports_mutex_);
        ports_ = std::move(ports);
    }
    // While held, a listing waits (at most 5 s) until Release.
    void HoldListings() {
        std::lock_guard lock(ports_mutex_);
        held_ = true;
    }
    void ReleaseListings() {
        std::lock_guard lock(ports_mutex_);
        held_ = false;
        released_.notify_all();
    }
    // The threads the listings ran on, in order, and the most that ran at once.
    std::vector<std::thread::id> ListingThreads() const {
        std::lock_guard lock(ports_mutex_);
        return listing_threads_;
    }
    int MostListingsAtOnce() const {
        std::lock_guard lock(ports_mutex_);
        return most_at_once_;
    }

    int beeps = 0;
    QStringList errors;
    QList<QUrl> urls;
    QStringList abouts;
    QStringList questions;  // asked before a write, answered with agree
    bool agree = true;
    QTime now{12, 34};
    std::unique_ptr<tovra::TMainForm> form;
};

inline tovra::PortInfo Port(const char* name, const char* description) {
    tovra::PortInfo info;
    info.name = name;
    info.description = description;
    return info;
}
