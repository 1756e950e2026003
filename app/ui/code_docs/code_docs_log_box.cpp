/*
 * Shows the log of a code documentation run as a list. The model keeps its own copy of the lines
 * and compares it with the run's log on each refresh(), since nothing here listens to the run. The
 * box passes refresh() on to the model, then fits the list's height to the rows and keeps the view
 * at the end if it was there before.
 */
#include "ui/code_docs/code_docs_log_box.h"

#include "core/trelk_tokens.h"
#include "services/code_docs/code_docs_run.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

// The run's log as rows; lines only appended are inserted, anything else resets.
class CodeDocsLogModel : public QAbstractListModel {
public:
    explicit CodeDocsLogModel(CodeDocsRun *run, QObject *parent) : QAbstractListModel(parent), _run(run) { _lines = snapshot(); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_lines.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= _lines.size())
            return {};
        const CodeDocsLogLine &line = _lines.at(index.row());
        return QString(line.stamp() + QStringLiteral("  ") + line.text);
    }

    void refresh()
    {
        const QList<CodeDocsLogLine> now = snapshot();
        // The size test comes first because it keeps at(_lines.size() - 1) in range. Only the two
        // ends of the old copy are compared, which avoids walking a long log on each refresh.
        const bool appended = now.size() >= _lines.size()
                              && (_lines.isEmpty() || (now.first().time == _lines.first().time && now.first().text == _lines.first().text
                                                       && now.at(_lines.size() - 1).text == _lines.last().text));
        if (!appended) {
            beginResetModel();
            _lines = now;
            endResetModel();
        } else if (now.size() > _lines.size()) {
            // The last row is inclusive: going from 3 lines to 5 announces rows 3 to 4.
            beginInsertRows({}, int(_lines.size()), int(now.size()) - 1);
            _lines = now;
            endInsertRows();
        }
    }

private:
    // A destroyed run clears the QPointer and gives an empty log, so the next refresh resets the
    // rows away.
    QList<CodeDocsLogLine> snapshot() const { return _run ? _run->checklist().log() : QList<CodeDocsLogLine>(); }

    QPointer<CodeDocsRun> _run;
    QList<CodeDocsLogLine> _lines;
};

CodeDocsLogBox::CodeDocsLogBox(CodeDocsRun *run, QWidget *parent) : QFrame(parent), _model(new CodeDocsLogModel(run, this))
{
    setObjectName(QStringLiteral("codeDocsLog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    column->addStretch(1);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("codeDocsLogList"));
    _list->setModel(_model);
    _list->setUniformItemSizes(true);
    _list->setWordWrap(false);
    _list->setTextElideMode(Qt::ElideRight);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    _list->setFont(mono);
    column->addWidget(_list);
    fit();
    _list->scrollToBottom();
}

void CodeDocsLogBox::refresh()
{
    QScrollBar *bar = _list->verticalScrollBar();
    // Read before the model changes, because new rows raise the maximum. A list without a scroll
    // range has 0 >= 0 and counts as being at the bottom.
    const bool atBottom = bar->value() >= bar->maximum();
    _model->refresh();
    fit();
    if (atBottom)
        _list->scrollToBottom();
}

// A short log is only as tall as its lines, so the stretch above holds it at the bottom edge.
void CodeDocsLogBox::fit()
{
    const int rows = _model->rowCount();
    // With no rows there is no size hint to ask for, so one line of the font stands in. Three rows
    // of 15 pixels give a maximum of 47.
    const int row = rows > 0 ? _list->sizeHintForRow(0) : QFontMetrics(_list->font()).height();
    _list->setMaximumHeight(std::max(row, rows * row) + 2);
}

void CodeDocsLogBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TrelkTokens::of(palette()).border(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen on whole pixels and keeps the border inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}
