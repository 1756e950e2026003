/*
 * Lists a developer's skills in a dialog and lets the user create, edit, import, remove, back up
 * and restore them. SkillsDialogState does the work and holds the data; the dialog redraws itself
 * from it in _refresh() whenever the state reports a change. User actions are coroutines started
 * detached: they may ask a question in a further dialog, wait for the answer, check that the list
 * dialog still exists and is not disposed, and then call the state. The editor validates the text
 * before it lets it out.
 */
#include "ui/admin/developer_skills_dialog.h"

#include "core/app_settings.h"
#include "core/detached.h"
#include "core/plural.h"
#include "core/trelk_tokens.h"
#include "ui/admin/developer_skills_dialog_state.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/icons.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/plain_text.h"
#include "services/files/editor_text.h"
#include "ui/local_run/run_panel_parts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int contentWidth = 680;
constexpr int contentHeight = 475;
constexpr int editorWidth = 620;
// Caps the file paths named in the question about replacing local files, so that a large
// difference does not stretch the dialog.
constexpr int listedPaths = 8;
// Shown without a route name: neither the dialogs nor their controls reach telemetry.
const QString unreported = QStringLiteral("-");

using EditorAnswer = std::optional<std::pair<QString, SkillScope>>;

// The list's puzzle piece and the new skill's plus sign, drawn in the text colour.
enum class Mark { puzzle, add };

// Draws a line icon from an inline SVG. The colour is part of the picture, so an icon has to be
// made again after a theme change.
QIcon markIcon(Mark mark, const QColor &colour, int size)
{
    const QByteArray path = mark == Mark::puzzle
                                ? QByteArray("M4.5 7.5h4a2 2 0 1 1 4 0h4v4a2 2 0 1 1 0 4v4h-4a2 2 0 1 0-4 0h-4v-4a2 2 0 1 0 0-4z")
                                : QByteArray("M12 5v14M5 12h14");
    // name() gives the colour as #rrggbb, which SVG accepts; an alpha value would be dropped.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='" + path
                           + "' fill='none' stroke='" + colour.name().toLatin1() + "' stroke-width='1.8' stroke-linejoin='round' stroke-linecap='round'/></svg>";
    QSvgRenderer renderer(svg);
    QIcon icon;
    // Renders one pixmap per screen density instead of scaling one up. For size 22 these are 22
    // and 44 pixels wide.
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The painter has to finish before the pixmap is changed and copied into the icon.
        painter.end();
        // Marks the 44-pixel picture as density 2, so it still takes up 22 logical pixels.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPushButton *textButton(const QString &text, const QString &name, QWidget *parent, const QString &variant)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    setStyleRole(button, "variant", variant);
    // Keeps QDialog from choosing one of these buttons as the target of Enter, which matters in an
    // editor and in yes/no questions.
    button->setAutoDefault(false);
    return button;
}

// Sets the colour in the label's own palette and returns the same label, so the call can wrap its
// creation. A colour set this way does not follow the theme, which is one reason why the rows are
// rebuilt on a palette change.
QLabel *coloured(QLabel *label, const QColor &colour)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

// A yes/no question with "Отмена" and "Продолжить"; dismissing it answers no.
QCoro::Task<bool> confirmQuietly(Navigator *navigator, QString name, QString title, QString text)
{
    // With no navigator the question cannot be shown, and that counts as a no, so the action
    // behind it does not run.
    if (!navigator)
        co_return false;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, name, title, 12);
    QLabel *body = plainLabel(text, 13, dialog);
    body->setObjectName(name + QStringLiteral(".text"));
    body->setFixedWidth(440);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = textButton(QStringLiteral("Отмена"), name + QStringLiteral(".cancel"), dialog, QStringLiteral("text"));
    QPushButton *yes = textButton(QStringLiteral("Продолжить"), name + QStringLiteral(".yes"), dialog, QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    // Focus starts on the refusing button, so a stray press of Space does not confirm.
    cancel->setFocus();
    auto showing = navigator->showDialog(dialog, unreported);
    const int result = co_await std::move(showing);
    // Only the confirming button accepts the dialog; Escape and closing the window end as
    // rejected.
    co_return result == QDialog::Accepted;
}

