/*
 * Feeds the project grid with data and paints each card by hand. The model keeps the projects and,
 * row for row beside them, their marks; a notice from the project activity makes it compute the
 * marks afresh and report the rows that differ. Painting reads everything through the model's
 * roles and works the first row from right to left: the chip returns where the badge must end, and
 * the badge where the name must end. The last row is measured first and drawn second, so both
 * halves must use the same fonts and gaps.
 */
#include "ui/projects/project_card_delegate.h"

#include "core/trelk_tokens.h"
#include "services/projects/project_activity.h"
#include "services/projects/project_work.h"
#include "services/shell/notices.h"
#include "ui/common/plain_text.h"
#include "ui/common/status_colours.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace {

// Paint insets the card's content by this much and ringRect counts its top from it, so the ring
// stays level with the name.
constexpr int pad = 14;

QFont sized(const QFont &base, qreal px, bool bold = false)
{
    // Pixel sizes are whole numbers here: the cast drops the fraction, so a request for 12.5 gives
    // a 12 px font.
    QFont font = base;
    font.setPixelSize(int(px));
    font.setBold(bold);
    return font;
}

// The last row's texts, a little smaller than the lines above, so that a stage with its phase and a
// customer's name fit side by side in a card of the grid.
QFont lastRowFont(const QFont &base)
{
    // Both lastRow, which measures, and paintCardLastRow, which draws, take the font from here;
    // two different sizes would make texts overrun the room worked out for them.
    return sized(base, 11);
}

QRect ringRect(const QRect &card, int nameRight)
{
    // Six px of gap and a 14 px ring make 20, which fits the 22 px that paintCardName takes off
    // the name's space while work runs.
    return QRect(nameRight + 6, card.top() + pad + 2, 14, 14);
}

// Draws `text` in up to `lines` lines inside `rect`, the last one cut with an ellipsis.
void drawWrapped(QPainter *painter, const QRect &rect, const QString &text, int lines)
{
    const QFontMetrics metrics(painter->font());
    QTextLayout layout(text, painter->font());
    layout.beginLayout();
    int y = rect.top();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        const bool last = n == lines - 1;
        // The last allowed line takes the whole rest of the text instead of its own share, so that
        // elidedText has something to cut. With two lines, a text wrapping into four shows its
        // first line whole and lines two to four joined, ended by an ellipsis.
        const QString piece = text.mid(line.textStart(), last ? text.size() : line.textLength());
        painter->drawText(QRect(rect.left(), y, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          last ? metrics.elidedText(piece.simplified(), Qt::ElideRight, rect.width()) : piece.trimmed());
        y += metrics.height();
    }
    layout.endLayout();
}

} // namespace

ProjectListModel::ProjectListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(&ProjectActivity::instance(), &Notifier::changed, this, &ProjectListModel::refreshMarks);
}

ProjectListModel::Marks ProjectListModel::marksOf(const Project &project)
{
    // The badge shows one sum: 2 unread coding messages and 3 unread notices read as 5.
    return {ProjectWork::codingUnread(project.id) + Notices::instance().unread(project.id),
            ProjectActivity::instance().workingFor(project.id)};
}

void ProjectListModel::setProjects(const QList<Project> &projects)
{
    // Views may read the model as soon as the reset ends, so both lists are filled inside it.
    // _marks must hold one entry per project in the same order, since data() and refreshMarks()
    // use a project's row as the index into it.
    beginResetModel();
    _projects = projects;
    _marks.clear();
    for (const Project &project : _projects)
        _marks << marksOf(project);
    endResetModel();
}

void ProjectListModel::refreshMarks()
{
    for (int row = 0; row < _projects.size(); ++row) {
        Marks marks = marksOf(_projects.at(row));
        if (marks == _marks.at(row))
            continue;
        // Stored before the signal, because a view answering dataChanged reads the new values back
        // through data().
        _marks[row] = std::move(marks);
        Q_EMIT dataChanged(index(row), index(row), {UnreadRole, WorkingRole});
    }
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _projects.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _projects.at(index.row()).name;
    case ProjectRole:
        return QVariant::fromValue(_projects.at(index.row()));
    case UnreadRole:
        return _marks.at(index.row()).unread;
    case WorkingRole:
        return _marks.at(index.row()).working;
    default:
        return {};
    }
}

