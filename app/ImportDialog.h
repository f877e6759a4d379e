#pragma once
// The "가져오기" dialog opened by a drop on the record list: the preview of
// what an import of the dropped file or folder will store (counts,
// warnings, samples), 가져오기 to store it in one transaction with a
// progress bar, 취소 to leave the collection as it is.
//
// The source is read and the records stored on a thread of their own; the
// window's thread stays free and the bar follows the work's reports. While
// the records are stored the dialog cannot be closed; a preview still being
// read is left to end on its own.
#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ImportDialog(const QString &source, const QString &dbPath, QWidget *owner = nullptr);
    // Waits for a store still running.
    ~ImportDialog() override;

    // Starts reading the source for the preview; once it is in, 가져오기 is
    // enabled, or the preview says why the source cannot be imported.
    void Prepare();
    bool Working() const { return worker_ != nullptr; }
    int Added() const { return added_; }

    QPlainTextEdit *Preview;
    QProgressBar *Progress;
    QPushButton *BImport;
    QPushButton *BCancel;

public slots:
    void BImportClick();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    // Runs work on a thread of its own, then done on the dialog's thread.
    void RunOffThread(std::function<void()> work, std::function<void()> done);
    // The work's report of its share done (0..1000), called on its thread,
    // shown on the bar as scale gives it.
    std::function<void(int)> BarReport(int (*scale)(int));

    QString source_;
    QString dbPath_;
    int added_ = 0;
    QThread *worker_ = nullptr;
    bool storing_ = false;
};

// Opens the dialog modally for a dropped source; the number of records
// added (0 when cancelled or refused).
int ShowImportDialog(QWidget *owner, const QString &source, const QString &dbPath);