// The editor of one SKILL.md: answers with the text and the scope, or nothing.
class SkillEditor final : public QDialog {
public:
    // Serves three cases: an existing skill, an imported text, or neither, which starts from the
    // draft. The slug stays empty for the last two, and _save() passes it on to the check.
    SkillEditor(bool inProject, std::optional<SkillRecord> skill, std::optional<QString> imported)
        : _slug(skill ? skill->slug : QString())
    {
        QVBoxLayout *outer = dialogColumn(this, QStringLiteral("skill-editor"),
                                          skill ? skill->slug : QStringLiteral("Новый навык Codex"), 12);
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *content = new QWidget(scroll);
        content->setFixedWidth(editorWidth);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        // An existing skill keeps its scope. A new one starts as personal inside a project and as
        // global outside one.
        _scope = skill ? skill->scope : (inProject ? SkillScope::personal : SkillScope::global);
        // The scope can be chosen only for a new skill in a project. In the other cases _choice
        // stays null and _save() uses _scope, so editing does not move a skill between scopes.
        if (!skill && inProject) {
            column->addWidget(plainLabel(QStringLiteral("Кому доступен"), 13, content));
            _choice = new QComboBox(content);
            _choice->setObjectName(QStringLiteral("skill-editor.scope"));
            _choice->addItem(QStringLiteral("Только мне на этом компьютере"), int(SkillScope::personal));
            _choice->addItem(QStringLiteral("Команде через репозиторий"), int(SkillScope::shared));
            column->addWidget(_choice);
        }
        column->addWidget(plainLabel(QStringLiteral("SKILL.md"), 13, content));
        _text = new QPlainTextEdit(content);
        _text->setObjectName(QStringLiteral("skill-editor.text"));
        // The existing skill wins over an imported text, and the draft is used only when both are
        // absent.
        const QString loaded = skill ? skill->markdown : imported.value_or(DeveloperSkills::draft());
        _text->setPlainText(loaded);
        // The file goes back as it was except where the user typed (its CRLF and no-break spaces kept);
        // an editor that took it in some other way starts from what it holds.
        _kept = EditorText(loaded);
        // The document's raw text separates paragraphs with U+2029 instead of a line feed, so the
        // comparison is made in raw form. On a mismatch the separators are turned back into line
        // feeds to get an ordinary text to start from.
        if (const QString raw = _text->document()->toRawText(); raw != _kept.raw())
            _kept = EditorText(QString(raw).replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
        // Connected after the text has been loaded, so that loading is not taken for typing. Each
        // later change is carried over into _kept, which is what gets saved.
        connect(_text, &QPlainTextEdit::textChanged, this, [this] { _kept.apply(_text->document()->toRawText()); });
        const int line = QFontMetrics(_text->font()).lineSpacing();
        // Keeps the field between 10 and 16 text lines high, with 12 pixels to spare. At a line
        // spacing of 15 that is 162 to 252 pixels.
        _text->setMinimumHeight(10 * line + 12);
        _text->setMaximumHeight(16 * line + 12);
        column->addWidget(_text);
        _error = plainLabel(QString(), 12, content);
        _error->setObjectName(QStringLiteral("skill-editor.error"));
        setStyleRole(_error, "role", QStringLiteral("danger"));
        _error->hide();
        column->addWidget(_error);
        column->addWidget(plainLabel(QStringLiteral("В description напишите, когда использовать навык. Под вторым --- задайте порядок работы, "
                                                    "команды или ожидаемый результат."),
                                     12, content));
        scroll->setWidget(content);
        scroll->setMinimumWidth(editorWidth + 4);
        outer->addWidget(scroll, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton *cancel = textButton(QStringLiteral("Отмена"), QStringLiteral("skill-editor.cancel"), this, QStringLiteral("text"));
        QPushButton *save = textButton(QStringLiteral("Сохранить"), QStringLiteral("skill-editor.save"), this, QStringLiteral("filled"));
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        outer->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save, &QPushButton::clicked, this, [this] { _save(); });
        setMinimumHeight(520);
    }

    // Stays empty until _save() has accepted the text, so a cancelled editor gives nothing back.
    EditorAnswer answer;

private:
    // Checks the text and closes the editor only if there is no error. On an error the message
    // appears under the field and the dialog stays open with the typed text intact.
    void _save()
    {
        // Takes the text from _kept, not from the widget: the widget's plain text would come back
        // with line feeds and ordinary spaces in place of CRLF and no-break spaces.
        const QString text = _kept.text();
        if (const std::optional<QString> error = SkillsDialogState::editorError(text, _slug)) {
            _error->setText(*error);
            _error->show();
            return;
        }
        SkillScope scope = _scope;
        // With nothing selected, currentData() is an invalid variant that converts to 0. The
        // explicit test picks the personal scope instead of whatever scope has that number.
        if (_choice)
            scope = _choice->currentIndex() < 0 ? SkillScope::personal : SkillScope(_choice->currentData().toInt());
        // Has to be set before accept(), since closing the dialog is what lets the waiting
        // coroutine go on and read it.
        answer = std::pair{text, scope};
        accept();
    }

    QString _slug;
    SkillScope _scope;
    QComboBox *_choice = nullptr;
    QPlainTextEdit *_text = nullptr;
    // The text as it will be saved, kept in step with the widget by the textChanged handler.
    EditorText _kept;
    QLabel *_error = nullptr;
};

QCoro::Task<EditorAnswer> showSkillEditor(Navigator *navigator, bool inProject, std::optional<SkillRecord> skill, std::optional<QString> imported)
{
    if (!navigator)
        co_return std::nullopt;
    // Watches the dialog across the wait. If it has been deleted by the time the coroutine
    // resumes, the result is empty instead of a read from freed memory.
    const QPointer<SkillEditor> editor(new SkillEditor(inProject, std::move(skill), std::move(imported)));
    auto showing = navigator->showDialog(editor, unreported);
    const int result = co_await std::move(showing);
    if (!editor || result != QDialog::Accepted)
        co_return std::nullopt;
    co_return editor->answer;
}

// One skill of the list: a click opens the editor.
class SkillRow final : public QFrame {
public:
    // An empty remove callback means that the row gets no delete button. The record is only read
    // during construction; nothing keeps a reference to it.
    SkillRow(const SkillRecord &skill, std::function<void()> open, std::function<void()> remove, QWidget *parent)
        : QFrame(parent), _open(std::move(open))
    {
        setObjectName(QStringLiteral("skills.row"));
        // The rows share one object name, and the slug property tells them apart.
        setProperty("slug", skill.slug);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);
        // The colours are read once, here. The row does not react to a theme change itself; the
        // dialog replaces it with a new one.
        const TrelkTokens tokens = TrelkTokens::of(palette());
        auto *icon = new QLabel(this);
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(markIcon(Mark::puzzle, tokens.mainText(), 22).pixmap(22, 22));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = plainLabel(skill.slug, 14, this);
        title->setFont(sizedFont(title->font(), 14, QFont::DemiBold));
        texts->addWidget(title);
        QLabel *subtitle = coloured(plainLabel(SkillsDialogState::scopeLabel(skill.scope) + QLatin1Char('\n')
                                                   + DeveloperSkills::descriptionOf(skill.markdown),
                                               12, this),
                                    tokens.muted());
        subtitle->setObjectName(QStringLiteral("skills.row-subtitle"));
        // Leaves room for three lines, roughly the scope and two lines of description. A longer
        // description is cut off, so one skill cannot fill the list.
        subtitle->setMaximumHeight(3 * QFontMetrics(subtitle->font()).lineSpacing() + 2);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        if (remove) {
            auto *bin = new QToolButton(this);
            bin->setObjectName(QStringLiteral("skills.delete"));
            bin->setIcon(trelkIcon(TrelkIcon::Delete, tokens.muted()));
            setPlainToolTip(bin, QStringLiteral("Удалить навык"));
            bin->setAccessibleName(QStringLiteral("Удалить навык"));
            bin->setAutoRaise(true);
            // The button handles its own mouse events, so a click on it does not also reach the
            // row and open the editor.
            connect(bin, &QToolButton::clicked, this, std::move(remove));
            row->addWidget(bin, 0, Qt::AlignVCenter);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release inside the row, as a button does: pressing and then dragging the pointer
        // off it cancels the click.
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
            _open();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _open;
};

// Every action coroutine here follows one pattern. It keeps a QPointer to the dialog before
// waiting, and afterwards tests that pointer first, because reading _state through a destroyed
// dialog would be invalid.
class SkillsDialog final : public QDialog {
public:
    SkillsDialog(QString projectDir, Navigator *navigator) : _state(new SkillsDialogState(std::move(projectDir), AppSettings::instance(), this)), _navigator(navigator)
    {
        QVBoxLayout *outer = dialogColumn(this, QStringLiteral("skills"), QStringLiteral("Навыки разработчика"), 12);
        auto *content = new QWidget(this);
        content->setObjectName(QStringLiteral("skills.content"));
        content->setFixedSize(contentWidth, contentHeight);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // Without a project folder there is nothing to switch between. _views then stays null, and
        // _refresh() tests it before touching either view button.
        if (!_state->projectDir.isEmpty()) {
            auto *views = new QHBoxLayout;
            views->setSpacing(0);
            // A button group is exclusive by default, so checking one view unchecks the other.
            _views = new QButtonGroup(this);
            _projectView = textButton(QStringLiteral("Для проекта"), QStringLiteral("skills.view-project"), content, QStringLiteral("tonal"));
            _globalView = textButton(QStringLiteral("Глобальные"), QStringLiteral("skills.view-global"), content, QStringLiteral("tonal"));
            for (QPushButton *button : {_projectView, _globalView}) {
                button->setCheckable(true);
                _views->addButton(button);
                views->addWidget(button);
            }
            views->addStretch(1);
            column->addLayout(views);
            connect(_projectView, &QPushButton::clicked, this, [this] { runDetached(_state->showGlobal(false), "skills view"); });
            connect(_globalView, &QPushButton::clicked, this, [this] { runDetached(_state->showGlobal(true), "skills view"); });
        }
        _explanation = plainLabel(QString(), 13, content);
        _explanation->setObjectName(QStringLiteral("skills.explanation"));
        column->addWidget(_explanation);
        _folder = plainLabel(QString(), 11, content);
        _folder->setObjectName(QStringLiteral("skills.folder"));
        _folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(_folder);
        _create = textButton(QStringLiteral("Новый навык"), QStringLiteral("skills.new"), content, QStringLiteral("outlined"));
        _import = textButton(QStringLiteral("Импорт SKILL.md"), QStringLiteral("skills.import"), content, QStringLiteral("outlined"));
        _backup = textButton(QStringLiteral("Копия в Gitea"), QStringLiteral("skills.backup"), content, QStringLiteral("outlined"));
        _restore = textButton(QStringLiteral("Восстановить"), QStringLiteral("skills.restore"), content, QStringLiteral("outlined"));
        column->addWidget(flowRow({_create, _import, _backup, _restore}, content));
        connect(_create, &QPushButton::clicked, this, [this] { runDetached(_saveEditor(std::nullopt, std::nullopt), "skill editor"); });
        connect(_import, &QPushButton::clicked, this, [this] { runDetached(_importNow(), "skill import"); });
        connect(_backup, &QPushButton::clicked, this, [this] { runDetached(_backupNow(), "skills backup"); });
        connect(_restore, &QPushButton::clicked, this, [this] { runDetached(_restoreNow(), "skills restore"); });
        _progress = new QProgressBar(content);
        _progress->setObjectName(QStringLiteral("skills.progress"));
        // An empty range turns the bar into a moving busy indicator with no percentage.
        _progress->setRange(0, 0);
        _progress->setTextVisible(false);
        _progress->setFixedHeight(4);
        column->addWidget(_progress);
        _status = plainLabel(QString(), 12, content);
        _status->setObjectName(QStringLiteral("skills.status"));
        _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(_status);
        column->addWidget(new Divider(Qt::Horizontal, content));
        _scroll = new QScrollArea(content);
        _scroll->setObjectName(QStringLiteral("skills.list"));
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _list = new QWidget(_scroll);
        _rows = new QVBoxLayout(_list);
        _rows->setContentsMargins(0, 0, 0, 0);
        _rows->setSpacing(2);
        _scroll->setWidget(_list);
        column->addWidget(_scroll, 1);
        _empty = plainLabel(QString(), 13, content);
        _empty->setObjectName(QStringLiteral("skills.empty"));
        _empty->setAlignment(Qt::AlignCenter);
        // Has the same stretch as the list. _refresh() shows just one of the two, so the message
        // takes over the list's space.
        column->addWidget(_empty, 1);
        outer->addWidget(content);
        auto *closing = new QHBoxLayout;
        closing->addStretch(1);
        QPushButton *close = textButton(QStringLiteral("Закрыть"), QStringLiteral("skills.close"), this, QStringLiteral("text"));
        closing->addWidget(close);
        outer->addLayout(closing);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        // The way from the state to the widgets: the actions do not update labels or rows
        // themselves, they change the state and leave the redrawing to this connection.
        connect(_state, &Notifier::changed, this, [this] { _refresh(); });
        // Disposes the state as soon as the dialog is closed, by whichever button. The coroutines
        // test disposed() after their wait, so a late answer does not start new work.
        connect(this, &QDialog::finished, _state, &SkillsDialogState::dispose);
        // Fills in the labels that were created empty before loading starts, so the dialog has its
        // texts from the beginning.
        _refresh();
        runDetached(_state->load(), "skills list");
    }

