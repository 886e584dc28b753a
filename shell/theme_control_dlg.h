// "ThemeControl": tries the command-bar and pane themes and the skins of the styles folders on
// the running main window, which it reaches only by messages, found by its name "Zemtu2".
#pragma once

#include <QDialog>

class QButtonGroup;
class QComboBox;

namespace shell {

class CThemeControlDlg : public QDialog {
    Q_OBJECT

public:
    explicit CThemeControlDlg(QWidget* parent = nullptr);
    int DoModal() { return exec(); }

    QComboBox* SkinList() const { return m_skins; }
    QButtonGroup* BarThemes() const { return m_barThemes; }
    QButtonGroup* PaneThemes() const { return m_paneThemes; }

    void OnReloadSkins();  // 33054
    void OnSetBarTheme();  // 159
    void OnSetPaneTheme(); // 241
    void OnSetSkin();      // 246

public slots:
    void accept() override; // 1: all three together

private:
    QButtonGroup* m_barThemes = nullptr;
    QButtonGroup* m_paneThemes = nullptr;
    QComboBox* m_skins = nullptr; // 1048
};

} // namespace shell
