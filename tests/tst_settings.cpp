// The settings file Scrivel.ini: reading rules, rewriting of its three keys
// and failed writes.
#include "settings/Cmain.h"
#include "settings/G.h"
#include "settings/IniFile.h"
#include "TestSupport.h"
#include "FileSizeLimit.h"

#include <QProcess>
#include <QtTest>

namespace {

QString iniPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("Scrivel.ini"));
}

// The lines of a file without their terminators.
QList<QByteArray> lines(const QByteArray &content)
{
    // Splitting on '\n' leaves an empty last element when the content ends with a line break, so
    // "a\nb\n" gives "a", "b", "" and the empty one is dropped. An empty file therefore gives no
    // lines.
    QList<QByteArray> l = content.split('\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    // A trailing '\r' is cut so that CR LF and LF files give equal lines and can be compared with
    // each other.
    for (QByteArray &s : l) {
        if (s.endsWith('\r'))
            s.chop(1);
    }
    return l;
}

// The first line of before (outside section's key, both given in lower
// case) that after no longer holds; a null array when every line stayed.
QByteArray lostLine(const QByteArray &before, const QList<QByteArray> &after, const char *section, const char *key)
{
    // Holds the trimmed, lower-case header of the section being walked, such as "[control]". It is
    // empty before the first header.
    QByteArray current;
    for (const QByteArray &l : lines(before)) {
        const QByteArray t = l.trimmed().toLower();
        // A header changes the section and still falls through to the check below, so a header
        // that vanished is reported too.
        if (t.startsWith('['))
            current = t;
        else if (current == section && t.startsWith(key))
            continue;
        // The comparison uses the untrimmed line, so a kept line whose blanks or case changed also
        // counts as lost.
        if (!after.contains(l))
            return l.isEmpty() ? QByteArray("(an empty line)") : l;
    }
    return QByteArray();
}

// The lines that are not one of the three settings keys.
QList<QByteArray> otherLines(const QByteArray &content)
{
    QList<QByteArray> out;
    for (const QByteArray &l : lines(content)) {
        // The key is the trimmed, lower-cased text before the first '='. For example " iLang = 2 ;
        // note" gives "ilang" and is dropped. The section is not looked at, so a key under [Tail]
        // is dropped as well.
        const QByteArray k = l.left(l.indexOf('=')).trimmed().toLower();
        if (l.contains('=') && (k == "autostart" || k == "ilang" || k == "iplatform"))
            continue;
        out << l;
    }
    return out;
}

// Makes a file or folder refuse writes even to root, when the system can.
// Returns false when writes cannot be refused here.
bool makeUnwritable(const QString &path, bool isFolder)
{
    // A folder keeps read and execute so it can still be listed and entered. A file is left
    // read-only for everyone.
    QFile::setPermissions(path,
                          isFolder ? (QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther)
                                   : (QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    auto refused = [&] {
        if (isFolder) {
            // For a folder, write refusal is tested by creating a file in it. If that works, the
            // probe is removed so later listings of the folder are unchanged.
            QFile probe(path + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.close();
                probe.remove();
                return false;
            }
            return true;
        }
        QFile probe(path);
        // Opening in Append mode does not truncate, so the probe never alters the file's content.
        return !probe.open(QIODevice::Append);
    };
    if (refused())
        return true;
    // Permissions do not bind this user (root): try the immutable attribute.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0 && refused())
        return true;
    // Callers treat false as a reason to skip the case.
    return false;
}

// Sets an environment variable for one scope and restores it afterwards.
class EnvOverride {
public:
    // had_ records whether the variable existed at all, so a variable that was unset is unset
    // again rather than left as an empty value.
    EnvOverride(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name_, value);
    }
    ~EnvOverride()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // Copying is removed because two copies would each restore the old value in their destructors.
    EnvOverride(const EnvOverride &) = delete;
    EnvOverride &operator=(const EnvOverride &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object. Every use in this file passes
    // a string literal.
    const char *name_;
    bool had_;
    QByteArray old_;
};

// Undoes makeUnwritable. The chattr -i call runs even when +i was never set, and its result is
// ignored. Owner read, write and execute let the temporary folder's removal delete the path.
void makeWritable(const QString &path)
{
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Each case runs in a fresh temporary program folder, with XDG_DATA_HOME pointing into a second
// temporary folder. Main_CMain then reads and writes only test files.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void load_data();
    void load();
    void saveKeepsOtherLines_data();
    void saveKeepsOtherLines();
    void quickKey_data();
    void quickKey();
    void quickEnter_data();
    void quickEnter();
    void syncMinutes_data();
    void syncMinutes();
    void firstSaveCreatesFile();
    void saveThroughSymlink();
    void saveFailure_data();
    void saveFailure();
    void unwritable_data();
    void unwritable();
    void dataFolder_data();
    void dataFolder();
    void nowText();

private:
    // Set as the program folder in init, so CMain::SettingsPath resolves to the Scrivel.ini inside
    // it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<EnvOverride> xdgData_;
    QString oldCwd_;
    // A path made unwritable by the running case. cleanup makes it writable again even when the
    // case failed or was skipped partway.
    QString unlock_;
};

void TestSettings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed check in init fails the current case before its test function runs.
    QVERIFY(dir_->isValid());
    // The user's data folder of every case is a fresh one of the test's own.
    home_ = std::make_unique<QTemporaryDir>();
    // The "share" folder is not created here, so cases decide whether the user's data folder
    // exists.
    xdgData_ = std::make_unique<EnvOverride>("XDG_DATA_HOME", home_->filePath(QStringLiteral("share")).toUtf8());
    CMain::SetProgramFolder(dir_->path());
    // load changes the current folder, so the old one is kept for cleanup.
    oldCwd_ = QDir::currentPath();
    // Clears the shared settings struct so no values leak from the previous case.
    G_STRUCT = {};
}

void TestSettings::cleanup()
{
    // This must come before dir_ is reset, or the temporary folder could not be deleted.
    if (!unlock_.isEmpty())
        makeWritable(unlock_);
    unlock_.clear();
    QDir::setCurrent(oldCwd_);
    CMain::SetProgramFolder(QString());
    dir_.reset();
    // XDG_DATA_HOME is restored before home_, the folder it points into, is removed.
    xdgData_.reset();
    home_.reset();
}

void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("content"); // a null array: no file at all
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("platform");

    // The rows expect a language from 1 to 8 and a platform from 1 to 10. Anything missing, out of
    // range or unreadable gives 1, and AutoStart is true for any nonzero integer.
    QTest::newRow("no file") << QByteArray() << false << 1 << 1;
    QTest::newRow("empty file") << QByteArray("") << false << 1 << 1;
    QTest::newRow("all set") << QByteArray("[Control]\nAutoStart=1\n[Data]\niLang=3\niPlatform=7\n") << true << 3 << 7;
    QTest::newRow("upper bounds") << QByteArray("[Data]\niLang=8\niPlatform=10\n") << false << 8 << 10;
    QTest::newRow("iLang 0") << QByteArray("[Data]\niLang=0\niPlatform=2\n") << false << 1 << 2;
    QTest::newRow("iLang 9") << QByteArray("[Data]\niLang=9\n") << false << 1 << 1;
    QTest::newRow("iLang abc") << QByteArray("[Data]\niLang=abc\n") << false << 1 << 1;
    QTest::newRow("iLang negative") << QByteArray("[Data]\niLang=-3\n") << false << 1 << 1;
    // Hex with a sign is read as a number, and the lowest int is out of range, so the default 1
    // stays.
    QTest::newRow("iPlatform lowest int in hex") << QByteArray("[Data]\niPlatform=-0x80000000\n") << false << 1 << 1;
    QTest::newRow("iLang empty") << QByteArray("[Data]\niLang=\n") << false << 1 << 1;
    QTest::newRow("iPlatform 11") << QByteArray("[Data]\niLang=4\niPlatform=11\n") << false << 4 << 1;
    QTest::newRow("iLang 0x3") << QByteArray("[Data]\niLang=0x3\n") << false << 3 << 1;
    QTest::newRow("iPlatform 0xA") << QByteArray("[Data]\niPlatform=0xA\n") << false << 1 << 10;
    // 2^64+3 is 18446744073709551619; the row expects only its low part, 3, to remain.
    QTest::newRow("iLang 2^64+3 wraps") << QByteArray("[Data]\niLang=18446744073709551619\n") << false << 3 << 1;
    QTest::newRow("AutoStart lowest int") << QByteArray("[Control]\nAutoStart=-2147483648\n") << true << 1 << 1;
    QTest::newRow("digits then letters") << QByteArray("[Data]\niLang=5abc\n") << false << 5 << 1;
    QTest::newRow("AutoStart 2") << QByteArray("[Control]\nAutoStart=2\n") << true << 1 << 1;
    QTest::newRow("AutoStart yes") << QByteArray("[Control]\nAutoStart=yes\n") << false << 1 << 1;
    QTest::newRow("AutoStart 0") << QByteArray("[Control]\nAutoStart=0\n") << false << 1 << 1;
    QTest::newRow("blanks around") << QByteArray("[Control]\n  AutoStart = 1  \n[Data]\n\tiLang =\t6 \n") << true << 6
                                   << 1;
    QTest::newRow("garbage lines")
        << QByteArray("garbage\n=\n==5\n[[\n]\n[Control]\nnonsense\n;AutoStart=0\nAutoStart=1\n\x01\xff\xfe\n"
                      "[Data]\niLang\niLang=2\n")
        << true << 2 << 1;
    // Keys count only inside their own section. The rows put AutoStart under [Control] and iLang
    // and iPlatform under [Data].
    QTest::newRow("key outside its section")
        << QByteArray("iLang=5\n[Control]\niLang=6\niPlatform=3\n") << false << 1 << 1;
    QTest::newRow("duplicate keys: first counts")
        << QByteArray("[Data]\niLang=4\niLang=5\niPlatform=6\niPlatform=2\n") << false << 4 << 6;
    QTest::newRow("no final line break") << QByteArray("[Control]\nAutoStart=1\n[Data]\niPlatform=9") << true << 1 << 9;
    QTest::newRow("CR LF") << QByteArray("[Control]\r\nAutoStart=1\r\n[Data]\r\niLang=2\r\niPlatform=9\r\n") << true
                           << 2 << 9;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Control]\r\nAutoStart=1\r\n[Data]\r\niLang=7\r\n")
                                     << true << 7 << 1;
    QTest::newRow("names in other case") << QByteArray("[control]\nautostart=1\n[DATA]\nILANG=5\nIPlatform=4\n") << true
                                         << 5 << 4;
}

void TestSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, autoStart);
    QFETCH(int, lang);
    QFETCH(int, platform);
    const QString path = iniPath(*dir_);
    // A null array writes nothing, while an empty array writes an empty file. The two rows differ
    // only in whether the file exists.
    if (!content.isNull())
        WriteAll(path, content);

    // The settings file is the one in the program's folder, wherever the
    // program was started from.
    QTemporaryDir elsewhere;
    // A differing Scrivel.ini in the current folder makes the case fail if the load ever read the
    // file by a relative path.
    WriteAll(elsewhere.filePath(QStringLiteral("Scrivel.ini")),
             "[Control]\nAutoStart=1\n[Data]\niLang=8\niPlatform=8\n");
    QVERIFY(QDir::setCurrent(elsewhere.path()));

    // Prefills each field with a value other than the expected one, so a field the load left
    // untouched fails the comparison. bExit must come through unchanged as true.
    G_STRUCT = {true, !autoStart, 99, 99};
    QVERIFY(Main_CMain.LoadSettings());
    QCOMPARE(G_STRUCT.AutoStart, autoStart);
    QCOMPARE(G_STRUCT.iLang, lang);
    QCOMPARE(G_STRUCT.iPlatform, platform);
    QCOMPARE(G_STRUCT.bExit, true);
    // Loading must neither create the file when missing nor rewrite it when present.
    QCOMPARE(QFileInfo::exists(path), !content.isNull());
    if (!content.isNull())
        QCOMPARE(ReadAll(path), content);
}

