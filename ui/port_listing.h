#pragma once

#include <functional>
#include <thread>
#include <vector>

#include <QObject>

#include "serial/port_list.h"

namespace tovra {

// Lists the ports on a thread of its own and hands the list to the window thread, so that
// a slow listing (a busy USB hub, a driver that takes its time) never holds up the window.
// At most one listing runs at a time; a refresh asked for while one runs starts one more
// when it ends, so the list last shown is never older than the last refresh asked for.
class PortListing {
  public:
    using List = std::function<std::vector<PortInfo>()>;
    using Show = std::function<void(std::vector<PortInfo>)>;

    // show runs on receiver's thread (the window's) with each list.
    PortListing(QObject* receiver, List list, Show show);
    // Waits for a listing under way; its list is not shown.
    ~PortListing();
    PortListing(const PortListing&) = delete;
    PortListing& operator=(const PortListing&) = delete;

    // Window thread: lists the ports again.
    void Refresh();
    // Window thread: a listing is under way.
    bool Running() const { return thread_.joinable(); }

  private:
    void Start();
    void Listed(std::vector<PortInfo> ports);  // window thread

    QObject* receiver_;
    List list_;
    Show show_;
    std::thread thread_;
    bool again_ = false;  // a refresh was asked for while a listing ran
};

}  // namespace tovra
