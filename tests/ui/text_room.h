#pragma once

#include <vector>

#include <QString>

namespace tovra {
class TMainForm;
}

// One text the window can show in one control, the room the control's style leaves for it
// and the room the text takes in the font the control actually uses (logical pixels).
struct TextRoom {
    QString control;
    QString text;
    double text_width = 0;
    double text_height = 0;
    int room_width = 0;
    int room_height = 0;

    bool Fits() const { return text_width <= room_width && text_height <= room_height; }
};

// Every caption, list entry, edit value at its widest and status text of the window,
// measured against its control. The port list is left out: it shows device paths, which
// its drop-down shows in full.
std::vector<TextRoom> MeasureWindowTexts(const tovra::TMainForm& form);