void TestSettings::saveKeepsOtherLines_data()
{
    QTest::addColumn<QByteArray>("content");
    // Each row mixes the three keys with lines that a save must leave alone: comments, blank
    // lines, other keys and other sections.
    QTest::newRow("keys present") << QByteArray(
        "; my settings\n[Control]\nAutoStart=0\nOther=x\n\n[Data]\niLang=2\niPlatform=3\n[Else]\nk=v\n");
    QTest::newRow("keys missing, sections present")
        << QByteArray("[Data]\nExtra = keep me \n\n[Control]\nWindow=1\n\n[Tail]\niLang=9\n");
    QTest::newRow("sections missing") << QByteArray("[Window]\nLeft=10\nTop=20\n");
    QTest::newRow("no final line break") << QByteArray("[Window]\nLeft=10\n[Data]\niLang=4");
    QTest::newRow("header last without break") << QByteArray("[Window]\nLeft=10\n[Data]");
    QTest::newRow("CR LF") << QByteArray("[Control]\r\nAutoStart=1\r\nOther=x\r\n[Window]\r\nLeft=10\r\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Data]\r\niLang=3\r\n[Window]\r\nLeft=1\r\n");
    QTest::newRow("names in other case") << QByteArray("[control]\nautostart=0\n[data]\nILANG=2\nIPLATFORM=2\n");
    QTest::newRow("duplicate keys") << QByteArray("[Data]\niLang=2\niLang=3\n");
    QTest::newRow("garbage and korean") << QByteArray(
        "garbage\n[Control]\n설명=자동 시작\n\x01\xff junk\n[Data]\niLang = 2 ; note\n");
}

