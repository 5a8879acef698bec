#include "ui/controls/status_bar.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>

#include "ui/controls/skin.h"

namespace tovra::ui {

namespace {
// Within a panel's rect: its sunken frame, and within the frame, the text.
QRect CellOf(const QRect& panel) {
    return panel.adjusted(1, 3, -2, -2);
}
QRect TextRectOf(const QRect& cell) {
    return cell.adjusted(4, 1, -3, -1);
}
}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every pixel, so the form under the bar is not painted first: the
    // clock repaints its panel every second, and an idle window should cost next to nothing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusBar::AddPanel(int width, Qt::Alignment alignment, PanelKind kind) {
    panels_.push_back({width, alignment, QString(), kind});
    shown_.emplace_back();
    update();
}

QString StatusBar::PanelText(int index) const {
    if (index < 0 || index >= PanelCount()) {
        return {};
    }
    return panels_[static_cast<std::size_t>(index)].text;
}

void StatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= PanelCount()) {
        return;
    }
    Panel& panel = panels_[static_cast<std::size_t>(index)];
    if (panel.text == text) {
        return;
    }
    panel.text = text;
    shown_[static_cast<std::size_t>(index)].valid = false;
    // The frame stays as it is, and so do the window's border and the other panels.
    update(PanelInside(index));
    if (panel.kind != PanelKind::Clock) {
        DescribePanels();
    }
}

void StatusBar::DescribePanels() {
    // What a screen reader reads out for the bar: its panels' texts, the clock's aside.
    QStringList texts;
    for (const Panel& panel : panels_) {
        if (panel.kind != PanelKind::Clock && !panel.text.trimmed().isEmpty()) {
            texts << panel.text;
        }
    }
    setAccessibleDescription(texts.join(QStringLiteral(", ")));
}

QRect StatusBar::PanelRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i) {
        left += panels_[static_cast<std::size_t>(i)].width;
    }
    return QRect(left, 0, panels_[static_cast<std::size_t>(index)].width, height());
}

QRect StatusBar::PanelInside(int index) const {
    return CellOf(PanelRect(index)).adjusted(1, 1, -1, -1);
}

const QString& StatusBar::ShownText(int index, int room, const QFontMetrics& metrics) {
    Shown& shown = shown_[static_cast<std::size_t>(index)];
    if (!shown.valid) {
        shown.text =
            metrics.elidedText(panels_[static_cast<std::size_t>(index)].text, Qt::ElideRight, room);
        shown.valid = true;
    }
    return shown.text;
}

void StatusBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        for (Shown& shown : shown_) {
            shown.valid = false;
        }
    }
    QWidget::changeEvent(event);
}

void StatusBar::paintEvent(QPaintEvent* event) {
    const QRect dirty = event->rect();
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0xF3F5F8));
    fill.setColorAt(1, QColor(0xDDE3EA));
    painter.fillRect(dirty, fill);
    if (dirty.top() == 0) {
        painter.setPen(QColor(kGroupLine));
        painter.drawLine(0, 0, width() - 1, 0);
    }

    for (int i = 0; i < PanelCount(); ++i) {
        if (!dirty.intersects(PanelRect(i))) {
            continue;  // not to be repainted: the clock's tick leaves the other panels be
        }
        const QRect cell = CellOf(PanelRect(i));
        if (!PanelInside(i).contains(dirty)) {
            painter.setPen(QColor(0xA7B4C2));
            painter.drawLine(cell.topLeft(), cell.topRight());
            painter.drawLine(cell.topLeft(), cell.bottomLeft());
            painter.setPen(Qt::white);
            painter.drawLine(cell.bottomLeft(), cell.bottomRight());
            painter.drawLine(cell.topRight(), cell.bottomRight());
        }

        const QRect text_rect = TextRectOf(cell);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            text_rect,
            static_cast<int>(panels_[static_cast<std::size_t>(i)].alignment | Qt::AlignVCenter),
            ShownText(i, text_rect.width(), painter.fontMetrics()));
    }
}

}  // namespace tovra::ui
