#pragma once
// The help window: the program's fixed usage text in a read-only editor,
// highlighted as C/C++ so that its headings stand out, under a banner.
#include <QDialog>

class QFrame;
class QKeyEvent;
class QResizeEvent;
class QLabel;
class QPushButton;
class QsciScintilla;

class TFormHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFormHelp(QWidget *owner = nullptr);

    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *LabelBak = nullptr;               // the motto's white shadow
    QLabel *Label5 = nullptr;                 // the motto in navy, on top
    QPushButton *BFirstLineToTitle = nullptr; // "닫기"
    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label4 = nullptr;
    QsciScintilla *SynEdit1 = nullptr;

public slots:
    void FormCreate();

protected:
    // Esc does not close the help window; "닫기" and the close box do.
    void keyPressEvent(QKeyEvent *event) override;
    // On a screen too small for the window the text gives way; the banner
    // and the credits keep their places at the top and the bottom.
    void resizeEvent(QResizeEvent *event) override;
};

// Opens the help window modally, owned by owner, and destroys it after.
void ShowHelpWindow(QWidget *owner);