void TestSettings::saveKeepsOtherLines()
{
    QFETCH(QByteArray, content);
    const QString path = iniPath(*dir_);
    WriteAll(path, content);
    // Group read without other read is an unusual mode. The check further down shows whether the
    // save keeps the file's own permissions.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    G_STRUCT = {false, true, 5, 7};
    QVERIFY(Main_CMain.SaveSettings());
    const QByteArray saved = ReadAll(path);

    // Every other line is still there, in its order; new lines are only the
    // headers of the two sections.
    const QList<QByteArray> before = otherLines(content);
    // Walks the old lines in order. Each saved line is either the next expected old line or a new
    // section header. In "sections missing", [Window], Left=10 and Top=20 match in turn, then
    // [Control] and [Data] are accepted as headers.
    qsizetype next = 0;
    for (const QByteArray &l : otherLines(saved)) {
        if (next < before.size() && l == before.at(next)) {
            ++next;
            continue;
        }
        const QByteArray h = l.trimmed().toLower();
        QVERIFY2(h == "[control]" || h == "[data]", l.constData());
    }
    // Every old line was found, in the same order.
    QCOMPARE(next, before.size());
    // Equal counts mean each '\n' in the saved file is preceded by '\r'.
    if (content.contains("\r\n")) // the file's own line ends are kept
        QCOMPARE(saved.count('\n'), saved.count("\r\n"));
    // A byte-order mark is kept when present and never added when absent.
    QCOMPARE(saved.startsWith("\xEF\xBB\xBF"), content.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteGroup | QFile::ReadGroup),
             QFile::Permissions(QFile::ReadGroup));

    // The keys read back as written.
    QCOMPARE(IniFile::ReadString(path, QStringLiteral("Control"), QStringLiteral("AutoStart"), QString()),
             QStringLiteral("1"));
    QCOMPARE(IniFile::ReadString(path, QStringLiteral("Data"), QStringLiteral("iLang"), QString()),
             QStringLiteral("5"));
    QCOMPARE(IniFile::ReadString(path, QStringLiteral("Data"), QStringLiteral("iPlatform"), QString()),
             QStringLiteral("7"));
    // A cleared struct read back from the saved file must give the saved values, proving the load
    // and save agree.
    G_STRUCT = {};
    QVERIFY(Main_CMain.LoadSettings());
    QCOMPARE(G_STRUCT.AutoStart, true);
    QCOMPARE(G_STRUCT.iLang, 5);
    QCOMPARE(G_STRUCT.iPlatform, 7);

    // Saving the same values again changes nothing.
    QVERIFY(Main_CMain.SaveSettings());
    QCOMPARE(ReadAll(path), saved);

    // The quick-search key joins the Control section the same way, and an
    // empty value clears it without touching another line.
    Main_CMain.SaveQuickKey(QStringLiteral("Ctrl+Alt+K"));
    const QByteArray withKey = ReadAll(path);
    QCOMPARE(Main_CMain.LoadQuickKey(), QStringLiteral("Ctrl+Alt+K"));
    QVERIFY(withKey.contains("QuickKey=Ctrl+Alt+K"));
    // Removing the single QuickKey line must leave exactly the lines of the earlier save.
    QList<QByteArray> expected = otherLines(saved), got = otherLines(withKey);
    QVERIFY(got.removeOne(QByteArray("QuickKey=Ctrl+Alt+K")));
    QCOMPARE(got, expected);
    Main_CMain.SaveQuickKey(QString());
    QCOMPARE(Main_CMain.LoadQuickKey(), QString());
    // Writing the quick key leaves the values already loaded into G_STRUCT alone.
    QCOMPARE(G_STRUCT.iLang, 5);
}

