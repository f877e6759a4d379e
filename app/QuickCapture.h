#pragma once
// The capture key's action: the user's latest selection or copy becomes a
// new record in the main window's editor, not yet saved. The rules of what
// is read live in importers/ClipCapture; here the system's clipboard is
// read and the window is asked to show the draft.
#include "importers/ClipCapture.h"

#include <QObject>
#include <QPointer>

class TFormMain;

// What a capture takes: the key takes the latest selection or copy; the
// command line and D-Bus may choose the source or give the fields.
struct CaptureRequest {
    ClipCapture::From from = ClipCapture::From::Latest;
    QString text;  // null: read the source
    QString title; // null: the text's first line
    QString url;   // null: the address the copy carries
    QString token; // the desktop's activation token (Wayland)
};

class QuickCapture : public QObject {
    Q_OBJECT
public:
    explicit QuickCapture(TFormMain *main);

    // Shows the draft in the main window (after the question about
    // unsaved changes, which runs once the caller has returned). False, with
    // the tray's balloon, when there is nothing to capture. On Wayland the
    // clipboard is read once the window has the focus: then the answer is
    // true and the balloon may follow.
    bool Capture(const CaptureRequest &request);

    static QString NothingMessage();

private:
    ClipCapture::Draft Read(const CaptureRequest &request) const;
    void Show(const ClipCapture::Draft &draft, const QString &token);
    void CaptureWhenFocused(const CaptureRequest &request, bool wasVisible, int triesLeft);

    QPointer<TFormMain> main_;
};
