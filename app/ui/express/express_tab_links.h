#pragma once

#include "services/agents/agent_tune.h"
#include "services/local_run/local_run.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Navigator;

// What the start dialog offers and what the user chose there.
struct ExpressStartOffer {
    int version = 0;
    QString folder;
    QString branch;
    int agents = 1;
    bool granted = false;
    QStringList engines;
    AgentTune tune;
};
struct ExpressStartChoice {
    AgentTune tune;
    bool allow = false;
};

// What the confirmation of a final test shows; the user may turn `isolated` over there.
struct ExpressFixOffer {
    int version = 0;
    QString recorded;  // the commit the build reported
    QString confirmed; // the commit that is tested, tagged and fixed
    QString workspace; // the project folder's HEAD
    QString scenario;
    QString commands; // one command per line
    bool isolated = false;
};

// What the screen installs into the express tab's state: the questions its operations ask, the
// project screen's navigation and the navigator the dialogs open over.
class ExpressTabLinks {
public:
    // The build step's, the versions' and the critic's questions: a yes/no question (dialog name,
    // title, text, yes button), the move to the main process (none: cancelled, else whether the audit
    // is wanted), the change list for a version (none: cancelled) and the critic's full review.
    struct StepDialogs {
        std::function<QCoro::Task<bool>(QString name, QString title, QString text, QString yes)> confirm;
        std::function<QCoro::Task<std::optional<bool>>()> toClassic;
        std::function<QCoro::Task<std::optional<QString>>(int number, bool required)> changes;
        std::function<QCoro::Task<bool>(QString name)> criticFullReview;
    };

    // The questions the operations ask; the screen installs the real dialogs, tests their doubles.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<ExpressStartChoice>>(ExpressStartOffer offer)> startBuild;
        std::function<QCoro::Task<std::optional<QString>>(QString content)> editBrief;
        // Waits until the agent setup wizard closes.
        std::function<QCoro::Task<void>(QString agent)> agentSetup;
        std::function<QCoro::Task<void>(int version)> journal;
        // The final test's confirmation (the isolated choice, nothing when declined) and its device choice.
        std::function<QCoro::Task<std::optional<bool>>(ExpressFixOffer offer)> confirmFix;
        std::function<QCoro::Task<std::optional<QString>>(QString component, QList<RunDevice> devices)> chooseDevice;
    };
    // The project screen's navigation.
    struct Navigation {
        std::function<void()> openInterview;
        std::function<void(QString componentId)> openMockup;
        std::function<void()> openDesigns;
        std::function<void(QString componentId)> openDesign;
        std::function<void()> openFiles;
        std::function<void(bool start)> openCoding;
        std::function<void(QString flow)> setFlow;
    };

    void setDialogs(Dialogs dialogs) { _dialogs = std::move(dialogs); }
    void setStepDialogs(StepDialogs dialogs) { _stepDialogs = std::move(dialogs); }
    void setNavigation(Navigation navigation) { _navigation = std::move(navigation); }
    void setNavigator(Navigator *navigator);
    const Dialogs &dialogs() const { return _dialogs; }
    const StepDialogs &stepDialogs() const { return _stepDialogs; }
    const Navigation &navigation() const { return _navigation; }
    Navigator *navigator() const;

private:
    Dialogs _dialogs;
    StepDialogs _stepDialogs;
    Navigation _navigation;
    QPointer<Navigator> _navigator;
};