void TestSettings::quickKey_data()
{
    QTest::addColumn<QByteArray>("content"); // a null array: no file at all
    QTest::addColumn<QString>("key");
    QTest::newRow("no file") << QByteArray() << QString();
    QTest::newRow("not set") << QByteArray("[Control]\nAutoStart=1\n") << QString();
    QTest::newRow("set") << QByteArray("[Control]\nAutoStart=1\nQuickKey=Ctrl+Alt+K\n") << QStringLiteral("Ctrl+Alt+K");
    QTest::newRow("empty means none") << QByteArray("[Control]\nQuickKey=\n") << QString();
    QTest::newRow("names in other case, blanks")
        << QByteArray("[control]\r\n quickkey = Meta+Shift+F5 \r\n") << QStringLiteral("Meta+Shift+F5");
    QTest::newRow("in another section") << QByteArray("[Data]\nQuickKey=Ctrl+K\n") << QString();
}

void TestSettings::quickKey()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    const QString path = iniPath(*dir_);
    if (!content.isNull())
        WriteAll(path, content);
    QCOMPARE(Main_CMain.LoadQuickKey(), key);
    // Reading the quick key never creates the settings file.
    QCOMPARE(QFileInfo::exists(path), !content.isNull());
}

// What Enter does in the quick search: paste unless QuickEnter says copy;
// writing it keeps every other line.
void TestSettings::quickEnter_data()
{
    QTest::addColumn<QByteArray>("content"); // a null array: no file at all
    QTest::addColumn<bool>("pastes");
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("not set") << QByteArray("[Control]\nAutoStart=1\n") << true;
    QTest::newRow("copy") << QByteArray("[Control]\nQuickEnter=copy\n") << false;
    QTest::newRow("other case, blanks") << QByteArray("[control]\r\n quickenter = Copy \r\n") << false;
    QTest::newRow("paste") << QByteArray("[Control]\nQuickEnter=paste\n") << true;
    QTest::newRow("unknown value pastes") << QByteArray("[Control]\nQuickEnter=type\n") << true;
    QTest::newRow("in another section") << QByteArray("[Data]\nQuickEnter=copy\n") << true;
}

void TestSettings::quickEnter()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, pastes);
    const QString path = iniPath(*dir_);
    if (!content.isNull())
        WriteAll(path, content);
    QCOMPARE(Main_CMain.LoadQuickEnterPastes(), pastes);
    QCOMPARE(QFileInfo::exists(path), !content.isNull());

    // Writing the opposite of what was read forces a real change in every row, including "no
    // file", where the write creates the file.
    Main_CMain.SaveQuickEnterPastes(!pastes);
    QCOMPARE(Main_CMain.LoadQuickEnterPastes(), !pastes);
    // Every other line stays: all but the Control section's QuickEnter.
    const QList<QByteArray> now = lines(ReadAll(path));
    // For "no file" the old content is null, which gives no lines, so nothing can be lost.
    const QByteArray lost = lostLine(content, now, "[control]", "quickenter");
    QVERIFY2(lost.isNull(), lost.constData());
    // The value replaced in place, the key as written.
    const QByteArray value = pastes ? "=copy" : "=paste";
    QVERIFY(std::any_of(now.cbegin(), now.cend(), [&value](const QByteArray &l) {
        const QByteArray t = l.trimmed().toLower();
        // Key and value are compared in lower case, but the value must follow '=' directly. With
        // the row " quickenter = Copy ", the new line must end in "=paste".
        return t.startsWith("quickenter") && t.endsWith(value);
    }));
}

