#pragma once

#include "core/json.h"
#include "core/notifier.h"
#include "models.h"
#include "services/prototypes/mockup_server.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class MockupService;
struct MockupBuild;
class UiCatalog;
struct MockupDoc;

// The prototypes tab of one project: the components and their prototype state, the versions of the
// chosen one, the selected version's record, the pane of the right column, the notes on elements and
// the one routine every platform action of the tab runs through.
class MockupScreenState : public Notifier {
    Q_OBJECT
public:
    // The note dialog as the state asks for it.
    struct NoteAsk {
        QString title;
        QString line;       // the element, the screen, the author
        QString text;       // what the field starts with
        bool writable = false;
        bool existing = false;
    };
    // The answer that deletes a note: no typed text can equal it.
    static const QString deleteAnswer;
    // A reference picture's two fields as typed.
    struct RefDraft {
        QString title;
        QString note;
    };
    // A confirmation: reported as "dialog/<name>", its yes button as "<name>.confirm".
    struct Confirm {
        QString name;
        QString title;
        QString text;
        QString yes;
        int width = 0; // 0: the dialog's own
    };
    // What the build card reads of the shared agent runner.
    struct EngineProbe {
        bool searched = false;  // the executable search finished once
        bool searching = false; // the coding engine's program is still being looked for
        bool available = false;
        QString codexPath;
        QString kimiPath;
    };
    // The dialogs the state asks the view for; each gives nothing when dismissed.
    struct Ui {
        std::function<QCoro::Task<std::optional<QString>>(NoteAsk ask)> note;
        // The start of a hand-made prototype: -1 the blank screen, else the template's index.
        std::function<QCoro::Task<std::optional<int>>()> chooseStart;
        std::function<QCoro::Task<std::optional<RefDraft>>(QString path)> reference;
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
        std::function<EngineProbe()> probe;
        std::function<QCoro::Task<void>()> recheck;
        // The design stage of a component whose designs are being built, else none.
        std::function<std::optional<QString>(QString projectId, QString componentId)> designStage;
        static Services global();
    };
    // A component chip: the mark, the label, the tooltip, selected, building.
    struct Chip {
        QString componentId;
        QString mark;
        QString label;
        QString tooltip;
        bool selected = false;
        bool building = false;
    };

    MockupScreenState(Project project, QString userId, Ui ui, Services services, QObject *parent = nullptr);
    ~MockupScreenState() override;

    // Listens to the services; the first load, which the view starts detached. `dispose` ends both.
    QCoro::Task<void> start();
    void dispose();
    // Another project for the same tab: what was read goes and the new one loads.
    void setProject(Project project);

    // The project screen's entry points.
    QCoro::Task<void> selectComponent(QString id);
    QCoro::Task<void> showMockup(QString id);
    QCoro::Task<void> onProjectEvent(QString type, Json payload);

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadComponents();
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
    std::optional<MockupDoc> _document() const;
    QList<Mockup> _visibleVersions() const;
    bool _hasLegacy() const;
    QHash<QString, QStringList> _commentTexts() const;
    std::optional<Mockup> selectedMockup() const;

    // Pins.
    QCoro::Task<void> moderate(Mockup mockup, QString pinId, bool accept);
    // Shows the pin in place when its row can be tapped.
    bool pinOpens(const Mockup &mockup, const Pin &pin) const;
    void openPin(const Pin &pin);
    QCoro::Task<void> _pinAt(QString elementId);
    // The preview's caption of the document's first screen.
    static QString firstScreenCaption(const MockupDoc &document);

    // Links.
    QCoro::Task<void> _linksDialog(Mockup mockup);

    // Hand-made prototypes, references and the component chips.
    bool _canCreatePrototype() const;
    Json _componentInfo() const;
    QCoro::Task<void> _createManual();
    QCoro::Task<std::optional<QString>> _pickImage();
    QCoro::Task<void> _addRef();
    QList<Chip> _componentChips() const;
    QCoro::Task<void> chooseNoComponent();
    // The platform the start screen of a hand-made prototype gets.
    static QString startPlatform(const Json &componentInfo, const Json &screen);

