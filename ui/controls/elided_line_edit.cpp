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

QString ElidedLineEdit::ShownText() const {
    return ElideKeepingEnd(text(), fontMetrics(), TextRect().width());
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
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignTop, ShownText());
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
