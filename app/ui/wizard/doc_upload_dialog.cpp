/*
 * Builds the dialog that asks whether the text taken from an upload may be used, and turns the
 * answer into a bool. The coroutine at the end reads the review's JSON field by field. The
 * `acceptable` flag, read once, decides the title, the lead text, whether the extracted text
 * appears and which buttons exist. The helpers before it join section titles, colour a label and
 * paint the frame around the text. The user's choice is not stored here; the caller gets it when
 * the dialog ends.
 */
#include "ui/wizard/doc_upload_dialog.h"

#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/app_style.h"
#include "ui/common/markdown_view.h"
#include "ui/common/navigator.h"
#include "ui/common/plain_label.h"
#include "ui/wizard/doc_block_parts.h"
#include "ui/wizard/wizard_cards.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Object entries give their `section`, other entries their own text form. [{"section": "A"},
// {"section": "B"}] becomes "A, B". An empty array gives an empty string, on which the caller
// leaves the whole line out.
QString sectionsOf(const Json &diff, const char *key)
{
    QStringList titles;
    for (const Json &entry : json::array(diff, key))
        titles << (entry.is_object() ? json::asText(json::field(entry, "section")) : json::textForm(entry));
    return titles.join(QStringLiteral(", "));
}

// An invalid colour, such as a default QColor(), skips the inking and leaves the label in the
// theme's ordinary text colour.
QLabel *inked(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *label = plainLabel(wizard::shown(text), 13, parent);
    if (colour.isValid())
        docparts::ink(label, colour);
    return label;
}

// The border around the extracted text, in the theme it is painted in.
class TextFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The palette is asked at each paint, so the frame needs no handler of its own for a theme
        // change.
        QPainter painter(this);
        painter.setPen(QPen(TrelkTokens::of(palette()).isDark ? QColor(0xFF3A4350) : QColor(0xFFD5D9DF), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the half pixel inset keeps the border inside the
        // widget: a frame 100 px wide gets its sides at x = 0.5 and 99.5.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

QCoro::Task<bool> showUploadReview(Navigator *navigator, Json review, QString fileName)
{
    // Without a navigator the answer equals a refusal. The test comes before the dialog is
    // created, so there is nothing to clean up.
    if (!navigator)
        co_return false;
    const bool acceptable = json::boolean(review, "acceptable");
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("doc-upload"));
    dialog->setFixedWidth(720);
    const QString title = acceptable ? QStringLiteral("Использовать эту версию?") : QStringLiteral("Текста не получилось");
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(8);
    auto *heading = plainLabel(title, 18, dialog);
    setStyleRole(heading, "role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *lead = plainLabel(acceptable ? QStringLiteral("Файл «%1» превращён в текст. Именно этот текст прочтут ворота этапа, подготовка к разработке и агент. "
                                                        "Проверьте, что заголовки и таблицы на месте.")
                                             .arg(wizard::shown(fileName))
                                       : QStringLiteral("Из файла не удалось достать текст — загрузка не станет документом."),
                            13, dialog);
    setStyleRole(lead, "role", QStringLiteral("muted"));
    column->addWidget(lead);
    // The note does not depend on `acceptable`: a failed conversion shows it as well.
    const QString note = json::asText(json::field(review, "convert_note"));
    if (!note.isEmpty())
        column->addWidget(inked(QStringLiteral("⚠ ") + note, wizard::warning, dialog));
    const Json *diff = json::field(review, "diff");
    // A diff that is absent, not an object or marked identical hides the whole block. Otherwise
    // the heading appears, and each of the three lists adds its line only when it has entries.
    if (diff && diff->is_object() && !json::boolean(*diff, "identical")) {
        auto *changes = plainLabel(QStringLiteral("Что изменится относительно текущей версии"), 13, dialog);
        changes->setFont(sizedFont(changes->font(), 13, QFont::Bold));
        column->addWidget(changes);
        if (const QString added = sectionsOf(*diff, "sections_added"); !added.isEmpty())
            column->addWidget(inked(QStringLiteral("+ ") + added, wizard::done, dialog));
        if (const QString removed = sectionsOf(*diff, "sections_removed"); !removed.isEmpty())
            column->addWidget(inked(QStringLiteral("− ") + removed, wizard::waiting, dialog));
        if (const QString changed = sectionsOf(*diff, "sections_changed"); !changed.isEmpty())
            column->addWidget(inked(QStringLiteral("~ ") + changed, QColor(), dialog));
    }
    if (acceptable) {
        auto *frame = new TextFrame(dialog);
        frame->setMaximumHeight(420);
        auto *inside = new QVBoxLayout(frame);
        // One pixel on each side keeps the scroll area from covering the border that TextFrame
        // paints.
        inside->setContentsMargins(1, 1, 1, 1);
        auto *box = new QScrollArea(frame);
        box->setObjectName(QStringLiteral("doc-upload.text"));
        // The text takes the width of the scroll area, which matters because the horizontal scroll
        // bar is off; a long text scrolls vertically within the 420 px limit.
        box->setWidgetResizable(true);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setFrameShape(QFrame::NoFrame);
        auto *text = new MarkdownView(json::asText(json::field(review, "markdown")), box);
        text->setContentsMargins(10, 8, 10, 8);
        box->setWidget(text);
        inside->addWidget(box);
        column->addWidget(frame, 1);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The same button closes the dialog in both cases, and either label ends in reject().
    auto *refuse = new QPushButton(acceptable ? QStringLiteral("Нет, не принимать") : QStringLiteral("Закрыть"), dialog);
    refuse->setObjectName(QStringLiteral("doc-upload.refuse"));
    setStyleRole(refuse, "variant", QStringLiteral("text"));
    refuse->setFont(sizedFont(refuse->font(), 14));
    buttons->addWidget(refuse);
    QObject::connect(refuse, &QPushButton::clicked, dialog, &QDialog::reject);
    if (acceptable) {
        auto *use = new QPushButton(QStringLiteral("Да, использовать"), dialog);
        use->setObjectName(QStringLiteral("doc-upload.confirm"));
        setStyleRole(use, "variant", QStringLiteral("filled"));
        use->setFont(sizedFont(use->font(), 14));
        buttons->addWidget(use);
        QObject::connect(use, &QPushButton::clicked, dialog, Telemetry::on(QStringLiteral("doc-upload.confirm"), [dialog] { dialog->accept(); }));
    }
    column->addLayout(buttons);
    auto showing = navigator->showDialog(dialog, Telemetry::dialog(QStringLiteral("doc-upload")));
    const int result = co_await std::move(showing);
    // Closing the dialog by other means than the confirm button gives false, and `acceptable` is
    // tested again so that an upload without text cannot give true.
    co_return acceptable && result == QDialog::Accepted;
}