    // Building from the tab.
    enum class EngineKind { codex, kimi, remote, agent };
    struct EngineStatus {
        EngineKind kind = EngineKind::agent;
        bool searching = false;
        bool ready = false;
        QString text;
    };
    bool _building() const;
    MockupBuild *_build_() const;
    QString _mockupEngine() const;
    bool _mockupCodex() const;
    bool _mockupRemote() const;
    bool _mockupKimi() const;
    bool _mockupReady() const;
    EngineStatus engineStatus() const;
    QString buildLabel() const;
    // The not-ready row's actions, by action name, in order.
    QStringList setupActions() const;
    QString _latestDraftId() const;
    QString _nameOf(const QString &componentId) const;
    QStringList _unbuilt() const;
    QCoro::Task<void> _build(QString basedOn = {});
    QCoro::Task<void> _buildAll();
    QCoro::Task<void> _retryCritic(QString draftId);
    QCoro::Task<void> stopBuild();
    QCoro::Task<void> recheckEngine();
    QCoro::Task<void> openCriticEditor(QString draftId);

    // Review actions.
    struct NextStep {
        QString text;
        bool toDesigns = false; // "К макетам", else "Сделать макет из прототипа"
    };
    void setOnMakeDesign(std::function<void(QString componentId, QString mockupId)> onMakeDesign) { _onMakeDesign = std::move(onMakeDesign); }
    std::optional<NextStep> _nextStep(const Mockup &mockup) const;
    QCoro::Task<void> _makeDesign(Mockup mockup);
    void toDesigns(const Mockup &mockup);
    QCoro::Task<void> _approve(Mockup mockup);
    QCoro::Task<void> _reopen(Mockup mockup);
    QCoro::Task<void> _rebuildByNotes(Mockup mockup, int openPins);
    QCoro::Task<void> _share(Mockup mockup);
    QCoro::Task<void> _historyDialog(Mockup mockup);
    QCoro::Task<void> _deleteVersion(Mockup mockup);
    // The site where a customer opens a shared prototype's document.
    static const QString publicSite;

    // The pane bar.
    void setScreenId(const QString &screenId);
    void navigate(const QString &screenId);
    void toggleComments();
    bool panelHidden() const { return _panelHidden; }
    void setPanelHidden(bool hidden);

    // Export of a version as a file.
    QCoro::Task<std::optional<QString>> _askExportPath(Mockup mockup, QString extension);
    QCoro::Task<void> _exportHtml(Mockup mockup);
    QCoro::Task<void> _exportPdf(Mockup mockup);
    bool exporting() const { return _exporting; }
    const QString &viewKey() const { return _viewKey; }
    const QString &mapKey() const { return _mapKey; }
    // The font files the PDF's header is looked for in; empty: the usual ones. Tests point it elsewhere.
    QStringList pdfFontFiles;

    // The map's tap: that screen in the device view.
    void openScreen(const QString &screenId);
    void setPane(const QString &pane);
    void setPinMode(bool on);

    const Project &project() const { return _project; }
    const QString &userId() const { return _userId; }
    const std::optional<Json> &detail() const { return _detail; }
    const QString &selectedId() const { return _selectedId; }
    const QString &viewerId() const { return _viewerId; }
    bool busy() const { return _busy; }
    const QString &pane() const { return _pane; }
    const QString &screenId() const { return _screenId; }
    bool pinMode() const { return _pinMode; }
    bool showComments() const { return _showComments; }
    const QString &highlight() const { return _highlight; }
    const QList<Json> &components() const { return _components; }
    const QString &component() const { return _component; }
    bool noComponent() const { return _noComponent; }
    const QString &pendingId() const { return _pendingId; }

Q_SIGNALS:
    void snackShown(const QString &text);

private:
    bool _mounted() const { return _started && !_disposed; }
    void _snack(const QString &text) { Q_EMIT snackShown(text); }
    void _listen();
    void _unlisten();

    Project _project;
    QString _userId;
    Ui _ui;
    Services _services;
    std::optional<Json> _detail;
    QString _selectedId;
    QString _viewerId;
    bool _busy = false;
    QMap<QPair<QString, QString>, QString> _approving;
    QString _pane = QStringLiteral("info");
    QString _screenId;
    bool _pinMode = false;
    bool _showComments = false;
    QString _highlight;
    QList<Json> _components;
    QString _component;
    bool _noComponent = false;
    QString _pendingId;
    bool _exporting = false;
    QString _viewKey = QStringLiteral("mockup-frame");
    QString _mapKey = QStringLiteral("mockup-map");
    bool _started = false;
    bool _disposed = false;
    std::function<void(QString componentId, QString mockupId)> _onMakeDesign;
    bool _panelHidden = false;
    // The pane and first screen after a new version was selected.
    void _showFirstScreen(const QString &pane);
    // The last `_select` asked: an older reply that lands after it is dropped.
    QString _selecting;
    // Each `_load` counts; a reply is dropped only when a newer load's is already shown.
    int _loads = 0;
    int _loadShown = 0;
};
