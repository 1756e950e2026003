#pragma once

#include <QString>
#include <QWidget>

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
    static constexpr int noticeMs = 4000;

    ZeroIdeaCard(QString projectId, QString initial, std::function<void()> onSaved, QWidget *parent = nullptr);

private:
    void save();

    QString _projectId;
    std::function<void()> _onSaved;
    QPlainTextEdit *_text;
    QPushButton *_save;
    QLabel *_status;
    bool _saving = false;
};
