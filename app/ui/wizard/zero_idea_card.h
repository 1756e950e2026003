#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// Asks for the project's idea when it has none: the text goes to the project's zero document; a
// notice shows for 4 s and then `onSaved` runs. A failure shows in the card.
class ZeroIdeaCard : public QWidget {
    Q_OBJECT
public:
    // How long the notice shows before `onSaved`; tests shorten it and put it back with `limits() = {}`.
    struct Limits {
        std::chrono::milliseconds noticeTime{4000};
    };
    static Limits &limits();

    ZeroIdeaCard(QString projectId, QString initial, std::function<void()> onSaved, QWidget *parent = nullptr);

Q_SIGNALS:
    // The text as the user types it (a rebuilt card starts from it).
    void edited(const QString &text);

private:
    void save();

    QString _projectId;
    std::function<void()> _onSaved;
    QPlainTextEdit *_text;
    QPushButton *_save;
    QLabel *_status;
    bool _saving = false;
};