    SkillsDialogState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override
    {
        QDialog::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            // The rows have the old colours baked into their icons and labels. Forgetting what was
            // shown makes _fillRows() rebuild them although the skills are the same.
            _shownRows.reset();
            runparts::callSoon(this, _pending, [this] { _refresh(); });
        }
    }

private:
    // Sets each widget from the state without relying on what was shown before, so it can run any
    // number of times and in any condition.
    void _refresh()
    {
        const bool busy = _state->busy();
        const bool global = _state->isGlobal();
        if (_views) {
            // The pair of calls works in both directions. In an exclusive group the checked button
            // ignores setChecked(false), so on a return to the project view this line does nothing
            // and the next one moves the check.
            _globalView->setChecked(global);
            _projectView->setChecked(!global);
            setStyleRole(_globalView, "variant", global ? QStringLiteral("filled") : QStringLiteral("tonal"));
            setStyleRole(_projectView, "variant", global ? QStringLiteral("tonal") : QStringLiteral("filled"));
            _globalView->setEnabled(!busy);
            _projectView->setEnabled(!busy);
        }
        _explanation->setText(global ? QStringLiteral("Codex видит эти навыки во всех ваших проектах на этом компьютере.")
                                     : QStringLiteral("Личные навыки видны Codex здесь, но исключены из Git на этом компьютере. "
                                                      "Общие навыки команда добавляет обычным коммитом."));
        _folder->setText(_state->folderLine());
        _create->setIcon(markIcon(Mark::add, TrelkTokens::of(palette()).mainText(), 18));
        // Backup and restore appear and disappear together, as the state decides whether a copy is
        // on offer.
        const bool copies = _state->offersCopy();
        _backup->setVisible(copies);
        _restore->setVisible(copies);
        for (QPushButton *button : {_create, _import, _backup, _restore})
            button->setEnabled(!busy);
        _progress->setVisible(busy);
        _status->setVisible(!_state->status().isEmpty());
        _status->setText(_state->status());
        setStyleRole(_status, "role", _state->failed() ? QStringLiteral("danger") : QString());
        // While work is running the list area stays visible even if it has no rows, so the message
        // about having no skills does not appear before the answer is known.
        const bool listed = !_state->items().isEmpty() || busy;
        _scroll->setVisible(listed);
        _empty->setVisible(!listed);
        _empty->setText(global ? QStringLiteral("Здесь появятся ваши локальные навыки. Создайте свой или импортируйте SKILL.md.")
                               : QStringLiteral("Навыков в проекте пока нет. Здесь появятся и навыки Trelk для прототипов и дизайна, "
                                                "если они установлены в этой папке."));
        _fillRows();
        // Disabling the container disables all the rows in it, those just added included, so no
        // editor or removal can be started from the list while the state is busy.
        _list->setEnabled(!busy);
    }