std::pair<QString, QColor> ProjectCardDelegate::statusChip(const QString &status)
{
    if (status == QLatin1String("active"))
        return {QStringLiteral("в работе"), statuscolour::green};
    if (status == QLatin1String("paused"))
        return {QStringLiteral("пауза"), statuscolour::amber};
    if (status == QLatin1String("production"))
        return {QStringLiteral("прод"), QColor(0x1B, 0x56, 0xCA)};
    if (status == QLatin1String("archived"))
        return {QStringLiteral("архив"), QColor(0x62, 0x6A, 0x75)};
    // An unknown status shows its own word in grey. An empty one gives an empty text, for which
    // paintCardChip draws nothing and keeps no room.
    return {status, QColor(0x62, 0x6A, 0x75)};
}

QSize ProjectCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const { return _size; }

ProjectCardDelegate::LastRow ProjectCardDelegate::lastRow(const Project &project, const QFont &base, int width)
{
    const QFontMetrics small(lastRowFont(base));
    const QFontMetrics env(sized(base, 10));
    LastRow row;
    // Questions are shown in stage 1 only, and a count of zero leaves the text empty so that it
    // takes no room.
    if (project.stage == 1 && project.openQuestions > 0)
        row.questions = QStringLiteral("❓ ") + QString::number(project.openQuestions);
    QString stage = project.isExpress() ? QStringLiteral("без согласований") : QStringLiteral("Этап ") + QString::number(project.stage);
    if (!project.isExpress() && !project.phaseLabel.isEmpty())
        stage += QStringLiteral(" · ") + project.phaseLabel;
    // Each mark is its dot (8 px and 4 of air) and its label, 10 px before the next.
    const int marks = env.horizontalAdvance(QStringLiteral("prod")) + env.horizontalAdvance(QStringLiteral("dev")) + 2 * 22;
    const int questions = row.questions.isEmpty() ? 0 : small.horizontalAdvance(row.questions) + 8;
    // The environment marks and the questions are never cut: they come off first, and stage and
    // customer share what is left. The clamp keeps a very narrow card from giving a negative room.
    const int room = std::max(0, width - marks - questions - (project.customer.isEmpty() ? 0 : 10));
    const int stageWants = small.horizontalAdvance(stage);
    const int customerWants = project.customer.isEmpty() ? 0 : small.horizontalAdvance(project.customer);
    // Where both do not fit, the customer keeps at least a third of the room and the stage the rest.
    int customerRoom = customerWants;
    // With a room of 150, a stage wanting 120 and a customer wanting 80, the customer gets max(50,
    // 30) = 50 and is cut. A stage wanting 60 beside a customer wanting 120 leaves max(50, 90) =
    // 90, so the stage stays whole.
    if (stageWants + customerWants > room)
        customerRoom = std::min(customerWants, std::max(room / 3, room - stageWants));
    // A text measured to fit is kept whole: eliding at its own rounded width could still cut it.
    row.customer = customerRoom >= customerWants ? project.customer : small.elidedText(project.customer, Qt::ElideRight, customerRoom);
    // Measured again after the cut: an elided text is often narrower than its room, and the stage
    // gains the difference.
    const int customerWidth = row.customer.isEmpty() ? 0 : small.horizontalAdvance(row.customer) + 10;
    const int stageRoom = std::max(0, width - marks - questions - customerWidth);
    row.stage = stageRoom >= stageWants ? stage : small.elidedText(stage, Qt::ElideRight, stageRoom);
    return row;
}

