/*
 * Asks the user for what a promo build needs: the brief of a new variant, the note for a rework,
 * and the consent to clean up. The two text dialogs follow one pattern: a coroutine builds the
 * widgets, acceptTyped() copies the trimmed text into a shared value before it accepts, and the
 * coroutine reads that value once the navigator's answer arrives. Widgets are not touched after
 * that wait. promoDialogs() packs the questions into callbacks, which is how the promo screen's
 * state reaches them without knowing the navigator.
 */
#include "ui/admin/promo_brief_dialog.h"

#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/dialog_column.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/files/system_opener.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A text field between `fewest` and `most` lines high, growing with what is typed.
QPlainTextEdit *linesField(QWidget *parent, const QString &name, const QString &hint, int fewest, int most)
{
    auto *field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setTabChangesFocus(true);
    // A QPlainTextEdit's document layout gives its height in lines, not in pixels, so it can be
    // clamped against `fewest` and `most` directly. For 4 to 10 lines, a line spacing of 16, a
    // margin of 4 and a frame width of 1, `frame` is 18: one typed line gives 4 * 16 + 18 = 82
    // pixels, six give 114, and twenty-five stop at 178 and scroll inside the field.
    const auto fit = [field, fewest, most] {
        const int line = field->fontMetrics().lineSpacing();
        const int frame = int(field->document()->documentMargin() * 2) + field->frameWidth() * 2 + 8;
        const int lines = std::clamp(int(field->document()->size().height()), fewest, most);
        field->setFixedHeight(lines * line + frame);
    };
    QObject::connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, field, fit);
    // The signal comes only on a change of size, so the starting height has to be set by hand.
    fit();
    return field;
}

QPushButton *briefButton(const QString &text, const QString &name, const QString &variant, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    setStyleRole(button, "variant", variant);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could then
    // press one of them.
    button->setAutoDefault(false);
    return button;
}

QLabel *briefLabel(const QString &text, QWidget *parent, int pixels = 13)
{
    QLabel *label = plainLabel(text, pixels, parent);
    label->setMinimumWidth(0);
    return label;
}

// Two segments of one choice; `chosen` follows the checked one.
QHBoxLayout *segments(QWidget *parent, const QString &action, const QList<std::pair<QString, QString>> &options, std::shared_ptr<QString> chosen,
                      std::function<void()> changed)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // The group belongs to `parent` and keeps one button checked at a time. If `*chosen` matches
    // none of the values, no segment starts checked.
    auto *group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (const auto &[text, value] : options) {
        auto *button = new QPushButton(text, parent);
        button->setObjectName(action + QLatin1Char('.') + value);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setChecked(value == *chosen);
        setStyleRole(button, "segment", QStringLiteral("true"));
        group->addButton(button);
        row->addWidget(button);
        // The value is stored before `changed` runs, because the callbacks read it back through
        // the same shared pointer. A click on the segment that is already checked comes here too
        // and just stores the same value again.
        QObject::connect(button, &QPushButton::clicked, parent, Telemetry::on(action + QLatin1Char('.') + value, [chosen, value, changed] {
                             *chosen = value;
                             if (changed)
                                 changed();
                         }));
    }
    row->addStretch(1);
    return row;
}

// The button accepts the dialog once the field holds a text, which `keep` is given first; the field
// has the focus as the dialog opens.
void acceptTyped(QDialog *dialog, QPushButton *ok, QPlainTextEdit *field, const QString &action, std::function<void(const QString &)> keep)
{
    // `keep` runs before accept(), since the waiting coroutine reads the kept text once the dialog
    // is accepted. A text of spaces alone trims to nothing and leaves the dialog open.
    QObject::connect(ok, &QPushButton::clicked, dialog, Telemetry::on(action, [dialog, field, keep = std::move(keep)] {
                         const QString text = field->toPlainText().trimmed();
                         if (text.isEmpty())
                             return;
                         keep(text);
                         dialog->accept();
                     }));
    // The zero timer puts the focus off until control is back in the event loop, as the dialog is
    // not on the screen yet when this is called.
    const QPointer<QPlainTextEdit> focus = field;
    QTimer::singleShot(0, field, [focus] {
        if (focus)
            focus->setFocus();
    });
}