    // The rows change only when the skills do.
    void _fillRows()
    {
        // Builds one string per skill from its slug, scope and text, everything a row displays. If
        // the strings match the last ones, the rows are left as they are; a mere change of status
        // or busy flag does not recreate them.
        QStringList shown;
        for (const SkillRecord &skill : _state->items())
            shown << skill.slug + QLatin1Char('\n') + QString::number(int(skill.scope)) + QLatin1Char('\n') + skill.markdown;
        // An unset value means that the rows were not built yet or were invalidated, which differs
        // from an empty list: that one stands for a finished list without skills.
        if (_shownRows && *_shownRows == shown)
            return;
        _shownRows = shown;
        runparts::clear(_rows);
        for (const SkillRecord &skill : _state->items()) {
            std::function<void()> remove;
            // Shared skills get no delete button here. The callback holds its own copy of the
            // record, so it does not depend on the state's list staying unchanged.
            if (skill.scope != SkillScope::shared)
                remove = [this, skill] { runDetached(_removeNow(skill), "skill removal"); };
            _rows->addWidget(new SkillRow(skill, [this, skill] { runDetached(_saveEditor(skill, std::nullopt), "skill editor"); }, std::move(remove), _list));
        }
        // Takes up the remaining height so that a few rows stay at the top instead of spreading
        // out.
        _rows->addStretch(1);
    }

