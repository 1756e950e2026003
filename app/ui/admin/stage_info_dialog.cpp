/*
 * Shows what a project still lacks for its next stage and lets the user move it there.
 * showStageInfo makes the dialog and waits for it to close; the dialog owns a
 * StageInfoDialogState, starts its load and redraws from it on each change signal. The rows in the
 * body are cleared and filled anew every time, while the heading and the buttons stay in place. A
 * click on the advance button runs _advanceNow, which closes the dialog and shows a snack bar only
 * if the move succeeded.
 */
#include "ui/admin/stage_info_dialog.h"

#include "core/detached.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/admin/stage_info_dialog_state.h"
#include "ui/common/app_style.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/common/snack_bar.h"
#include "ui/local_run/run_panel_parts.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int stageInfoWidth = 520;
const QColor gatesOffAmber{0xD7, 0x96, 0x28};

// The dialog: its content is built again from the state on every change and theme switch.
class StageInfoDialog final : public QDialog {
public:
    // The state is a child of the dialog, so both are destroyed together. The widgets that _fill
    // touches must exist before the first _refresh, and that refresh comes before the load so that
    // the waiting ring is there while the reply is on its way.
    explicit StageInfoDialog(Project project) : _state(new StageInfoDialogState(std::move(project), this))
    {
        _column = dialogColumn(this, QStringLiteral("stage-info"), _state->title(), 12);
        // An empty name matches any QLabel, so this takes the first one that is a direct child. It
        // has to run before other labels get the dialog as their parent; the rows made later
        // belong to _body and cannot match. Without such a label _heading stays null, and its
        // users check for that.
        _heading = findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        if (_heading)
            _heading->setObjectName(QStringLiteral("stage-info.title"));
        _body = new QWidget(this);
        _body->setObjectName(QStringLiteral("stage-info.body"));
        _body->setFixedWidth(stageInfoWidth);
        _bodyColumn = new QVBoxLayout(_body);
        _bodyColumn->setContentsMargins(0, 0, 0, 0);
        _bodyColumn->setSpacing(8);
        _column->addWidget(_body);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        _close = new QPushButton(QStringLiteral("Закрыть"), this);
        _close->setObjectName(QStringLiteral("stage-info.close"));
        setStyleRole(_close, "variant", QStringLiteral("text"));
        // A push button in a QDialog is auto-default unless told otherwise, and Enter could then
        // press it. With this off on both buttons, Enter does not start a stage change by
        // accident.
        _close->setAutoDefault(false);
        _advance = new QPushButton(QStringLiteral("Перейти к следующему этапу"), this);
        _advance->setObjectName(QStringLiteral("stage-info.advance"));
        setStyleRole(_advance, "variant", QStringLiteral("filled"));
        _advance->setAutoDefault(false);
        buttons->addWidget(_close);
        buttons->addWidget(_advance);
        _column->addLayout(buttons);
        connect(_close, &QPushButton::clicked, this, &QDialog::reject);
        connect(_advance, &QPushButton::clicked, this, Telemetry::on(QStringLiteral("stage-info.advance"), [this] {
                    runDetached(_advanceNow(), "stage change");
                }));
        // A change is drawn through callSoon, not inside the signal. Theme switches take the same
        // route and share the _pending flag.
        connect(_state, &Notifier::changed, this, [this] { runparts::callSoon(this, _pending, [this] { _refresh(); }); });
        // finished comes from both accept and reject. From then on a reply still under way changes
        // nothing in the state, even if the dialog has not been deleted yet.
        connect(this, &QDialog::finished, _state, &StageInfoDialogState::dispose);
        _refresh();
        runDetached(_state->_load(), "stage gates");
    }

    StageInfoDialogState *state() const { return _state; }
    // The snack bar's anchor after a move; the dialog is gone by then.
    QPointer<QWidget> anchor;

protected:
    void changeEvent(QEvent *event) override
    {
        QDialog::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            runparts::callSoon(this, _pending, [this] { _refresh(); });
    }

private:
    // Runs one move from click to snack bar. The dialog can be closed or deleted during the wait,
    // so no member may be read afterwards until `self` has been checked. A failed move needs
    // nothing here: the state stores the error and signals a change, which redraws the dialog.
    QCoro::Task<void> _advanceNow()
    {
        const QPointer<StageInfoDialog> self(this);
        auto moving = _state->_advance();
        const bool moved = co_await std::move(moving);
        if (!self || !moved)
            co_return;
        // Both values are copied before accept(), because closing may take the dialog and its
        // state away. The snack bar then needs only these locals.
        const QString text = _state->movedText();
        const QPointer<QWidget> over = anchor;
        accept();
        if (over)
            showSnackBar(over, text);
    }

    // The error row. Its text can be selected with the mouse so that it can be copied, and its
    // colour is read from the current theme, which is right because the row is made again after a
    // theme switch.
    QLabel *_red(const QString &text)
    {
        QLabel *label = plainLabel(text, 12, _body);
        label->setObjectName(QStringLiteral("stage-info.error"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, TrelkTokens::of(palette()).dangerText());
        label->setPalette(colours);
        return label;
    }

    QLabel *_coloured(const QString &text, const QColor &colour, int pixels, QFont::Weight weight = QFont::Normal)
    {
        QLabel *label = plainLabel(text, pixels, _body);
        label->setFont(sizedFont(label->font(), pixels, weight));
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, colour);
        label->setPalette(colours);
        return label;
    }

    void _refresh()
    {
        _fill();
        // The content changes height with what came; the dialog follows once the new rows show.
        if (isVisible())
            QTimer::singleShot(0, this, [this] { adjustSize(); });
    }