// The sync interval: 10 minutes unless [Sync] Minutes= says a whole
// number; 0 turns the timer off; writing it keeps every other line.
void TestSettings::syncMinutes_data()
{
    QTest::addColumn<QByteArray>("content"); // a null array: no file at all
    QTest::addColumn<int>("minutes");
    QTest::newRow("no file") << QByteArray() << 10;
    QTest::newRow("not set") << QByteArray("[Control]\nAutoStart=1\n") << 10;
    QTest::newRow("set") << QByteArray("[Sync]\nMinutes=3\n") << 3;
    QTest::newRow("off") << QByteArray("[Sync]\nMinutes=0\n") << 0;
    QTest::newRow("other case, blanks") << QByteArray("[sync]\r\n minutes = 25 \r\n") << 25;
    QTest::newRow("not a number") << QByteArray("[Sync]\nMinutes=often\n") << 10;
    QTest::newRow("empty") << QByteArray("[Sync]\nMinutes=\n") << 10;
    QTest::newRow("negative") << QByteArray("[Sync]\nMinutes=-5\n") << 10;
    // The rows cap the interval at a day, 24 × 60 = 1440 minutes.
    QTest::newRow("above a day") << QByteArray("[Sync]\nMinutes=100000\n") << 1440;
    QTest::newRow("in another section") << QByteArray("[Control]\nMinutes=3\n") << 10;
}

void TestSettings::syncMinutes()
{
    QFETCH(QByteArray, content);
    QFETCH(int, minutes);
    const QString path = iniPath(*dir_);
    if (!content.isNull())
        WriteAll(path, content);
    QCOMPARE(Main_CMain.LoadSyncMinutes(), minutes);

    // Saving 7 and then 0 checks that 0 is stored and read back as off, not replaced by the
    // default 10.
    Main_CMain.SaveSyncMinutes(7);
    QCOMPARE(Main_CMain.LoadSyncMinutes(), 7);
    Main_CMain.SaveSyncMinutes(0);
    QCOMPARE(Main_CMain.LoadSyncMinutes(), 0);
    // Every other line stays: all but the Sync section's Minutes.
    const QByteArray lost = lostLine(content, lines(ReadAll(path)), "[sync]", "minutes");
    QVERIFY2(lost.isNull(), lost.constData());
}

void TestSettings::firstSaveCreatesFile()
{
    const QString path = iniPath(*dir_);
    // The case starts with no settings file, so the save must create it.
    QVERIFY(!QFileInfo::exists(path));
    G_STRUCT = {false, false, 8, 10};
    QVERIFY(Main_CMain.SaveSettings());
    QVERIFY(QFileInfo::exists(path));
    const QList<QByteArray> l = lines(ReadAll(path));
    QVERIFY(l.contains("[Control]"));
    QVERIFY(l.contains("AutoStart=0"));
    QVERIFY(l.contains("[Data]"));
    QVERIFY(l.contains("iLang=8"));
    QVERIFY(l.contains("iPlatform=10"));
    // Each key must come after its section header.
    QVERIFY(l.indexOf("AutoStart=0") > l.indexOf("[Control]"));
    QVERIFY(l.indexOf("iLang=8") > l.indexOf("[Data]"));
    QVERIFY(l.indexOf("iPlatform=10") > l.indexOf("[Data]"));
    G_STRUCT = {false, true, 1, 1};
    QVERIFY(Main_CMain.LoadSettings());
    QCOMPARE(G_STRUCT.AutoStart, false);
    QCOMPARE(G_STRUCT.iLang, 8);
    QCOMPARE(G_STRUCT.iPlatform, 10);
    // The folder holds only Scrivel.ini afterwards, so the save leaves no temporary or backup
    // file.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Scrivel.ini")});
}

