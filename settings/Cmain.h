#pragma once
// The settings store: Scrivel.ini beside the collection, the registry
// operations for the auto-start entry, and the registration-time text.
// It keeps no state of its own: the values live in G_STRUCT.
//
// Errors, as everywhere in the settings layer: a failed write raises
// SettingsWriteError (a FileWriteError naming the file and why), and a
// return value carries no failure. That is the design's interface of this
// store and is kept: SaveSettings returns true and raises on failure, and
// WriteRegistryString returns 0 and raises on failure. Reads never fail:
// what cannot be read gives the defaults. The windows catch and show it.
#include "platform/Registry.h"
#include <QString>

class CMain {
public:
    // The current local time as "YYYY-MM-DD HH:NN:SS".
    QString GetNowText() const;

    // Fills AutoStart, iLang and iPlatform of G_STRUCT from the settings
    // file; missing or invalid values give the defaults.
    bool LoadSettings();

    // Writes the three keys, each straight to the file. Throws
    // SettingsWriteError (naming the file) when a write fails; keys written
    // before the failure stay written.
    bool SaveSettings();

    // The quick-search key, in Qt's portable text ("Ctrl+Alt+K"); empty
    // when none is set. Kept apart from the three settings above: it is read
    // and written only by the options row and the start-up binding.
    QString LoadQuickKey() const;
    // Writes QuickKey straight to the file; throws SettingsWriteError.
    void SaveQuickKey(const QString &portableText);
    // The capture key ("빠른 저장 단축키"), kept as the quick-search key is.
    QString LoadCaptureKey() const;
    void SaveCaptureKey(const QString &portableText);

    // What Enter does in the quick search: QuickEnter=paste (the default,
    // also for anything unknown) pastes into the window the user came
    // from, QuickEnter=copy only copies.
    bool LoadQuickEnterPastes() const;
    // Writes QuickEnter straight to the file; throws SettingsWriteError.
    void SaveQuickEnterPastes(bool paste);

    // The sync timer's interval in minutes (Minutes= in [Sync]): 10 when
    // the key is missing or not a whole number of minutes, 0 when the timer
    // is off, at most SyncMinutesMax (a larger value counts as that).
    int LoadSyncMinutes() const;
    // Writes Minutes straight to the file; throws SettingsWriteError.
    void SaveSyncMinutes(int minutes);

    void SetRegistryKey(RegistryRoot root, const QString &keyPath);
    // Writes the auto-start entry: 0, also when the key set by
    // SetRegistryKey names no key (nothing is written). Throws
    // FileWriteError (naming the entry) when the entry or the folder that
    // holds it cannot be written.
    int WriteRegistryString(const QString &name, const QString &data);
    bool DeleteRegistryValue(const QString &name);

    // The full path of Scrivel.ini: in the folder that holds the collection
    // (DataFolder), which is the executable's folder unless that is read-only.
    static QString SettingsPath();
    // The executable's folder, with a trailing separator. Tests may point
    // it elsewhere; an empty text restores the real one.
    static QString ProgramFolder();
    static void SetProgramFolder(const QString &folder);
    // The folder that holds the collection: the program's folder when its
    // user may write there (the portable rule), otherwise the user's data
    // folder "$XDG_DATA_HOME/Scrivel", created when missing. With a
    // trailing separator; empty when neither can be used.
    static QString DataFolder();
};

extern CMain Main_CMain;

namespace SettingsKeys {
inline constexpr const char *FileName = "Scrivel.ini";
inline constexpr const char *Control = "Control";
inline constexpr const char *AutoStart = "AutoStart";
inline constexpr const char *QuickKey = "QuickKey";
inline constexpr const char *CaptureKey = "CaptureKey";
inline constexpr const char *QuickEnter = "QuickEnter";
inline constexpr const char *QuickEnterPaste = "paste";
inline constexpr const char *QuickEnterCopy = "copy";
inline constexpr const char *Data = "Data";
inline constexpr const char *Lang = "iLang";
inline constexpr const char *Platform = "iPlatform";
inline constexpr const char *Sync = "Sync";
inline constexpr const char *SyncMinutes = "Minutes";
inline constexpr int SyncMinutesDefault = 10;
inline constexpr int SyncMinutesMax = 24 * 60;
} // namespace SettingsKeys
