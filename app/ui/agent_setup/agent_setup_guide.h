#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AgentSetup;
class AgentSetupCheckStep;
class AgentSetupGitCard;
class AgentSetupInstallStep;
class AgentSetupReadyStep;
class AgentSetupSignInStep;
class QLabel;
class QVBoxLayout;
enum class SetupStep;

// The step list of one agent's setup: check, install, sign-in and ready, drawn from the state of the
// agent's setup service on every change; its buttons call the service. A frame over widgets of their
// own: the Git card and one body per step, each keeping its widgets and refreshing them. Of its own
// the guide keeps the step rows, the intro and the note line the steps write to.
class AgentSetupGuide : public QWidget {
    Q_OBJECT
public:
    explicit AgentSetupGuide(AgentSetup &setup, QWidget *parent = nullptr);
    ~AgentSetupGuide() override;

    AgentSetup &setup() const;
    QString note() const { return _noteText; }
    void setNote(const QString &text);
    // Puts `text` on the clipboard and says so in the note.
    void copy(const QString &text, const QString &note);
    // Draws every step again from the setup's state.
    void refresh();

    AgentSetupGitCard &gitCard() { return *_git; }
    AgentSetupCheckStep &checkStep() { return *_check; }
    AgentSetupInstallStep &installStep() { return *_install; }
    AgentSetupSignInStep &signInStep() { return *_signIn; }
    AgentSetupReadyStep &readyStep() { return *_ready; }

protected:
    void changeEvent(QEvent *event) override;

private:
    struct StepRow {
        SetupStep step;
        QLabel *icon;
        QLabel *title;
        QWidget *body;
    };

    StepRow addStep(int number, const QString &title, SetupStep step, QWidget *body);
    void paintIcons();

    QPointer<AgentSetup> _setup;
    QString _noteText;
    QVBoxLayout *_column;
    QLabel *_intro;
    QList<StepRow> _steps;
    QLabel *_note;
    AgentSetupGitCard *_git;
    AgentSetupCheckStep *_check;
    AgentSetupInstallStep *_install;
    AgentSetupSignInStep *_signIn;
    AgentSetupReadyStep *_ready;
};
