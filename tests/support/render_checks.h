#pragma once
// Checks of a rendered window for the tests that also save its picture: the picture is not blank,
// the window has a sane size and a caption, its texts are there and none is cut off.
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace testsupport {

struct RenderExpect {
    // The caption the window must show; empty: any non-empty caption (top-level windows only).
    QString title;
    // Texts that must each show on some visible label, button or group box (mnemonic '&' ignored).
    QStringList texts;
    // The size the code sets, when it sets one; otherwise the window must fit a 1024x768 screen.
    QSize size;
    // For windows whose labels carry no text of their own (an image, a spacer) or are filled later.
    bool allowEmptyTexts = false;
    // A child widget that has no caption (a popup, a pane) is not held to a caption.
    bool needsTitle = true;
};

// Every fault found in w as it shows now, one line each; empty when it renders soundly.
QStringList renderFaults(QWidget* w, const RenderExpect& expect = {});

// Saves w's picture to <folder>/<name>.png and records a test failure for each fault found.
void checkRender(QWidget* w, const QString& folder, const QString& name, const RenderExpect& expect = {});

} // namespace testsupport