// A Scrivel.ini that is a symlink (settings kept elsewhere) stays one: the
// save replaces the file it points to.
void TestSettings::saveThroughSymlink()
{
    const QString real = home_->filePath(QStringLiteral("kept-elsewhere.ini"));
    WriteAll(real, "[Data]\r\niLang=2\r\n");
    const QString path = iniPath(*dir_);
    // QFile::link takes the target first and the link name second.
    QVERIFY(QFile::link(real, path));
    G_STRUCT = {false, false, 4, 6};
    QVERIFY(Main_CMain.SaveSettings());
    // The save must write through the link and not replace it with a regular file.
    QVERIFY(QFileInfo(path).isSymLink());
    // The linked file uses CR LF; lines() cuts the '\r' so the plain line matches.
    QVERIFY(lines(ReadAll(real)).contains("iLang=4"));
}

void TestSettings::saveFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder is a file") << QStringLiteral("file");
    QTest::newRow("folder missing") << QStringLiteral("missing");
    QTest::newRow("settings file is a folder") << QStringLiteral("dir");
    QTest::newRow("file-size limit (as a full disk)") << QStringLiteral("limit");
}

// Writes that fail for every user, root included. A program folder that
// cannot be written sends the file to the user's data folder, so here that
// one cannot be made either.
void TestSettings::saveFailure()
{
    QFETCH(QString, kind);
    // A regular file at the XDG_DATA_HOME path means no data folder can be made under it, so no
    // fallback location exists.
    const QString notAFolder = home_->filePath(QStringLiteral("data"));
    WriteAll(notAFolder, "a file where the data folder would be");
    // This override covers the one from init and is undone at the end of the case, before cleanup
    // undoes init's.
    const EnvOverride xdg("XDG_DATA_HOME", notAFolder.toUtf8());
    QString folder = dir_->path();
    const QByteArray old("; kept\r\n[Control]\r\nAutoStart=1\r\n[Data]\r\niLang=4\r\niPlatform=5\r\n");
    std::unique_ptr<FileSizeLimit> limit;
    // Only this row starts from an existing file, whose bytes must survive the failed write.
    if (kind == u"limit") {
        WriteAll(iniPath(*dir_), old);
        limit = std::make_unique<FileSizeLimit>();
    } else if (kind == u"file") {
        // The program folder path names a regular file.
        folder = dir_->filePath(QStringLiteral("program"));
        WriteAll(folder, "not a folder");
    } else if (kind == u"missing") {
        // Two missing levels; a later check proves the save does not create them.
        folder = dir_->filePath(QStringLiteral("gone/deeper"));
    } else {
        // A folder sits where the settings file should be.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Scrivel.ini")));
    }
    CMain::SetProgramFolder(folder);
    // The path is taken after the folder changes. The error message must contain it in native
    // separators.
    const QString path = CMain::SettingsPath();
    G_STRUCT = {false, true, 2, 3};
    try {
        Main_CMain.SaveSettings();
        // Reached only when SaveSettings returned without throwing SettingsWriteError.
        QFAIL("SaveSettings did not report the failed write");
    } catch (const SettingsWriteError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    }
    // The limit is dropped before the checks so that reading the file back is not affected by it.
    limit.reset();
    if (kind == u"limit") {
        // the old file stays byte for byte, and no temporary file is left
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Scrivel.ini")});
        return;
    }
    // No settings file appears. In the "dir" row the path stays a folder.
    QVERIFY(!QFileInfo(path).isFile());
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("gone"))));
    if (kind == u"file")
        QCOMPARE(ReadAll(folder), QByteArray("not a folder"));
}

void TestSettings::unwritable_data()
{
    QTest::addColumn<bool>("folder");
    // A read-only program folder sends the settings to the user's data
    // folder; here that cannot be made either, so the write stays with the
    // program's folder and fails there.
    QTest::newRow("read-only folder, no data folder") << true;
    QTest::newRow("read-only file") << false;
}

