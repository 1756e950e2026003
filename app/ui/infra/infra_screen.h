#pragma once

#include "ui/infra/infra_screen_state.h"
#include "core/json.h"
#include "models.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class ErrorNotice;
class LocalEnvPanel;
class Navigator;
class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The project's "Инфраструктура" tab: the environment switch, the strips, and the local panel or the
// cluster environment's cards, repainted from the state in place of the cards the last paint made.
class InfraScreen : public QWidget {
    Q_OBJECT
public:
    InfraScreen(Project project, Json membership, Navigator *navigator = nullptr, QWidget *parent = nullptr);
    ~InfraScreen() override;

    InfraScreenState *state() const { return _state; }
    QScrollArea *scrollArea() const { return _scroll; }

    // The dialogs as the program shows them; tests open them through these too.
    static QCoro::Task<bool> confirm(QPointer<Navigator> navigator, QString title, QString text);
    static QCoro::Task<std::optional<QString>> editManifest(QPointer<Navigator> navigator, QString manifest);
    static QCoro::Task<std::optional<InfraComponents::ComponentDraft>> editComponent(QPointer<Navigator> navigator,
                                                                                     InfraComponents::ComponentDraft draft, bool isNew);
    static QCoro::Task<std::optional<InfraDomains::DomainDraft>> addDomain(QPointer<Navigator> navigator, InfraDomains::DomainDraft draft);
    static QCoro::Task<std::optional<InfraJobs::JobDraft>> editJob(QPointer<Navigator> navigator, InfraJobs::JobDraft draft, bool isNew);
    static QCoro::Task<void> showJobConsole(QPointer<Navigator> navigator, QString projectId, Json run);
    static QCoro::Task<void> gitAccess(QPointer<Navigator> navigator, QString url);
    static QCoro::Task<void> showGitToken(QPointer<Navigator> navigator, QString token, QString command, QString problem);

protected:
    void changeEvent(QEvent *event) override;

private:
    void _repaint();
    void _paintHeader();
    void _rebuildCards();

    QPointer<Navigator> _navigator;
    InfraScreenState *_state;
    QStackedWidget *_pages;
    QWidget *_content;
    QButtonGroup *_envs;
    QList<QPushButton *> _envButtons;
    QPushButton *_refresh;
    ErrorNotice *_errorNotice;
    QLabel *_noteStrip;
    QLabel *_warningStrip;
    QStackedWidget *_body;
    LocalEnvPanel *_localPanel = nullptr;
    QScrollArea *_scroll;
    QWidget *_cards;
    QVBoxLayout *_cardsLayout;
    QList<QLabel *> _envBadges;
    QString _shownEnv;
    bool _repaintPending = false;
    // The cards on screen with what each was built from: a card whose inputs did not change stays as it
    // is, so a field the user types in is never rebuilt under them.
    struct ShownCard {
        QString key;
        QPointer<QWidget> widget;
    };
    QHash<QString, ShownCard> _shownCards;
};
