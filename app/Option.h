#pragma once
// The options dialog: the auto-start flag and the default language and
// platform classes of a new record. Ok stores them in Scrivel.ini and, when
// the auto-start flag changed, adds or removes the auto-start entry.
#include <QDialog>

class QCheckBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TFormOption : public QDialog {
    Q_OBJECT
public:
    explicit TFormOption(QWidget *owner = nullptr);

    static constexpr int LangCount = 8;
    static constexpr int PlatformCount = 10;

    QTabWidget *PageControl1 = nullptr;
    QCheckBox *CBAutoStart = nullptr;
    QRadioButton *RBLang[LangCount] = {};         // RBLang1..RBLang8
    QRadioButton *RBPlatform[PlatformCount] = {}; // RBPlatform1..RBPlatform10
    QPushButton *dxButton1 = nullptr;             // Ok
    QPushButton *dxButton2 = nullptr;             // Cancel

public slots:
    void FormCreate();
    void dxButton1Click();
    void dxButton2Click();

protected:
    // Esc does not cancel this dialog; only Cancel and the close box do.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void checkRadioNamed(const QString &name);
};

// Opens the options dialog modally, owned by owner, and destroys it after.
void ShowOptionDialog(QWidget *owner);