    // Picks one of several views, and the order of the checks matters: waiting, failed load, no
    // next stage, ready with or without skipped requirements, and last the list of what is
    // missing. Each branch returns, so a later one may rely on the earlier conditions being false;
    // `*next` is read only after the check that it exists.
    void _fill()
    {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        setWindowTitle(_state->title());
        if (_heading)
            _heading->setText(_state->title());
        runparts::clear(_bodyColumn);
        const std::optional<Json> next = _state->_next();
        // The button is hidden while there is nothing to move to: before the reply, after a failed
        // load and at the last stage. It is visible but disabled while requirements are missing or
        // a move is running.
        _advance->setVisible(!_state->waiting() && !_state->loadFailed() && next.has_value());
        _advance->setEnabled(_state->ready() && !_state->advancing());
        _advance->setText(_state->advancing() ? QStringLiteral("Перехожу…") : QStringLiteral("Перейти к следующему этапу"));
        if (_state->waiting()) {
            auto *box = new QWidget(_body);
            box->setFixedHeight(80);
            auto *centre = new QVBoxLayout(box);
            auto *ring = new QProgressBar(box);
            ring->setObjectName(QStringLiteral("stage-info.loading"));
            // Equal minimum and maximum turn the bar into a busy indicator without a percentage.
            ring->setRange(0, 0);
            ring->setTextVisible(false);
            ring->setFixedWidth(160);
            centre->addWidget(ring, 0, Qt::AlignCenter);
            _bodyColumn->addWidget(box);
            return;
        }
        if (_state->loadFailed()) {
            _bodyColumn->addWidget(_red(_state->error()));
            return;
        }
        // An error together with a loaded reply comes from a failed move. It stands above the
        // usual rows, and the button is enabled again for another try.
        if (!_state->error().isEmpty())
            _bodyColumn->addWidget(_red(_state->error()));
        if (!next) {
            QLabel *last = plainLabel(QStringLiteral("Это последний этап пути — переходить дальше некуда."), 14, _body);
            last->setObjectName(QStringLiteral("stage-info.last"));
            _bodyColumn->addWidget(last);
            return;
        }
        QLabel *heading = _coloured(QStringLiteral("Следующий этап — «") + json::string(*next, "name") + QStringLiteral("»"),
                                    tokens.mainText(), 14, QFont::DemiBold);
        heading->setObjectName(QStringLiteral("stage-info.next"));
        _bodyColumn->addWidget(heading);
        if (_state->ready()) {
            // ready() looks only at missing requirements, so a stage can be open and still have
            // skipped ones. With none the row says that all is in place; with two, for example,
            // the warning is followed by two bullet lines and the button still works.
            const QStringList skipped = _state->skipped();
            if (skipped.isEmpty()) {
                QLabel *ready = plainLabel(QStringLiteral("Всё нужное собрано: документы утверждены, ворота открыты. Можно переходить."), 13, _body);
                ready->setObjectName(QStringLiteral("stage-info.ready"));
                _bodyColumn->addWidget(ready);
                return;
            }
            QLabel *warning = _coloured(QStringLiteral("⚠ Ворота этапов отключены — переходить можно, но этого нет, и документация останется неполной:"),
                                        tokens.legible(gatesOffAmber), 13);
            warning->setObjectName(QStringLiteral("stage-info.gates-off"));
            _bodyColumn->addWidget(warning);
            for (const QString &label : skipped) {
                QLabel *line = plainLabel(QStringLiteral("• ") + label, 13, _body);
                line->setObjectName(QStringLiteral("stage-info.skipped"));
                _bodyColumn->addWidget(line);
            }
            return;
        }
        QLabel *lacking = plainLabel(QStringLiteral("Чтобы перейти, не хватает:"), 13, _body);
        lacking->setObjectName(QStringLiteral("stage-info.lacking"));
        _bodyColumn->addWidget(lacking);
        for (const StageInfoDialogState::Requirement &requirement : _state->missing()) {
            QLabel *line = plainLabel(QString(), 13, _body);
            line->setObjectName(QStringLiteral("stage-info.missing"));
            // The label and the note come from the reply and go into rich text, so both are
            // escaped; otherwise a "<" in a name would be read as markup.
            line->setTextFormat(Qt::RichText);
            QString rich = QStringLiteral("• <b>") + requirement.label.toHtmlEscaped() + QStringLiteral("</b>");
            // The two-argument arg() fills both places in one pass, so a "%1" inside the note
            // stays as text.
            if (!requirement.note.isEmpty())
                rich += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(tokens.muted().name(), requirement.note.toHtmlEscaped());
            line->setText(rich);
            // The accessible name repeats the row without tags or escapes.
            line->setAccessibleName(QStringLiteral("• ") + requirement.label + requirement.note);
            _bodyColumn->addWidget(line);
        }
    }

    StageInfoDialogState *_state;
    QLabel *_heading = nullptr;
    QVBoxLayout *_column;
    QWidget *_body;
    QVBoxLayout *_bodyColumn;
    QPushButton *_close;
    QPushButton *_advance;
    bool _pending = false;
};

} // namespace

QCoro::Task<void> showStageInfo(QWidget *context, Project project, Navigator *navigator)
{
    if (!navigator)
        co_return;
    auto *dialog = new StageInfoDialog(std::move(project));
    // The snack bar hangs on the caller's window, since the dialog itself is closed by then.
    // Without a context the anchor stays null and a successful move ends without a snack bar.
    if (context)
        dialog->anchor = context->window();
    // Without a navigator nothing is opened and the task completes at once; otherwise the caller
    // resumes when the task returned by showDialog completes.
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("stage-info")));
    co_await std::move(showing);
}
