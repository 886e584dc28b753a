// The base of the first-run wizard's pages: a dialog on a dark-to-grey vertical gradient, with
// white texts on it and aqua buttons that keep their own faces.
#pragma once

#include "ui/aqua_button.h"

#include <QDialog>

#include <memory>

namespace shell {

class CGradDialog : public QDialog {
    Q_OBJECT

public:
    // The control that keeps the platform's colours.
    static constexpr int kUncolouredControlId = 32952;

    explicit CGradDialog(QWidget* parent = nullptr);

    // The theme the page's aqua buttons share.
    std::shared_ptr<CAquaButtonTheme> GetButtonTheme() const { return m_buttonTheme; }

    // The gradient covers the whole client area (the default) or only this rectangle, with
    // flat grey around it.
    void SetGradientRect(const QRect& rect);
    void SetWholeArea(bool whole);
    bool IsWholeArea() const { return m_wholeArea; }
    QRect GetGradientRect() const { return m_gradientRect; }

    // Shows the page on top of other windows at its current place.
    void Reposition();

    // The colours of one control on the gradient (white text, no background).
    void ApplyControlColors(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::shared_ptr<CAquaButtonTheme> m_buttonTheme;
    QRect m_gradientRect;
    bool m_wholeArea = true;
};

} // namespace shell
