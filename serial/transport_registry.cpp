#include "serial/transport_registry.h"

#include "serial/port_transport.h"

namespace tovra {

TransportRegistry& TransportRegistry::Add(std::string scheme, TransportFactory make) {
    factories_[std::move(scheme)] = std::move(make);
    return *this;
}

const TransportFactory* TransportRegistry::Find(std::string_view scheme) const {
    const auto it = factories_.find(scheme);
    return it == factories_.end() ? nullptr : &it->second;
}

std::string TransportRegistry::SchemeList() const {
    std::string list;
    std::size_t left = 0;
    for (const auto& [scheme, make] : factories_) {
        left += scheme.empty() ? 0 : 1;
    }
    for (const auto& [scheme, make] : factories_) {
        if (scheme.empty()) {
            continue;
        }
        list += scheme + "://";
        --left;
        list += left > 1 ? ", " : left == 1 ? " or " : "";
    }
    return list.empty() ? "no network ports" : list;
}

TransportRegistry DefaultTransports() {
    TransportRegistry registry;
    registry.Add("", MakeLocalTransport)
        .Add("rfc2217", MakeRfc2217Transport)
        .Add("socket", MakeRawTcpTransport);
    return registry;
}

}  // namespace tovra