    // Creates a skill when both arguments are empty, edits the given one, or creates one from an
    // imported text. The state is asked to save only after the editor was accepted.
    QCoro::Task<void> _saveEditor(std::optional<SkillRecord> skill, std::optional<QString> imported)
    {
        if (_state->busy())
            co_return;
        const QPointer<SkillsDialog> self(this);
        // Has to be read before the record is moved into the editor call, because save() needs to
        // know whether this is an edit.
        const bool editing = skill.has_value();
        auto asking = showSkillEditor(_navigator, !_state->_dir().isEmpty(), std::move(skill), std::move(imported));
        const EditorAnswer answer = co_await std::move(asking);
        // Ends quietly if the dialog is gone, the editor was cancelled or the list was closed
        // meanwhile. The order matters: _state may be read only once self is known to be alive.
        if (!self || !answer || _state->disposed())
            co_return;
        auto saving = _state->save(answer->first, answer->second, editing);
        co_await std::move(saving);
    }

    // The text that was read goes to the same editor as a new skill, so the user sees it and it
    // passes the same check before it is saved. No text ends the import without a message from
    // here.
    QCoro::Task<void> _importNow()
    {
        const QPointer<SkillsDialog> self(this);
        auto reading = _state->import();
        const std::optional<QString> text = co_await std::move(reading);
        if (!self || !text)
            co_return;
        auto editing = _saveEditor(std::nullopt, text);
        co_await std::move(editing);
    }

