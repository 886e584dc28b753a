// Buttons painted with a solid face colour and a gloss, for the first-run wizard's pages and
// the gradient dialogs: CAquaButton with its shared button themes CAquaButtonTheme (the light
// edge) and CBlackAquaTheme (the dark one).
#pragma once

#include <QColor>
#include <QPushButton>

#include <memory>

namespace shell {

class CAquaButtonTheme {
public:
    CAquaButtonTheme();
    virtual ~CAquaButtonTheme();

    QColor borderColor;    // the edge of the face
    QColor glossTop;       // the highlight over the top half
    QColor glossBottom;
    QColor hotOverlay;     // laid over the face while the mouse is over it
    QColor pressedOverlay; // ... while it is pressed
    QColor disabledText;
};

class CBlackAquaTheme : public CAquaButtonTheme {
public:
    CBlackAquaTheme();
};

class CAquaButton : public QPushButton {
    Q_OBJECT

public:
    // The button kinds the dialogs use it for.
    enum class Kind { PushButton, CheckBox, RadioButton, GroupBox };

    explicit CAquaButton(const QString& text = QString(), QWidget* parent = nullptr, Kind kind = Kind::PushButton);

    Kind kind() const { return m_kind; }
    // Once per button (later calls do nothing): the shared theme, and the face colour.
    void ApplyTheme(std::shared_ptr<CAquaButtonTheme> theme, const QColor& face);
    bool IsThemeApplied() const { return m_themeApplied; }
    QColor GetFaceColor() const { return m_face; }
    const CAquaButtonTheme* GetTheme() const { return m_theme.get(); }

    void SetWhiteText(bool white);
    bool IsWhiteText() const { return m_whiteText; }
    // White, or RGB(230,245,252) without the white-text flag.
    QColor TextColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void paintFace(QPainter& p, const QRect& r) const;

    Kind m_kind;
    bool m_themeApplied = false;
    std::shared_ptr<CAquaButtonTheme> m_theme;
    QColor m_face;
    bool m_whiteText = false;
};

} // namespace shell