namespace {

// The status chip at the right end of the first row; gives where what stands left of it must end.
int paintCardChip(QPainter *painter, const TrelkTokens &tokens, const QRect &inner, const QFont &base, const QString &status)
{
    const auto [chipText, chipColor] = ProjectCardDelegate::statusChip(status);
    const QFont chipFont = sized(base, 11, true);
    const QFontMetrics chipMetrics(chipFont);
    const int chipWidth = chipMetrics.horizontalAdvance(chipText) + 16;
    const QRect chip(inner.right() - chipWidth, inner.top(), chipWidth, 20);
    if (!chipText.isEmpty()) {
        QColor soft = chipColor;
        // The same 0.12 returns as a weight in `under` below, and the two change together. Over a
        // white surface, a chip colour with red 27 gives a red of 0.88 × 255 + 0.12 × 27, about
        // 228.
        soft.setAlphaF(0.12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(soft);
        painter->drawRoundedRect(chip, 10, 10);
        painter->setFont(chipFont);
        // The chip's wash over the card, so that its text stays readable in the dark variant too.
        const QColor under = QColor::fromRgbF(tokens.surface().redF() * 0.88f + chipColor.redF() * 0.12f,
                                              tokens.surface().greenF() * 0.88f + chipColor.greenF() * 0.12f,
                                              tokens.surface().blueF() * 0.88f + chipColor.blueF() * 0.12f);
        painter->setPen(tokens.legible(chipColor, under));
        painter->drawText(chip, Qt::AlignCenter, chipText);
    }

    return chipText.isEmpty() ? inner.right() : chip.left() - 8;
}

// The unread count ending at `right`; gives where the name must end.
int paintCardBadge(QPainter *painter, const QRect &inner, const QFont &base, int unread, int right)
{
    if (unread > 0) {
        const QFont badgeFont = sized(base, 11, true);
        const QString count = QString::number(unread);
        // At least as wide as the badge is tall, so one digit sits in a circle; a 21 px number
        // widens it to 31.
        const int width = std::max(20, QFontMetrics(badgeFont).horizontalAdvance(count) + 10);
        const QRect badge(right - width, inner.top(), width, 20);
        painter->setPen(Qt::NoPen);
        painter->setBrush(TrelkTokens::danger());
        painter->drawRoundedRect(badge, 10, 10);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, count);
        return badge.left() - 8;
    }
    return right;
}

// The name up to `right`, the ring of running work after it.
void paintCardName(QPainter *painter, const TrelkTokens &tokens, const QRect &card, const QRect &inner, const QFont &base,
                   const QString &projectName, bool working, int right)
{
    const QFont nameFont = sized(base, 16, true);
    painter->setFont(nameFont);
    painter->setPen(tokens.mainText());
    // The ring's room is set aside before eliding, so a long name is cut earlier instead of
    // pushing the ring under the badge.
    const int nameSpace = right - inner.left() - (working ? 22 : 0);
    const QString name = QFontMetrics(nameFont).elidedText(projectName, Qt::ElideRight, std::max(0, nameSpace));
    const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(name);
    painter->drawText(QRect(inner.left(), inner.top(), nameSpace, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (working) {
        const QRect ring = ringRect(card, inner.left() + nameWidth);
        painter->setPen(QPen(tokens.border(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(ring);
        painter->setPen(QPen(tokens.accent(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one
        // starts at twelve and runs 120 degrees clockwise to four.
        painter->drawArc(ring, 90 * 16, -120 * 16);
    }
}

void paintCardProgress(QPainter *painter, const TrelkTokens &tokens, const QRect &inner, const QFont &base, const Project &project)
{
    const int barY = inner.bottom() - 30;
    if (project.isExpress()) {
        painter->setFont(sized(base, 12.5, true));
        painter->setPen(tokens.legible(statuscolour::amber));
        painter->drawText(QRect(inner.left(), barY - 6, inner.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("⚡ Экспресс"));
    } else {
        const int total = std::max(1, project.stagesTotal);
        const qreal gap = 3;
        // With an inner width of 391 and five stages, each segment is (391 - 12) / 5 = 75.8 px
        // wide and the third starts 157.6 px from the left; the fractions are kept so the row ends
        // flush.
        const qreal width = (inner.width() - gap * (total - 1)) / total;
        painter->setPen(Qt::NoPen);
        // Stages count from 1 and the current one is filled too: stage 3 of 5 fills three
        // segments.
        for (int i = 1; i <= total; ++i) {
            // The stages not reached yet stand out from the card as well (the fill colour read 1.1:1).
            painter->setBrush(i <= project.stage ? tokens.accent() : tokens.controlBorder());
            painter->drawRoundedRect(QRectF(inner.left() + (i - 1) * (width + gap), barY, width, 5), 2, 2);
        }
    }
}

// The stage text at the left, the environment marks and the customer at the right end.
void paintCardLastRow(QPainter *painter, const TrelkTokens &tokens, const QRect &inner, const QFont &base, const Project &project)
{
    const QRect row(inner.left(), inner.bottom() - 16, inner.width(), 16);
    const ProjectCardDelegate::LastRow texts = ProjectCardDelegate::lastRow(project, base, row.width());
    const QFont rowFont = lastRowFont(base);
    const QFontMetrics smallMetrics(rowFont);
    // Drawing goes leftwards from here: `end` is the right edge of what comes next, so the order
    // read on the card is dev, prod, customer.
    int end = row.right();
    if (!texts.customer.isEmpty()) {
        const int width = smallMetrics.horizontalAdvance(texts.customer);
        painter->setFont(rowFont);
        painter->setPen(tokens.muted());
        painter->drawText(QRect(end - width, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter, texts.customer);
        end -= width + 10;
    }
    const QFont envFont = sized(base, 10);
    const QFontMetrics envMetrics(envFont);
    for (const auto &[label, value] : {std::pair{QStringLiteral("prod"), project.infraProd},
                                      std::pair{QStringLiteral("dev"), project.infraDev}}) {
        const int width = envMetrics.horizontalAdvance(label);
        painter->setFont(envFont);
        painter->setPen(tokens.muted());
        painter->drawText(QRect(end - width, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter, label);
        painter->setPen(Qt::NoPen);
        // Only the exact word done gives green; any other value, an empty one included, stays
        // grey.
        painter->setBrush(value == QLatin1String("done") ? statuscolour::green : QColor(0xDB, 0xDE, 0xE3));
        painter->drawEllipse(QRect(end - width - 12, row.center().y() - 4, 8, 8));
        // The label, 12 px for its dot and 10 before the next mark: the same 22 that lastRow sets
        // aside per mark.
        end -= width + 22;
    }
    painter->setFont(rowFont);
    const int stageWidth = smallMetrics.horizontalAdvance(texts.stage);
    painter->setPen(tokens.muted());
    painter->drawText(QRect(row.left(), row.top(), stageWidth + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter, texts.stage);
    if (!texts.questions.isEmpty()) {
        painter->setPen(tokens.legible(statuscolour::amber));
        const int x = row.left() + stageWidth + 8;
        painter->drawText(QRect(x, row.top(), smallMetrics.horizontalAdvance(texts.questions) + 1, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, texts.questions);
    }
}

} // namespace

void ProjectCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant record = index.data(ProjectListModel::ProjectRole);
    // A row without a record draws nothing; this returns before save(), so nothing has to be
    // restored.
    if (!record.canConvert<Project>())
        return;
    const Project project = record.value<Project>();
    const TrelkTokens tokens = TrelkTokens::of(option.palette);
    const QRect card = option.rect.adjusted(0, 0, -1, -1);
    const bool hover = option.state & QStyle::State_MouseOver;

    // The helpers change pen, brush and font freely on a painter that belongs to the view;
    // restore() at the end undoes it all for the next item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(hover ? tokens.accent() : tokens.border(), 1));
    painter->setBrush(tokens.surface());
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QRect inner = card.adjusted(pad, pad, -pad, -pad);
    const QFont base = option.font;

    // Status chip at the right of the first row.
    const int chipEnd = paintCardChip(painter, tokens, inner, base, project.status);
    // Unread badge left of the chip, work ring after the name.
    const int right = paintCardBadge(painter, inner, base, index.data(ProjectListModel::UnreadRole).toInt(), chipEnd);
    paintCardName(painter, tokens, card, inner, base, project.name, !index.data(ProjectListModel::WorkingRole).toString().isEmpty(), right);

    // Function and workgroup; description.
    int y = inner.top() + 26;
    QStringList who;
    if (!project.funcLabel.isEmpty())
        who << project.funcLabel;
    if (!project.workgroup.isEmpty())
        who << project.workgroup;
    const QFont small = sized(base, 12.5);
    painter->setFont(small);
    painter->setPen(tokens.muted());
    painter->drawText(QRect(inner.left(), y, inner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(who.join(QStringLiteral(" · ")), Qt::ElideRight, inner.width()));
    y += 22;
    painter->setFont(sized(base, 13));
    painter->setPen(tokens.mainText());
    // The line count sets the limit: drawWrapped reads only the left, top and width of this
    // rectangle, not its 36 px height.
    drawWrapped(painter, QRect(inner.left(), y, inner.width(), 36), project.description, 2);

    // Progress: express mark or stage segments.
    paintCardProgress(painter, tokens, inner, base, project);

    // Last row: the stage text at the left, the environment marks and the customer at the right end.
    paintCardLastRow(painter, tokens, inner, base, project);
    painter->restore();
}

bool ProjectCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString working = index.data(ProjectListModel::WorkingRole).toString();
    if (working.isEmpty()) {
        // Takes away a tip still open from a card with running work when the pointer is now on an
        // idle one.
        QToolTip::hideText();
        return true;
    }
    showPlainToolTip(event->globalPos(), working, view);
    return true;
}