    // Takes the record by value: the coroutine's own copy lasts through the question even if the
    // list is rebuilt in the meantime.
    QCoro::Task<void> _removeNow(SkillRecord skill)
    {
        if (_state->busy())
            co_return;
        const QPointer<SkillsDialog> self(this);
        auto asking = confirmQuietly(_navigator, QStringLiteral("skill-remove"), QStringLiteral("Удалить ") + skill.slug + QStringLiteral("?"),
                                     QStringLiteral("Локальная папка навыка и её файлы будут удалены. Копия в Gitea изменится только после новой отправки."));
        const bool yes = co_await std::move(asking);
        // A refusal, a destroyed dialog and a closed list all stop here, before remove() is
        // called.
        if (!self || !yes || _state->disposed())
            co_return;
        auto removing = _state->remove(skill);
        co_await std::move(removing);
    }

    // Asks before anything is sent, as the question tells the user which files leave the computer
    // and which do not.
    QCoro::Task<void> _backupNow()
    {
        if (_state->busy())
            co_return;
        const QPointer<SkillsDialog> self(this);
        auto asking = confirmQuietly(_navigator, QStringLiteral("skills-backup"), QStringLiteral("Сохранить глобальные навыки в Gitea?"),
                                     QStringLiteral("В приватный репозиторий вашего аккаунта попадут SKILL.md и файлы в папках глобальных навыков. "
                                                    "Личные навыки проектов не отправляются. Не храните в папках навыков пароли и ключи."));
        const bool yes = co_await std::move(asking);
        if (!self || !yes || _state->disposed())
            co_return;
        auto sending = _state->backup();
        co_await std::move(sending);
    }

