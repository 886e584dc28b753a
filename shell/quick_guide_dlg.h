// The quick guide: four pages, each a picture of the program with a translated picture laid
// over it; a turn slides the new page in over the old one, in the paint, without a timer.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace shell {

// Where step `step` (1 to 15) of a slide draws the old and the new page, for a page of
// width x height; direction 1 previous (enters from the left), 2 next (from the right).
struct SlidePieces {
    QRect oldSource, oldTarget;
    QRect newSource, newTarget;
};
SlidePieces QuickGuideSlideStep(int width, int height, int step, int direction);
inline constexpr int kQuickGuideSlideSteps = 15;
// The bottom rows of the page that a slide leaves alone (buttons and check box sit there).
inline constexpr int kQuickGuideFooterRows = 55;

class CDialogQuickGuide : public QDialog {
    Q_OBJECT

public:
    explicit CDialogQuickGuide(QWidget* parent = nullptr);

    void OnPrevious();
    void OnNext();
    int CurrentPage() const { return m_currentPage; }
    bool ShowAgain() const { return m_showAgain; }
    QCheckBox* CheckBox() const { return m_checkBox; }
    // How many slide steps were drawn so far (each turn draws 15).
    int SlideStepsDrawn() const { return m_stepsDrawn; }
    // One frame as the dialog shows it: the page, or step `step` of the running slide.
    QImage RenderPage(int page) const;
    QImage RenderSlide(int fromPage, int toPage, int direction, int step) const;
    // A turn while a page is drawn is ignored (tests set the flag).
    void SetPainting(bool on) { m_painting = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    void turn(int direction);
    void DrawPage();

    QToolButton* m_previous = nullptr; // 1154
    QToolButton* m_next = nullptr;     // 1155
    QPushButton* m_close = nullptr;    // 1156, hidden
    QCheckBox* m_checkBox = nullptr;   // 1070
    int m_currentPage = 0;
    int m_previousPage = 0;
    int m_direction = 2;
    bool m_painting = false;
    bool m_pageTurned = false;
    bool m_showAgain = true;
    int m_lastPage = 3;
    QImage m_overlays[4];
    QImage m_pages[4];
    int m_slideStep = 0; // the step being shown, 0 outside a slide
    int m_stepsDrawn = 0;
};

} // namespace shell