QString formatNote(const QString &orientation)
{
    // Any value other than "vertical" gets the horizontal note.
    return orientation == QLatin1String("vertical") ? QStringLiteral("Shorts, Reels, TikTok: 1080×1920, крупный текст, экраны укрупнены под вертикаль.")
                                                    : QStringLiteral("YouTube, сайт, показ на экране: 1920×1080.");
}

} // namespace

QString promoBriefHint(const QString &kind, const QString &purpose)
{
    // A presentation has one hint whatever the purpose. Any other kind counts as a video, and any
    // purpose other than "selling" gets the training hint.
    if (kind == QLatin1String("pdf"))
        return QStringLiteral("Для кого презентация, какую проблему заказчика показать, какие сценарии — по шагам, какие выгоды подчеркнуть, чем "
                              "закончить (как начать, контакты)…");
    if (purpose == QLatin1String("selling"))
        return QStringLiteral("Кому продаём, какая у них боль, 2–3 главные выгоды, чем зацепить в начале, призыв в конце (сайт, скачать приложение, "
                              "написать), тон — деловой или дерзкий…");
    return QStringLiteral("Для кого ролик (заказчик, его сотрудники), какие сценарии показать по шагам, что объяснить подробнее, темп, чем закончить…");
}

QCoro::Task<std::optional<PromoBrief>> showPromoBrief(Navigator *navigator, QString kind, QString label)
{
    // Without a navigator the answer is the same as a cancel, so callers need no separate case for
    // it.
    if (!navigator)
        co_return std::nullopt;
    const bool video = kind != QLatin1String("pdf");
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("promo-brief"),
                                       (video ? QStringLiteral("Новое видео по версии ") : QStringLiteral("Новая презентация по версии ")) + label, 12);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("promo-brief.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setFixedWidth(560);
    auto *texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    // Shared, because the segments' click handlers write these values and the accept handler reads
    // them after this code has moved on. They must start as one of the option values below, or no
    // segment would be checked. A presentation shows no segments, so its brief carries these two
    // starting values.
    auto purpose = std::make_shared<QString>(QStringLiteral("training"));
    auto orientation = std::make_shared<QString>(QStringLiteral("horizontal"));
    // The segments are built before the field and the label they update, so their handlers get an
    // empty shared slot that is filled further down. Capturing the widget pointers themselves
    // would capture them before they exist.
    auto fieldRef = std::make_shared<QPointer<QPlainTextEdit>>();
    auto formatRef = std::make_shared<QPointer<QLabel>>();
    if (video) {
        texts->addWidget(briefLabel(QStringLiteral("Назначение"), content));
        texts->addLayout(segments(content, QStringLiteral("promo-brief.purpose"),
                                  {{QStringLiteral("Обучающее — заказчику"), QStringLiteral("training")},
                                   {QStringLiteral("Продающее — YouTube, соцсети"), QStringLiteral("selling")}},
                                  purpose, [fieldRef, purpose, kind] {
                                      if (*fieldRef)
                                          (*fieldRef)->setPlaceholderText(promoBriefHint(kind, *purpose));
                                  }));
        texts->addWidget(briefLabel(QStringLiteral("Формат"), content));
        texts->addLayout(segments(content, QStringLiteral("promo-brief.orientation"),
                                  {{QStringLiteral("Горизонтальное 16:9"), QStringLiteral("horizontal")},
                                   {QStringLiteral("Вертикальное 9:16"), QStringLiteral("vertical")}},
                                  orientation, [formatRef, orientation] {
                                      if (*formatRef)
                                          (*formatRef)->setText(formatNote(*orientation));
                                  }));
        QLabel *format = briefLabel(formatNote(*orientation), content, 12);
        *formatRef = format;
        format->setObjectName(QStringLiteral("promo-brief.format"));
        setStyleRole(format, "role", QStringLiteral("muted"));
        texts->addWidget(format);
    }
    // From here on the two kinds share the layout; only the wording and the hint differ.
    texts->addWidget(briefLabel(video ? QStringLiteral("Что должно быть в ролике") : QStringLiteral("Что должно быть в презентации"), content));
    QPlainTextEdit *field = linesField(content, QStringLiteral("promo-brief.text"), promoBriefHint(kind, *purpose), 4, 10);
    *fieldRef = field;
    texts->addWidget(field);
    QLabel *about = briefLabel(QStringLiteral("Агент берёт всё о продукте из материалов проекта и этой версии; здесь — что важно именно вам."), content, 12);
    setStyleRole(about, "role", QStringLiteral("muted"));
    texts->addWidget(about);
    texts->addStretch(1);
    scroll->setWidget(content);
    // The content is fixed at 560 pixels and the horizontal bar is off, so 16 more leave room for
    // the vertical scroll bar beside it.
    scroll->setMinimumWidth(560 + 16);
    // The whole content shows while the screen has room; a smaller screen scrolls it.
    scroll->setMinimumHeight(std::min(content->sizeHint().height() + 24, 560));
    column->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = briefButton(QStringLiteral("Отмена"), QStringLiteral("promo-brief.cancel"), QStringLiteral("text"), dialog);
    QPushButton *start = briefButton(QStringLiteral("Собрать"), QStringLiteral("promo-brief.start"), QStringLiteral("filled"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    column->addLayout(buttons);
    // The field starts empty, so the button starts disabled; textChanged then enables it by the
    // same trimmed test that acceptTyped() repeats on the click.
    start->setEnabled(false);
    QObject::connect(field, &QPlainTextEdit::textChanged, start, [field, start] { start->setEnabled(!field->toPlainText().trimmed().isEmpty()); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Held by both the accept handler and this coroutine, so the brief does not depend on the
    // dialog still being there after the wait.
    auto result = std::make_shared<std::optional<PromoBrief>>();
    acceptTyped(dialog, start, field, QStringLiteral("promo-brief.start"),
                [purpose, orientation, result](const QString &text) { *result = PromoBrief{text, *purpose, *orientation, {}}; });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("promo-brief")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    // Filled by now: the start button stores the brief before it accepts.
    co_return *result;
}

QCoro::Task<std::optional<QString>> askPromoNote(Navigator *navigator, QString title)
{
    // Same course as showPromoBrief(), with a single field of 3 to 8 lines and a plain string as
    // the kept value.
    if (!navigator)
        co_return std::nullopt;
    auto *dialog = new QDialog;
    QVBoxLayout *column = dialogColumn(dialog, QStringLiteral("promo-note"), title, 12);
    QPlainTextEdit *field =
        linesField(dialog, QStringLiteral("promo-note.text"), QStringLiteral("Что поменять: порядок шагов, тексты, экраны, стиль, длительность…"), 3, 8);
    field->setFixedWidth(520);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = briefButton(QStringLiteral("Отмена"), QStringLiteral("promo-note.cancel"), QStringLiteral("text"), dialog);
    QPushButton *ok = briefButton(QStringLiteral("Собрать"), QStringLiteral("promo-note.ok"), QStringLiteral("filled"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // A plain string is enough here, as the accept handler refuses an empty text; a cancel is told
    // apart by the dialog's answer.
    auto typed = std::make_shared<QString>();
    acceptTyped(dialog, ok, field, QStringLiteral("promo-note.ok"), [typed](const QString &text) { *typed = text; });
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("promo-note")));
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted)
        co_return std::nullopt;
    co_return *typed;
}

QCoro::Task<bool> askPromoCleanup(Navigator *navigator, QString label)
{
    // Not a coroutine itself: the confirm dialog's task is handed straight to the caller, who
    // awaits it.
    return showConfirmDialog(navigator, QStringLiteral("promo-cleanup"), QStringLiteral("Убрать вспомогательные файлы?"),
                             QStringLiteral("С этой машины удалится папка .trelk/promo/") + label
                                 + QStringLiteral(": скрипты, кадры, звук и промежуточные файлы. Готовые варианты уже в «Артефактах» и никуда не "
                                                  "денутся.\n\nПосле этого дорабатывать варианты этой версии будет нельзя — только собрать новый с нуля."),
                             QStringLiteral("Убрать"));
}

PromoScreenState::Dialogs promoDialogs(Navigator *navigator)
{
    // The callbacks can be called long after this returns. The guard turns null when the navigator
    // is destroyed, and the brief and the note then answer with nothing instead of using a
    // dangling pointer.
    const QPointer<Navigator> guard = navigator;
    PromoScreenState::Dialogs dialogs;
    dialogs.brief = [guard](QString kind, QString label) { return showPromoBrief(guard, std::move(kind), std::move(label)); };
    dialogs.note = [guard](QString title) { return askPromoNote(guard, std::move(title)); };
    dialogs.cleanup = [guard](QString label) { return askPromoCleanup(guard, std::move(label)); };
    dialogs.open = [](QString path) { SystemOpener::open(path); };
    return dialogs;
}
