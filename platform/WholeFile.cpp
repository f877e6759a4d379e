#include "platform/WholeFile.h"

#include <QSaveFile>

namespace WholeFile {

bool Write(const QString &path, const QByteArray &bytes, QString *reason)
{
    // Unbuffered, so a full disk or a size limit fails the write() itself:
    // a buffered QSaveFile can commit although its last flush failed.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = out.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            *reason = out.errorString();
            out.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!out.flush() || out.error() != QFileDevice::NoError || !out.commit()) {
        *reason = out.errorString();
        return false;
    }
    return true;
}

} // namespace WholeFile
