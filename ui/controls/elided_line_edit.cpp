#include "ui/controls/elided_line_edit.h"

#include <algorithm>

#include <QPainter>
#include <QStyleOptionFrame>

namespace tovra::ui {

namespace {
constexpr int kSideMargin = 2;  // QLineEdit's own, either side of the text

bool IsSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}
}  // namespace

QString ElideKeepingEnd(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width || text.size() < 2) {
        return text;
    }
    const QString head = text.left(1) + QChar(0x2026);
    const int room = width - metrics.horizontalAdvance(head);
    // The longest end that fits, after the first character.
    qsizetype start = text.size();
    while (start > 1 && metrics.horizontalAdvance(text.mid(start - 1)) <= room) {
        --start;
    }
    QString tail = text.mid(start);
    // Starting at a separator reads better than at a cut-off directory name.
    if (tail.size() > 1 && !IsSeparator(tail.front())) {
        const auto separator = std::find_if(tail.cbegin() + 1, tail.cend(), IsSeparator);
        if (separator != tail.cend()) {
            tail = tail.mid(separator - tail.cbegin());
        }
    }
    return head + tail;
}

QRect ElidedLineEdit::TextRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                               .marginsRemoved(textMargins());
    const int line = fontMetrics().height();
    const int top = contents.y() + (contents.height() - line + 1) / 2;
    return QRect(contents.x() + kSideMargin, top, contents.width() - 2 * kSideMargin, line);
}

bool ElidedLineEdit::TextElided() const {
    return fontMetrics().horizontalAdvance(text()) > TextRect().width();
}

ElidedLineEdit::Shown ElidedLineEdit::ShownAs() const {
    const QString whole = text();
    const int width = TextRect().width();
    if (fontMetrics().horizontalAdvance(whole) <= width) {
        return {whole};
    }
    // A device's own name after its folder reads better whole, if a little narrowed, than
    // cut: "ttyUSB9", not "/…SB9".
    const auto last = std::find_if(whole.crbegin(), whole.crend(), IsSeparator);
    const QString name = whole.right(last - whole.crbegin());
    if (last != whole.crend() && !name.isEmpty()) {
        for (int stretch = 100; stretch >= kMinStretch; stretch -= 5) {
            QFont narrowed = font();
            narrowed.setStretch(stretch);
            if (QFontMetrics(narrowed).horizontalAdvance(name) <= width) {
                return {name, stretch};
            }
        }
        // Even narrowed the name is too long: its end, which tells ports apart, after "…".
        QFont narrowed = font();
        narrowed.setStretch(kMinStretch);
        const QFontMetrics metrics(narrowed);
        const QString ellipsis(QChar(0x2026));
        qsizetype start = name.size();
        while (start > 0 && metrics.horizontalAdvance(ellipsis + name.mid(start - 1)) <= width) {
            --start;
        }
        if (start < name.size()) {
            return {ellipsis + name.mid(start), kMinStretch};
        }
    }
    return {ElideKeepingEnd(whole, fontMetrics(), width)};
}

QString ElidedLineEdit::ShownText() const {
    return ShownAs().text;
}

int ElidedLineEdit::ShownStretch() const {
    return ShownAs().stretch;
}

void ElidedLineEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus() || !TextElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(QPalette::Text));  // in the edit's current state
    const Shown shown = ShownAs();
    QFont narrowed = font();
    narrowed.setStretch(shown.stretch);
    painter.setFont(narrowed);
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignTop, shown.text);
}

void ElidedLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    update();
}

void ElidedLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    update();
}

}  // namespace tovra::ui
