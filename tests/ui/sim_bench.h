#pragma once

// A simulated module on a pseudo-terminal and a window that opens it, for the suites that
// drive the window against a module.

#include <array>
#include <cstdint>
#include <vector>

#include <QTest>

#include "form_fixture.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"

using tovra::ModuleSettings;
using tovra::TMainForm;
using tovra::sim::Faults;
using tovra::sim::SimulatedModule;
using Bytes = std::vector<std::uint8_t>;

inline constexpr int kWaitMs = 5000;

// A frequency in MHz that the module stores as exactly this register.
inline double MhzForRegister(std::uint32_t reg) {
    return (reg + 0.5) * 61.035 / 1e6;
}

// Frames are compared as hex text, so that a failure shows both byte sequences.
inline QString Hex(const Bytes& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex(' ')
                                   .toUpper());
}

template <std::size_t N>
QString Hex(const std::array<std::uint8_t, N>& frame) {
    return Hex(Bytes(frame.begin(), frame.end()));
}

// The Write All frames among the requests the module received, one after the other.
inline Bytes WriteAllFrames(const Bytes& received) {
    Bytes frames;
    for (std::size_t at = 0; at + tovra::kSettingsFrameSize <= received.size();
         at += tovra::kSettingsFrameSize) {
        if (received[at + tovra::kCommandAt] ==
            static_cast<std::uint8_t>(tovra::Command::WriteAll)) {
            frames.insert(
                frames.end(), received.begin() + static_cast<std::ptrdiff_t>(at),
                received.begin() + static_cast<std::ptrdiff_t>(at + tovra::kSettingsFrameSize));
        }
    }
    return frames;
}

// A simulated module and a window that has opened it.
class Bench {
  public:
    explicit Bench(const ModuleSettings& settings = tovra::InitialWindowSettings(),
                   const Faults& faults = {})
        : sim(settings, faults) {
        started = sim.Start();
        if (started) {
            f.SetPorts({Port(sim.PortPath().c_str(), "simulated module")});
        }
        f->show();
        f->tmr1->stop();  // ticks are driven by hand where a test needs them
        // The window lists the ports off its own thread; Open picks the module's from them.
        if (started) {
            listed = QTest::qWaitFor([this] { return f->suiComboBox_PcPort->Count() == 1; });
        }
    }

    bool Open() {
        if (!started || !listed) {
            return false;
        }
        QTest::mouseClick(f->suiButton_OpenPort, Qt::LeftButton);
        return f->Link()->IsOpen();
    }

    QString Panel(int index) const { return f->suiStatusBar1->PanelText(index); }

    // The bytes the module has received since the given count.
    Bytes ReceivedSince(std::size_t from) const {
        const Bytes all = sim.Received();
        return from < all.size() ? Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                                 : Bytes();
    }

    SimulatedModule sim;
    bool started = false;
    bool listed = false;
    FormFixture f;
};

inline ModuleSettings NonDefaultSettings() {
    ModuleSettings s;
    s.McuBaudCode = 0;  // 115200
    s.McuParity = 2;
    s.RfFrequency = 868.0;
    s.RfFactor = 7;
    s.RfMode = 1;
    s.RfBw = 9;
    s.CustID_H = 0x12;
    s.CustID_L = 0x34;
    s.NetID = 200;
    s.Power = 3;
    return s;
}