    // Works in two passes. The first calls restore(false) and gets back the files that differ;
    // only if there are some and the user agrees does the second call restore(true) to replace
    // them.
    QCoro::Task<void> _restoreNow()
    {
        const QPointer<SkillsDialog> self(this);
        auto restoring = _state->restore(false);
        const QStringList differing = co_await std::move(restoring);
        // An empty list means there is nothing to ask about, so the first pass was enough.
        if (!self || differing.isEmpty() || _state->disposed())
            co_return;
        // The count covers all differing files while the list is cut: with 11 of them the question
        // says 11 and names the first 8.
        const QString text = QStringLiteral("Копия из Gitea отличается в ") + plural::counted(differing.size(), QStringLiteral("файле"),
                                                                                          QStringLiteral("файлах"), QStringLiteral("файлах"))
                             + QStringLiteral(". Без замены они останутся в локальной редакции.\n\n") + differing.mid(0, listedPaths).join(QLatin1Char('\n'));
        auto asking = confirmQuietly(_navigator, QStringLiteral("skills-replace"), QStringLiteral("Заменить отличающиеся локальные файлы?"), text);
        const bool yes = co_await std::move(asking);
        // A refusal leaves the result of the first pass as it is.
        if (!self || !yes || _state->disposed())
            co_return;
        auto replacing = _state->restore(true);
        co_await std::move(replacing);
    }

    SkillsDialogState *_state;
    // May turn null while the dialog is open. The helpers that receive it test for that and answer
    // as if the user had cancelled.
    QPointer<Navigator> _navigator;
    QButtonGroup *_views = nullptr;
    QPushButton *_projectView = nullptr;
    QPushButton *_globalView = nullptr;
    QLabel *_explanation;
    QLabel *_folder;
    QPushButton *_create;
    QPushButton *_import;
    QPushButton *_backup;
    QPushButton *_restore;
    QProgressBar *_progress;
    QLabel *_status;
    QScrollArea *_scroll;
    QWidget *_list;
    QVBoxLayout *_rows;
    QLabel *_empty;
    // What the rows on screen were built from; reset to force a rebuild.
    std::optional<QStringList> _shownRows;
    bool _pending = false;
};

} // namespace

// An empty project folder opens the dialog with the global skills only. The task finishes when the
// dialog is closed, and at once if there is no navigator to show it.
QCoro::Task<void> showDeveloperSkills(QWidget *context, QString projectDir)
{
    Q_UNUSED(context);
    Navigator *navigator = appNavigator();
    if (!navigator)
        co_return;
    auto showing = navigator->showDialog(new SkillsDialog(std::move(projectDir), navigator), unreported);
    co_await std::move(showing);
}
