#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class RecordingSettingsState;
class SmallSpinner;
class WrapComboBox;

// The settings screen's recording block: the devices of the common and the answer track, and the
// microphone check.
class RecordingSettings : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSettings(QWidget *parent = nullptr);

    RecordingSettingsState &state() const { return *_state; }

private:
    WrapComboBox *_picker(const QString &label, bool answer);
    void _refresh();
    void _fill(WrapComboBox *picker, const QString &shown);

    RecordingSettingsState *_state;
    WrapComboBox *_main;
    WrapComboBox *_answer;
    SmallSpinner *_listening;
    QPushButton *_check;
    QPushButton *_openSettings;
    QLabel *_verdict;
};
