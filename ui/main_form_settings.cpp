// Settings between the controls and the module's record, with the guards on the way in.

#include <cmath>

#include <QLocale>
#include <QScopeGuard>
#include <QStringList>

#include "protocol/frame.h"
#include "protocol/settings_field.h"
#include "protocol/units.h"
#include "ui/main_form.h"

namespace tovra {

namespace {

// Only the low 8 bits of a position or id go into the frame; -1 (no entry) wraps.
std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

std::uint8_t TruncatedByte(double value) {
    // The edits keep values in 0..255 (the guards cap, negatives cannot be entered);
    // anything else is clamped before the conversion rather than left undefined.
    if (!(value >= 0)) {
        return 0;
    }
    return LowByte(static_cast<int>(std::trunc(std::fmin(value, 255.0))));
}

}  // namespace

ModuleSettings TMainForm::SettingsFromWindow() const {
    ModuleSettings s{};
    s.McuBaudCode = McuBaudCodeFromPosition(suiComboBox_McuBaudRate->ItemIndex());
    s.McuParity = LowByte(suiComboBox_McuParity->ItemIndex());
    s.RfFrequency = suiNumberEdit_RfFrequency->Value();
    s.RfFactor = LowByte(suiComboBox_RfFactor->ItemIndex() + kFirstFactor);
    s.RfMode = LowByte(suiComboBox_RfMode->ItemIndex());
    s.RfBw = LowByte(suiComboBox_RFBW->ItemIndex() + kFirstBandwidth);
    s.CustID_H = TruncatedByte(suiNumberEdit_CustID_H->Value());
    s.CustID_L = TruncatedByte(suiNumberEdit_CustID_L->Value());
    s.NetID = TruncatedByte(suiNumberEdit_NetID->Value());
    s.Power = LowByte(suiComboBox_Power->ItemIndex() + 1);
    return s;
}

void TMainForm::LoadSettings(const ModuleSettings& s) {
    // What the guards do to a reply's values is no refusal of the user's typing.
    loading_ = true;
    const auto loaded = qScopeGuard([this] { loading_ = false; });
    // Order matters only for the edits, whose change events run their guards.
    suiNumberEdit_RfFrequency->SetValue(s.RfFrequency);
    if (KnownFactor(s.RfFactor)) {
        suiComboBox_RfFactor->SetItemIndex(s.RfFactor - kFirstFactor);
    }
    // Mode 2 has no entry: selecting it would leave the list empty and the next
    // Write All would send 0xFF, so it is not applied.
    if (KnownMode(s.RfMode)) {
        suiComboBox_RfMode->SetItemIndex(s.RfMode);
    }
    if (KnownBandwidth(s.RfBw)) {
        suiComboBox_RFBW->SetItemIndex(s.RfBw - kFirstBandwidth);
    }
    suiNumberEdit_CustID_H->SetValue(s.CustID_H);
    suiNumberEdit_CustID_L->SetValue(s.CustID_L);
    suiNumberEdit_NetID->SetValue(s.NetID);
    if (KnownPower(s.Power)) {
        suiComboBox_Power->SetItemIndex(s.Power - kFirstPower);
    }
    if (const auto position = PositionFromMcuBaudCode(s.McuBaudCode)) {
        suiComboBox_McuBaudRate->SetItemIndex(*position);
    }
    if (KnownParity(s.McuParity)) {
        suiComboBox_McuParity->SetItemIndex(s.McuParity);
    }
}

namespace {
// The caption of the group that holds a field's controls.
QString GroupCaption(Field f) {
    switch (f) {
        case Field::Frequency:
            return TMainForm::tr("RF_frequency");
        case Field::SpreadingFactor:
            return TMainForm::tr("RF_Factor");
        case Field::Mode:
            return TMainForm::tr("RF_Mode");
        case Field::Bandwidth:
            return TMainForm::tr("RF_BW");
        case Field::Power:
            return TMainForm::tr("Power");
        case Field::NodeId:
            return TMainForm::tr("Node ID");
        case Field::NetId:
            return TMainForm::tr("Net ID");
        case Field::ModuleBaud:
        case Field::ModuleParity:
            break;
    }
    return TMainForm::tr("Serial Port Configuration");
}
}  // namespace

std::optional<TMainForm::Unsendable> TMainForm::UnsendableSettings(
    const ModuleSettings& settings) const {
    // The edit's guard lets values below 100 through so that 140 can be typed digit by
    // digit; such a value, or one that came past the guard, is no frequency the module tunes.
    if (!FieldPlausible(Field::Frequency, settings)) {
        const auto mhz = [](double value) { return QLocale().toString(value, 'f', 2); };
        return Unsendable{
            FrequencyRangeText(),
            tr("Not sent: %1 MHz is outside %2 to %3 MHz, the frequencies the module tunes. "
               "Change %4.")
                .arg(mhz(settings.RfFrequency), mhz(kMinFrequencyMHz), mhz(kMaxFrequencyMHz),
                     GroupCaption(Field::Frequency))};
    }
    const Frame23 frame = BuildWriteAllFrame(settings);
    const auto breaks = FindFrameBreaks(frame);
    if (breaks.empty()) {
        return std::nullopt;
    }
    const FrameBreak& b = breaks.front();
    constexpr std::size_t kBlockStart = 8;
    QStringList groups;
    for (const std::size_t i : {b.at, b.at + 1}) {
        if (i >= kBlockStart && i < kBlockStart + kSettingsBlockSize) {
            const QString caption = GroupCaption(FieldAtBlockOffset(i - kBlockStart));
            if (!groups.contains(caption)) {
                groups << caption;
            }
        }
    }
    // Outside the settings block only the checksum is left to blame.
    const bool checksum = groups.isEmpty();
    if (checksum) {
        groups << tr("the checksum");
    }
    const QString bytes = QStringLiteral("%1 %2")
                              .arg(frame[b.at], 2, 16, QLatin1Char('0'))
                              .arg(frame[b.at + 1], 2, 16, QLatin1Char('0'))
                              .toUpper();
    // At most two groups: the two bytes of the break.
    const QString culprits =
        groups.size() > 1 ? tr("%1 with %2").arg(groups[0], groups[1]) : groups.front();
    const QString choices =
        groups.size() > 1 ? tr("%1 or %2").arg(groups[0], groups[1]) : groups.front();
    //: The part of the frame to change, as the status bar names it in "%1 makes %2!".
    //: Starts with a capital letter: it begins the panel's text.
    const QString panel_part = checksum ? StatusTexts::tr("The checksum") : groups.front();
    const QString why =
        b.kind == FrameBreak::Kind::EarlyEnd
            ? tr("Not sent: %1 put %2 into the Write All frame, which ends it early; the "
                 "module could never receive it. Change %3.")
            : tr("Not sent: %1 put %2 into the Write All frame, which restarts it; the module "
                 "could never receive it. Change %3.");
    return Unsendable{FrameBreakText(panel_part, bytes), why.arg(culprits, bytes, choices)};
}

}  // namespace tovra
