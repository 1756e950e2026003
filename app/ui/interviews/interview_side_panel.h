#pragma once

#include <QHash>
#include <QScrollArea>
#include <QString>

class InterviewCard;
class InterviewRecorderCard;
class InterviewScreenState;
class Navigator;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class WrapComboBox;
class FlowLayout;

// The side column: the scenario with the topics' coverage, the digest of the materials, the recorder
// card, the platform's recordings and this project's queue. Each card is made again only when what it
// shows changed; times and progress follow in place.
class InterviewSidePanel : public QScrollArea {
    Q_OBJECT
public:
    InterviewSidePanel(InterviewScreenState *state, Navigator *navigator, std::function<void()> onDocuments, bool express,
                       QWidget *parent = nullptr);

    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    void _coverage();
    void _digest();
    void _recordingsCard();
    void _queueCard();

    InterviewScreenState *_state;
    Navigator *_navigator;
    std::function<void()> _onDocuments;
    bool _express;

    InterviewCard *_coverageCard;
    WrapComboBox *_scenario;
    QLabel *_scenarioNote;
    QLabel *_scenarioTitle;
    QProgressBar *_coverageBar;
    QWidget *_chips;
    FlowLayout *_chipFlow;
    InterviewCard *_ready;
    QLabel *_readyText;
    QPushButton *_readyButton;
    QLabel *_noLlm;
    QString _scenariosShown;
    QString _topicsShown;

    InterviewCard *_digestCard;
    QLabel *_digestText;
    QWidget *_audit;
    QPushButton *_digestOpen;
    QPushButton *_digestRebuild;

    InterviewRecorderCard *_recorder;

    InterviewCard *_recordings;
    QString _recordingsShown;
    // Local copies found so far, by recording id: a remade card keeps its players.
    QHash<QString, QString> _paths;

    InterviewCard *_queue;
    QVBoxLayout *_queueRows;
    QString _queueShown;
};
