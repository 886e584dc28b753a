// The docking-pane look of the mode frames: black glossy captions with white, centred titles and
// white caption buttons, 26 pixels high.
#pragma once

#include "ui/docking_pane_theme.h"

namespace shell {

class CCustomPaneTheme : public DockingPaneTheme {
public:
    CCustomPaneTheme();

    void RefreshMetrics() override;
    QList<QRect> captionButtonRects(const QRect& caption, int count) const override;
    void drawCaption(QPainter* p, const QRect& caption, const QString& title, const QList<CaptionButton>& buttons,
                     bool active, const QWidget* widget) const override;
    QString frameStyleSheet() const override;
};

} // namespace shell
