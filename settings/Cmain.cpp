#include "settings/Cmain.h"
#include "settings/G.h"
#include "settings/IniFile.h"
#include "store/Vocabulary.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

CMain Main_CMain;

namespace {

QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

// The registry location shared by the two registry operations.
struct RegistryLocation {
    RegistryRoot root = RegistryRoot::None;
    QString path;
};

RegistryLocation &registryLocation()
{
    static RegistryLocation loc;
    return loc;
}

QString key(const char *s)
{
    return QString::fromLatin1(s);
}

} // namespace

QString CMain::GetNowText() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString CMain::ProgramFolder()
{
    QString f = programFolderOverride();
    if (f.isEmpty())
        f = QCoreApplication::applicationDirPath();
    if (!f.endsWith(u'/'))
        f += u'/';
    return f;
}

void CMain::SetProgramFolder(const QString &folder)
{
    programFolderOverride() = folder;
}

QString CMain::DataFolder()
{
    const QString program = ProgramFolder();
    if (QFileInfo(program).isWritable())
        return program;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/Scrivel/");
    if (!QDir().mkpath(folder))
        return QString();
    return folder;
}

QString CMain::SettingsPath()
{
    // Beside the collection; when no folder can hold it, the program's own
    // folder, where a write then fails with a message naming the file.
    QString folder = DataFolder();
    if (folder.isEmpty())
        folder = ProgramFolder();
    return folder + key(SettingsKeys::FileName);
}

bool CMain::LoadSettings()
{
    using namespace SettingsKeys;
    const QString path = SettingsPath();
    G_STRUCT.AutoStart = IniFile::ReadInt(path, key(Control), key(AutoStart), 0) != 0;
    int n = IniFile::ReadInt(path, key(Data), key(Lang), 1);
    G_STRUCT.iLang = (n < 1 || n > LangClassCount) ? 1 : n;
    n = IniFile::ReadInt(path, key(Data), key(Platform), 1);
    G_STRUCT.iPlatform = (n < 1 || n > PlatformClassCount) ? 1 : n;
    return true;
}

bool CMain::SaveSettings()
{
    using namespace SettingsKeys;
    const QString path = SettingsPath();
    IniFile::WriteString(path, key(Control), key(AutoStart),
                         G_STRUCT.AutoStart ? QStringLiteral("1") : QStringLiteral("0"));
    IniFile::WriteString(path, key(Data), key(Lang), QString::number(G_STRUCT.iLang));
    IniFile::WriteString(path, key(Data), key(Platform), QString::number(G_STRUCT.iPlatform));
    return true;
}

QString CMain::LoadQuickKey() const
{
    using namespace SettingsKeys;
    return IniFile::ReadString(SettingsPath(), key(Control), key(QuickKey), QString());
}

void CMain::SaveQuickKey(const QString &portableText)
{
    using namespace SettingsKeys;
    IniFile::WriteString(SettingsPath(), key(Control), key(QuickKey), portableText);
}

QString CMain::LoadCaptureKey() const
{
    using namespace SettingsKeys;
    return IniFile::ReadString(SettingsPath(), key(Control), key(CaptureKey), QString());
}

void CMain::SaveCaptureKey(const QString &portableText)
{
    using namespace SettingsKeys;
    IniFile::WriteString(SettingsPath(), key(Control), key(CaptureKey), portableText);
}

bool CMain::LoadQuickEnterPastes() const
{
    using namespace SettingsKeys;
    const QString value = IniFile::ReadString(SettingsPath(), key(Control), key(QuickEnter), QString());
    return value.trimmed().compare(key(QuickEnterCopy), Qt::CaseInsensitive) != 0;
}

void CMain::SaveQuickEnterPastes(bool paste)
{
    using namespace SettingsKeys;
    IniFile::WriteString(SettingsPath(), key(Control), key(QuickEnter), key(paste ? QuickEnterPaste : QuickEnterCopy));
}

int CMain::LoadSyncMinutes() const
{
    using namespace SettingsKeys;
    const QString value = IniFile::ReadString(SettingsPath(), key(Sync), key(SyncMinutes), QString());
    bool ok = false;
    const int minutes = value.toInt(&ok);
    if (!ok || minutes < 0)
        return SyncMinutesDefault;
    return std::min(minutes, SyncMinutesMax);
}

void CMain::SaveSyncMinutes(int minutes)
{
    using namespace SettingsKeys;
    IniFile::WriteString(SettingsPath(), key(Sync), key(SyncMinutes),
                         QString::number(std::clamp(minutes, 0, SyncMinutesMax)));
}

void CMain::SetRegistryKey(RegistryRoot root, const QString &keyPath)
{
    registryLocation() = {root, keyPath};
}

int CMain::WriteRegistryString(const QString &name, const QString &data)
{
    const RegistryLocation &loc = registryLocation();
    QString error;
    if (Registry::WriteString(loc.root, loc.path, name, data, &error) == Registry::WriteOutcome::Failed)
        throw FileWriteError(error);
    return 0;
}

bool CMain::DeleteRegistryValue(const QString &name)
{
    const RegistryLocation &loc = registryLocation();
    return Registry::DeleteValue(loc.root, loc.path, name);
}
