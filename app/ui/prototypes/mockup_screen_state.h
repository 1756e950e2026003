#pragma once

#include "services/prototypes/mockup_server.h"
#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "ui/prototypes/mockup_screen_state_build.h"
#include "ui/prototypes/mockup_screen_state_components.h"
#include "ui/prototypes/mockup_screen_state_export.h"
#include "ui/prototypes/mockup_screen_state_pane.h"
#include "ui/prototypes/mockup_screen_state_pins.h"
#include "ui/prototypes/mockup_screen_state_review.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class MockupService;
class UiCatalog;
struct MockupDoc;

// The prototypes tab of one project, a façade over parts that each own their state: the right column's
// pane (`pane()`), the components and hand-made versions (`components()`), the notes on elements
// (`pins()`), the builds (`builds()`), the review steps (`review()`) and the export (`exports()`). It
// keeps the selected version and its record, the viewer and the one routine every platform action of
// the tab runs through.
class MockupScreenState : public Notifier {
    Q_OBJECT
public:
    // A confirmation: reported as "dialog/<name>", its yes button as "<name>.confirm".
    struct Confirm {
        QString name;
        QString title;
        QString text;
        QString yes;
        int width = 0; // 0: the dialog's own
    };
    // The dialogs the state asks the view for; each gives nothing when dismissed.
    struct Ui {
        std::function<QCoro::Task<std::optional<QString>>(MockupScreenPins::NoteAsk ask)> note;
        // The start of a hand-made prototype: -1 the blank screen, else the template's index.
        std::function<QCoro::Task<std::optional<int>>()> chooseStart;
        std::function<QCoro::Task<std::optional<MockupScreenComponents::RefDraft>>(QString path)> reference;
        // Shows the links dialog of a version; ends when it closes.
        std::function<QCoro::Task<void>(Project project, Mockup mockup)> links;
        // A yes/no confirmation; true only for its yes button.
        std::function<QCoro::Task<bool>(Confirm ask)> confirm;
        // The rebuild question: "accepted", "all" or nothing.
        std::function<QCoro::Task<std::optional<QString>>(int openPins)> rebuildChoice;
        std::function<QCoro::Task<void>(Project project, Mockup mockup)> history;
        // The PNG of the view's part named by the key, once the pane just set is painted; none without one.
        std::function<QCoro::Task<std::optional<QByteArray>>(QString key)> snap;
    };
    // What the state uses besides the platform; the view passes `global()`.
    struct Services {
        std::function<MockupService &(const QString &projectId)> mockups;
        UiCatalog *catalog = nullptr;
        std::function<QCoro::Task<QString>(MockupSession session)> openViewer;
        std::function<bool()> viewerOpen;
        std::function<QCoro::Task<void>()> reloadViewer;
        std::function<void(const Json &event)> pushToViewer;
        std::function<void(const QUrl &url)> openUrl;
        // A picture of the primary screen saved in the folder, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString folder)> capture;
        std::function<MockupScreenBuilds::EngineProbe()> probe;
        std::function<QCoro::Task<void>()> recheck;
        // The design stage of a component whose designs are being built, else none.
        std::function<std::optional<QString>(QString projectId, QString componentId)> designStage;
        static Services global();
    };

    MockupScreenState(Project project, QString userId, Ui ui, Services services, QObject *parent = nullptr);
    ~MockupScreenState() override;

    // Listens to the services; the first load, which the view starts detached. `dispose` ends both.
    QCoro::Task<void> start();
    void dispose();
    // Another project for the same tab: what was read goes and the new one loads.
    void setProject(Project project);

    // The project screen's entry points.
    QCoro::Task<void> showMockup(QString id);
    QCoro::Task<void> onProjectEvent(QString type, Json payload);

    QCoro::Task<void> _load();
    // The editor of a version saved `document` (or closes with it unsent): the record shows it from now on.
    void editorSaved(const QString &mockupId, const Json &document);
    QCoro::Task<void> _select(QString id);
    QCoro::Task<void> _open(Mockup mockup);
    // Every platform action of the tab: under the busy flag, or with `approval` under that component's
    // one approval at a time; true once it ran, the tab reloaded and `message` was shown.
    QCoro::Task<bool> _action(std::function<QCoro::Task<void>()> action, QString message, std::optional<Mockup> approval = {});
    QPair<QString, QString> _approvalGroup(const Mockup &mockup) const;
    bool _prototypeBusy(const Mockup &mockup) const;
    // Whether this very version is being approved: the view shows a spinner in place of its mark.
    bool _approvalIcon(const Mockup &mockup) const;

    MockupService &_service() const;
    bool _isClient() const { return _project.isClient(); }
    // The selected record's "blocks" document, read once per record received; none for another format.
    std::shared_ptr<const MockupDoc> _document() const;
    // Counts the records received (and edits written into one): what was drawn from an equal count is current.
    int received() const { return _received; }
    QList<Mockup> _visibleVersions() const;
    std::optional<Mockup> selectedMockup() const;

    const Project &project() const { return _project; }
    const QString &userId() const { return _userId; }
    const std::optional<Json> &detail() const { return _detail; }
    const QString &selectedId() const { return _selectedId; }
    const QString &viewerId() const { return _viewerId; }
    bool busy() const { return _busy; }
    const QString &pendingId() const { return _pendingId; }

    MockupScreenPane &pane() { return _pane; }
    MockupScreenComponents &components() { return _components; }
    const MockupScreenComponents &components() const { return _components; }
    MockupScreenPins &pins() { return _pins; }
    MockupScreenBuilds &builds() { return _builds; }
    MockupScreenReview &review() { return _review; }
    MockupScreenExport &exports() { return _exports; }

Q_SIGNALS:
    void snackShown(const QString &text);

private:
    friend class MockupScreenPane;
    friend class MockupScreenComponents;
    friend class MockupScreenPins;
    friend class MockupScreenBuilds;
    friend class MockupScreenReview;
    friend class MockupScreenExport;

    bool _mounted() const { return _started && !_disposed; }
    void _snack(const QString &text) { Q_EMIT snackShown(text); }
    void _listen();
    void _unlisten();
    // No version selected, nor one asked for.
    void _forgetSelection();

    Project _project;
    QString _userId;
    Ui _ui;
    Services _services;
    // Every change of `_detail` goes through here, so the parsed document follows it.
    void _setDetail(std::optional<Json> detail);

    std::optional<Json> _detail;
    int _received = 0;
    mutable std::shared_ptr<const MockupDoc> _parsed;
    mutable int _parsedFrom = -1;
    QString _selectedId;
    QString _viewerId;
    bool _busy = false;
    QMap<QPair<QString, QString>, QString> _approving;
    QString _pendingId;
    bool _started = false;
    bool _disposed = false;
    // The last `_select` asked: an older reply that lands after it is dropped.
    QString _selecting;
    // Each `_load` counts; a reply is dropped only when a newer load's is already shown.
    int _loads = 0;
    int _loadShown = 0;
    MockupScreenPane _pane{*this};
    MockupScreenComponents _components{*this};
    MockupScreenPins _pins{*this};
    MockupScreenBuilds _builds{*this};
    MockupScreenReview _review{*this};
    MockupScreenExport _exports{*this};
};