void TestSettings::unwritable()
{
    QFETCH(bool, folder);
    const QString path = iniPath(*dir_);
    const QByteArray old("[Control]\r\nAutoStart=0\r\n[Data]\r\niLang=2\r\niPlatform=3\r\n");
    WriteAll(path, old);
    const QString notAFolder = home_->filePath(QStringLiteral("data"));
    WriteAll(notAFolder, "a file where the data folder would be");
    const EnvOverride xdg("XDG_DATA_HOME", notAFolder.toUtf8());
    // The first row locks the whole program folder, and the second locks only the file.
    const QString target = folder ? dir_->path() : path;
    // Set before locking, so cleanup unlocks the path even when the case is skipped.
    unlock_ = target;
    if (!makeUnwritable(target, folder))
        QSKIP("this system lets the test user write to read-only files and folders, and has no immutable attribute");
    // With no data folder possible, the settings path stays in the program's folder.
    QCOMPARE(CMain::SettingsPath(), path);

    G_STRUCT = {false, true, 5, 6};
    try {
        Main_CMain.SaveSettings();
        QFAIL("SaveSettings did not report the failed write");
    } catch (const SettingsWriteError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    }
    // The failed save leaves the old bytes and no extra file beside them.
    QCOMPARE(ReadAll(path), old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Scrivel.ini")});
}

// Where the collection and its settings live: the program's folder while its
// user may write there; otherwise "Scrivel" in the user's data folder, made
// when missing, with the program's folder left as it was.
void TestSettings::dataFolder_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("dataFolderExists");
    QTest::newRow("writable program folder") << false << false;
    QTest::newRow("read-only program folder, new data folder") << true << false;
    QTest::newRow("read-only program folder, existing data folder") << true << true;
}

void TestSettings::dataFolder()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, dataFolderExists);
    const QString xdgData = home_->filePath(QStringLiteral("share"));
    // DataFolder is expected to end in a slash, so the file path is the folder plus "Scrivel.ini".
    const QString userFolder = xdgData + QStringLiteral("/Scrivel/");
    if (dataFolderExists) {
        // An existing data folder holds its own file with iLang=4, unlike the program folder's 7.
        QVERIFY(QDir().mkpath(userFolder));
        WriteAll(userFolder + QStringLiteral("Scrivel.ini"), "[Data]\niLang=4\n");
    }
    const EnvOverride xdg("XDG_DATA_HOME", xdgData.toUtf8());
    const QByteArray programIni("[Data]\niLang=7\n");
    WriteAll(iniPath(*dir_), programIni);
    if (readOnly) {
        unlock_ = dir_->path();
        if (!makeUnwritable(dir_->path(), true))
            QSKIP("this system lets the test user write to read-only folders, and has no immutable attribute");
    }
    const QString program = dir_->path() + u'/';
    const QString expected = readOnly ? userFolder : program;
    QCOMPARE(CMain::DataFolder(), expected);
    // The user's folder exists afterwards only when the program folder is read-only. In the
    // "existing" row it was there before.
    QCOMPARE(QFileInfo(userFolder).isDir(), readOnly);
    QCOMPARE(CMain::SettingsPath(), expected + QStringLiteral("Scrivel.ini"));

    Main_CMain.LoadSettings();
    // With a read-only folder and an existing data file the result is 4. With a read-only folder
    // and a new data folder nothing is read, so the default 1 applies. With a writable folder the
    // result is the program file's 7.
    QCOMPARE(G_STRUCT.iLang, readOnly ? (dataFolderExists ? 4 : 1) : 7);
    G_STRUCT.iLang = 3;
    Main_CMain.SaveSettings();
    QVERIFY(ReadAll(expected + QStringLiteral("Scrivel.ini")).contains("iLang=3"));
    if (readOnly)
        QCOMPARE(ReadAll(iniPath(*dir_)), programIni);
}

// The registration time: local time, 24-hour clock, zero-padded.
void TestSettings::nowText()
{
    // The text carries whole seconds only, so the window is widened by a second on each side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString now = Main_CMain.GetNowText();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // Fixed digit counts prove zero-padding, and HH in the parse below requires a 24-hour hour.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(now).hasMatch(),
             qPrintable(now));
    const QDateTime parsed = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(parsed.isValid());
    QVERIFY(parsed >= before && parsed <= after);
}

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
