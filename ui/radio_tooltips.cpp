#include "ui/radio_tooltips.h"

#include <optional>

#include <QStringList>

#include "protocol/units.h"
#include "radio/module_radio.h"
#include "radio/radio_figures.h"
#include "radio/region_check.h"
#include "ui/controls/number_format.h"

namespace tovra {

namespace {

QString Html(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Paragraph(const QString& html) {
    return QStringLiteral("<p>") + html + QStringLiteral("</p>");
}

std::optional<radio::Modulation> ModulationOf(const RadioControlsValues& v) {
    if (v.factor_index < 0 || v.factor_index >= static_cast<int>(kChips.size()) ||
        v.bandwidth_index < 0 || v.bandwidth_index >= static_cast<int>(kBandwidthNames.size())) {
        return std::nullopt;
    }
    return radio::ModulationOf(static_cast<std::uint8_t>(kFirstFactor + v.factor_index),
                               static_cast<std::uint8_t>(kFirstBandwidth + v.bandwidth_index));
}

// "2048 chips (SF11) at 125K: 537.11 bit/s, symbols of 16.384 ms", the sensitivity and a line
// per size.
QString Figures(const radio::Modulation& m, const RadioControlsValues& v,
                const radio::RadioFigures& f, char point) {
    QStringList lines;
    //: %1 chips, spreading factor %2, bandwidth %3 ("125K"), bit rate %4, symbol time %5
    //: ("16.384 ms").
    lines << RadioTooltips::tr("%1 chips (SF%2) at %3: %4 bit/s, symbols of %5")
                 .arg(QString::number(kChips[static_cast<std::size_t>(v.factor_index)]),
                      QString::number(m.spreading_factor),
                      Text(std::string(
                          kBandwidthNames[static_cast<std::size_t>(v.bandwidth_index)])),
                      Text(radio::Fixed(f.bit_rate_bps, 2, 0, point)),
                      Text(radio::MsText(f.empty.symbol_ms, point)))
                 .toHtmlEscaped();
    const QString sensitivity = Text(radio::DbText(f.sensitivity_dbm, "dBm", point));
    if (const auto sheet = f.datasheet_sensitivity_dbm;
        sheet && radio::DbText(*sheet, "dBm") != radio::DbText(f.sensitivity_dbm, "dBm")) {
        //: %1 the receiver's sensitivity by formula, %2 the one in Semtech's SX1276 datasheet
        //: for the same settings ("-137 dBm").
        lines << RadioTooltips::tr("Sensitivity: %1 (SX1276 datasheet: %2)")
                     .arg(sensitivity, Text(radio::DbText(*sheet, "dBm", point)))
                     .toHtmlEscaped();
    } else {
        //: %1 the receiver's sensitivity ("-137 dBm").
        lines << RadioTooltips::tr("Sensitivity: %1").arg(sensitivity).toHtmlEscaped();
    }
    for (const radio::MessageFigures& message : f.messages) {
        const QString size = QString::number(message.bytes);
        const QString airtime = Text(radio::MsText(message.airtime.time_on_air_ms, point));
        const std::optional<std::uint64_t>& per_hour = message.per_hour;
        //: %1 bytes of payload, %2 their time on the air ("61.696 ms"), %3 how many such
        //: messages the region's duty cycle allows an hour.
        lines << (per_hour ? RadioTooltips::tr("%1 bytes: %2 on the air, at most %3 an hour")
                                 .arg(size, airtime, QString::number(*per_hour))
                           : RadioTooltips::tr("%1 bytes: %2 on the air").arg(size, airtime))
                     .toHtmlEscaped();
    }
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

QString Assumptions(const radio::RadioFigures& f) {
    const bool ldro = f.empty.low_data_rate_optimized;
    return Paragraph(
        ldro ? RadioTooltips::tr("Assumed, as the module does not report them: coding rate 4/5, "
                                 "8 preamble symbols, explicit header, CRC on, low-data-rate "
                                 "optimisation on (a symbol lasts 16 ms or more). Sensitivity: "
                                 "the noise in the bandwidth, a 6 dB noise figure and the "
                                 "spreading factor's SNR limit.")
             : RadioTooltips::tr("Assumed, as the module does not report them: coding rate 4/5, "
                                 "8 preamble symbols, explicit header, CRC on, low-data-rate "
                                 "optimisation off. Sensitivity: the noise in the bandwidth, a "
                                 "6 dB noise figure and the spreading factor's SNR limit."));
}

}  // namespace

WindowRegion WindowRegion::FromEnvironment() {
    WindowRegion r;
    r.name = qEnvironmentVariable("TOVRA_RF_REGION");
    if (!r.name.isEmpty()) {
        r.region = radio::FindRegion(r.name.toStdString());
    }
    return r;
}

QString RadioTooltipText(const RadioControlsValues& values, const WindowRegion& region,
                         QChar decimal_point) {
    const char point = decimal_point.toLatin1() != 0 ? decimal_point.toLatin1() : '.';
    const std::optional<radio::Modulation> m = ModulationOf(values);
    radio::RadioPlan plan;
    plan.frequency_mhz = values.frequency_mhz;
    plan.modulation = m;
    std::optional<radio::RadioFigures> figures;
    QString text;
    if (m) {
        figures = radio::FiguresOf(plan, region.region);
        text += Figures(*m, values, *figures, point);
    }
    if (region.region != nullptr) {
        text += Paragraph(Html(radio::RegionLimitText(*region.region, plan, point) + "."));
        for (const std::string& w : radio::RegionWarnings(*region.region, plan, point)) {
            text += Paragraph(RadioTooltips::tr("<b>Warning:</b> %1").arg(Html(w)));
        }
    } else if (region.name.isEmpty()) {
        text += Paragraph(RadioTooltips::tr(
            "No region set: TOVRA_RF_REGION (EU868, US915, ...) checks the band and its limits."));
    } else {
        text += Paragraph(
            RadioTooltips::tr("TOVRA_RF_REGION names no known region (\"%1\"); known: %2.")
                .arg(region.name.left(64).toHtmlEscaped(),
                     QString::fromStdString(radio::RegionNames())));
    }
    if (figures) {
        text += Assumptions(*figures);
    }
    return text;
}

RadioTooltips::RadioTooltips(ui::NumberEdit* frequency, ui::ComboList* factor,
                             ui::ComboList* bandwidth, WindowRegion region, QObject* parent)
    : QObject(parent),
      frequency_(frequency),
      factor_(factor),
      bandwidth_(bandwidth),
      region_(std::move(region)) {
    connect(frequency_, &ui::NumberEdit::Changed, this, &RadioTooltips::Update);
    connect(factor_, &QComboBox::currentIndexChanged, this, &RadioTooltips::Update);
    connect(bandwidth_, &QComboBox::currentIndexChanged, this, &RadioTooltips::Update);
    Update();
}

void RadioTooltips::Update() {
    const RadioControlsValues values{frequency_->Value(), factor_->ItemIndex(),
                                     bandwidth_->ItemIndex()};
    const QString text =
        RadioTooltipText(values, region_, ui::NumberSymbols::FromLocale().decimal_point);
    for (QWidget* control : {static_cast<QWidget*>(frequency_), static_cast<QWidget*>(factor_),
                             static_cast<QWidget*>(bandwidth_)}) {
        control->setToolTip(text);
    }
}

}  // namespace tovra
