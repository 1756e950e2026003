#pragma once

#include "core/hook.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SettingsState;

// The content of the settings side panel: one scrolling column of sections over the local settings
// and the account's actions.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    SettingsState &state() const { return *_state; }

    // The speech subsystem's blocks, each under its own heading: the local recogniser, the recording devices.
    enum class MeetingsBlock { recogniser, recording };

    // Views and dialogs of later subsystems shown here: the AI settings summary, the developer skills
    // and the speech blocks (nullptr: the block is not there).
    struct Hooks {
        Hook<QWidget *()> aiSummary;
        Hook<void()> showDeveloperSkills;
        Hook<QWidget *(MeetingsBlock block, QWidget *parent)> meetingsBlock;
    };
    static Hooks &hooks();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshIcons();
    QWidget *section(QVBoxLayout *column, const QString &title);
    void buildPlatform(QVBoxLayout *column);
    void buildNotifications(QVBoxLayout *column);
    void buildProjectFolder(QVBoxLayout *column);
    void buildAi(QVBoxLayout *column);
    void buildUpdates(QVBoxLayout *column);
    void buildMeetings();
    void buildAccount(QVBoxLayout *column);
    void refresh();
    void refreshUpdates();
    void applyBenchUrl();

    SettingsState *_state;
    QLabel *_server = nullptr;
    QLabel *_account = nullptr;
    QWidget *_benchChoice = nullptr;
    QButtonGroup *_backends = nullptr;
    QLineEdit *_benchUrl = nullptr;
    QCheckBox *_notificationsOff = nullptr;
    QPushButton *_resetCounters = nullptr;
    QLabel *_unread = nullptr;
    QCheckBox *_autoSync = nullptr;
    QLabel *_version = nullptr;
    QPushButton *_check = nullptr;
    QLabel *_updateResult = nullptr;
    QPushButton *_restart = nullptr;
    QPushButton *_download = nullptr;
    QLabel *_manualDownload = nullptr;
    QLabel *_progressText = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_updateError = nullptr;
    QPushButton *_logout = nullptr;
    QVBoxLayout *_meetings = nullptr;
    bool _meetingsBuilt = false;
};
