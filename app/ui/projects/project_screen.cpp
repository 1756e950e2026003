/*
 * Builds the screen of one project: a title bar, a rail of tabs and a body holding the section of
 * the chosen tab. The shared ProjectScreenState drives it: a tap on the rail or a mode button only
 * changes the selection there. A change notice from it leads to refresh(), which compares the
 * state with what was last shown and rebuilds rail and section, or switches just the design mode.
 * Changes of the rail's marks repaint the entries without a rebuild. The title bar shares its
 * width between name and user by measuring texts, so it is worked out anew when width or colours
 * change.
 */
#include "ui/projects/project_screen.h"

#include "core/app_settings.h"
#include "core/trelk_tokens.h"
#include "services/platform_client/telemetry.h"
#include "ui/common/divider.h"
#include "ui/common/icons.h"
#include "ui/common/plain_text.h"
#include "ui/projects/project_screen_state.h"
#include "ui/projects/project_sections.h"
#include "ui/projects/project_tab_icons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The rail's column and the label measurements both rest on this constant: an entry works out its
// height in the constructor, before a layout has given it a width.
constexpr int kRailWidth = 112;

// One entry of the rail: icon with its work line and badge, the title under it.
class RailEntry : public QWidget {
public:
    RailEntry(ProjectScreenState *state, ProjectTab tab, bool selected, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _state(state), _tab(tab), _title(projectTabTitle(tab)), _selected(selected), _onTap(std::move(onTap))
    {
        // The height is fixed once, here: two lines with a spacing of 14 px make 28 + 28 + 3 = 59.
        // It calls labelLines(), so _title and _selected must be set already, which the
        // initialiser list sees to.
        setFixedHeight(kLabelTop + labelLines() * QFontMetrics(labelFont()).lineSpacing() + kBottom);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("rail.") + projectTabKey(_tab));
        setAccessibleName(_title);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            const auto *help = static_cast<QHelpEvent *>(event);
            const auto badge = _state->rail().badge(_tab);
            const QString work = _state->rail().workText(_tab);
            const QString tip = badge && !badge->tooltip.isEmpty() ? badge->tooltip : work;
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                showPlainToolTip(help->globalPos(), tip, this);
            return true;
        }
        return QWidget::event(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release inside the entry, so dragging off cancels the tap. The tap may rebuild
        // the rail and retire this very entry; nothing of it is touched after the call.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

    void paintEvent(QPaintEvent *) override
    {
        const TrelkTokens tokens = TrelkTokens::of(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(tokens.accentSoft());
            p.drawRoundedRect(QRectF(rect()).adjusted(kHighlightInset, 2, -kHighlightInset, -2), 8, 8);
        }
        const QColor color = _selected ? tokens.accent() : tokens.muted();
        const int iconX = (width() - 22) / 2;
        p.drawPixmap(iconX, kIconTop, projectTabIcon(projectTabKey(_tab), color, 22, devicePixelRatioF()));
        if (!_state->rail().workText(_tab).isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(tokens.fill());
            const QRectF line((width() - 26) / 2.0, kIconTop + 23, 26, 3);
            p.drawRoundedRect(line, 1.5, 1.5);
            // The accent part runs along the line; painting asks for the next frame only while shown.
            const qreal phase = (QDateTime::currentMSecsSinceEpoch() % 1200) / 1200.0;
            // A 12 px piece travels 26 + 12 = 38 px in 1200 ms: it starts just left of the line,
            // stands 7 px in at 600 ms and leaves at the right. The clip hides what sticks out at
            // both ends.
            p.setClipRect(line);
            p.setBrush(tokens.accent());
            p.drawRoundedRect(QRectF(line.left() - 12 + phase * 38, line.top(), 12, 3), 1.5, 1.5);
            p.setClipping(false);
            // Each painted frame asks for the next one 40 ms later. The chain ends when work stops
            // or the entry is no longer painted, and the timer dies with the entry because `this`
            // is its context.
            QTimer::singleShot(40, this, qOverload<>(&QWidget::update));
        }
        if (const auto badge = _state->rail().badge(_tab)) {
            QFont font = p.font();
            font.setPixelSize(10);
            font.setBold(true);
            p.setFont(font);
            const int w = std::max(16, QFontMetrics(font).horizontalAdvance(badge->text) + 8);
            // kIconTop - 3 is -1 with the present value; the clamp keeps the badge from being cut
            // at the entry's top edge.
            const QRect chip(iconX + 14, std::max(0, kIconTop - 3), w, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(badge->color);
            p.drawRoundedRect(chip, 8, 8);
            p.setPen(Qt::white);
            p.drawText(chip, Qt::AlignCenter, badge->text);
        }
        p.setFont(labelFont());
        p.setPen(_selected ? tokens.accent() : tokens.mainText());
        p.drawText(labelRect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _title);
    }

private:
    // Tight enough that every section of a project fits a 720 px window above the agents' footer.
    static constexpr int kIconTop = 2;
    // Icon and work line end above this: the line starts at 2 + 23 = 25 and is 3 px high, so the
    // label begins right under it.
    static constexpr int kLabelTop = 28;
    static constexpr int kBottom = 3;
    static constexpr int kHighlightInset = 6;

    // The label lies inside the highlight with a pixel of air at its sides.
    QRect labelRect() const
    {
        // Takes kRailWidth instead of width(), giving 112 - 14 = 98 px at any time; only the
        // height part depends on the widget's size, and measuring does not use it.
        return QRect(kHighlightInset + 1, kLabelTop, kRailWidth - 2 * (kHighlightInset + 1), height() - kLabelTop - 2);
    }
    // Every entry takes the bold face's measure, so the selected one fits where the others do, and one
    // size: the largest at which no word of any section's title is cut, so no label is drawn smaller.
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setBold(true);
        const int room = labelRect().width();
        QStringList words;
        // Goes by number from 0 to admin, so admin has to stay the last value of ProjectTab: a
        // title after it would not be measured.
        for (int tab = 0; tab <= int(ProjectTab::admin); ++tab)
            words << projectTabTitle(ProjectTab(tab)).split(QLatin1Char(' '));
        // Tries 11, 10, then 9 px and stops at the first size where the longest word fits. If none
        // does, the font keeps 9.
        for (int px = 11; px >= 9; --px) {
            font.setPixelSize(px);
            const QFontMetrics metrics(font);
            if (std::all_of(words.begin(), words.end(),
                            [&](const QString &word) { return metrics.horizontalAdvance(word) <= room; }))
                break;
        }
        font.setBold(_selected);
        return font;
    }
    int labelLines() const
    {
        // Measured in bold whether selected or not, so an entry keeps its height when the
        // selection moves.
        QFont bold = labelFont();
        bold.setBold(true);
        // The 1000 px are only room to wrap in. A box of 30 px at a spacing of 14 is 2.14, so two
        // lines; 15 px is 1.07, so one.
        const QRect needed = QFontMetrics(bold).boundingRect(QRect(0, 0, labelRect().width(), 1000),
                                                             Qt::AlignHCenter | Qt::TextWordWrap, _title);
        // Rounded, not raised: the box of one line is a pixel or two taller than its line spacing.
        return std::max(1, qRound(double(needed.height()) / QFontMetrics(bold).lineSpacing()));
    }

    ProjectScreenState *_state;
    ProjectTab _tab;
    QString _title;
    bool _selected;
    std::function<void()> _onTap;
};

QWidget *emptyBody(QWidget *parent)
{
    auto *empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("section.empty"));
    return empty;
}

} // namespace

ProjectScreen::ProjectScreen(const Project &project, const QString &userId,
                             std::function<void(const QString &)> onRenamed, std::function<void()> onDeleted,
                             QWidget *parent)
    : QWidget(parent), _state(new ProjectScreenState(project, userId, this)), _onRenamed(std::move(onRenamed)),
      _onDeleted(std::move(onDeleted))
{
    setObjectName(QStringLiteral("tabs.project.") + project.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleBar = new QWidget(this);
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 8, 16, 8);
    titleRow->setSpacing(10);
    auto *titleBox = new QWidget(titleBar);
    auto *titleBoxRow = new QHBoxLayout(titleBox);
    titleBoxRow->setContentsMargins(0, 0, 0, 0);
    _name = new QLabel(titleBox);
    // Without this a QLabel guesses the format, and a project name containing tags would be
    // rendered as rich text.
    _name->setTextFormat(Qt::PlainText);
    _name->setObjectName(QStringLiteral("project.name"));
    QFont nameFont = _name->font();
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    _name->setFont(nameFont);
    _name->setMinimumWidth(40);
    titleBoxRow->addWidget(_name);
    _slug = new QPushButton(titleBox);
    _slug->setProperty("variant", QStringLiteral("text"));
    setPlainToolTip(_slug, QStringLiteral("Скопировать слаг"));
    _slug->setMaximumWidth(176);
    // The slug is read at the click, not when the screen is built. refreshTitle() knows the
    // confirmation by its exact wording, so both places must use the same string. The button as
    // the timer's context drops the reset if the button is gone.
    const auto copySlug = Telemetry::on(QStringLiteral("project.slug.copy"), [this] {
        QApplication::clipboard()->setText(_state->project().slug);
        _slug->setText(QStringLiteral("Слаг скопирован"));
        QTimer::singleShot(4000, _slug, [this] { _slug->setText(_state->project().slug); });
    });
    connect(_slug, &QPushButton::clicked, this, [copySlug] { copySlug(); });
    titleBoxRow->addWidget(_slug);
    titleBoxRow->addStretch(1);
    _titleBox = titleBox;
    // Ignored makes the layout go by the stretch factors instead of the texts' size hints, so
    // refreshTitle() decides the widths and a longer text does not claim room by itself.
    titleBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(titleBox, 3);
    // The user's chip: a pill with a person icon, cut to the room of its two parts.
    _whoBox = new QWidget(titleBar);
    auto *whoBoxRow = new QHBoxLayout(_whoBox);
    whoBoxRow->setContentsMargins(0, 0, 0, 0);
    _whoChip = new QWidget(_whoBox);
    _whoChip->setObjectName(QStringLiteral("whoChip"));
    _whoChip->setAttribute(Qt::WA_StyledBackground);
    auto *chipRow = new QHBoxLayout(_whoChip);
    chipRow->setContentsMargins(8, 3, 12, 3);
    chipRow->setSpacing(6);
    _whoIcon = new QLabel(_whoChip);
    _whoIcon->setTextFormat(Qt::PlainText);
    chipRow->addWidget(_whoIcon);
    _who = new QLabel(_whoChip);
    _who->setTextFormat(Qt::PlainText);
    _who->setObjectName(QStringLiteral("project.who"));
    chipRow->addWidget(_who);
    whoBoxRow->addWidget(_whoChip);
    whoBoxRow->addStretch(1);
    _whoBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(_whoBox, 2);

    auto *stageRow = new QHBoxLayout;
    stageRow->setSpacing(4);
    _stageIcon = new QLabel(titleBar);
    _stageIcon->setTextFormat(Qt::PlainText);
    stageRow->addWidget(_stageIcon);
    _stage = new QLabel(titleBar);
    _stage->setTextFormat(Qt::PlainText);
    stageRow->addWidget(_stage);
    titleRow->addLayout(stageRow);
    _info = new QPushButton(titleBar);
    _info->setIconSize(QSize(18, 18));
    _info->setProperty("variant", QStringLiteral("text"));
    setPlainToolTip(_info, QStringLiteral("Что нужно для следующего этапа"));
    // Hooks are read when used, never when a screen is built: a step may install one later.
    const auto stageInfo = Telemetry::on(QStringLiteral("project.stage-info"), [this] {
        if (ProjectScreenState::hooks().stageInfo.installed())
            ProjectScreenState::hooks().stageInfo(this, _state->project());
    });
    connect(_info, &QPushButton::clicked, this, stageInfo);
    titleRow->addWidget(_info);
    // The boxes get their widths from the layout, also when the screen itself keeps its size, for
    // instance when the stage text grows; eventFilter() then fits the texts again.
    _titleBox->installEventFilter(this);
    _whoBox->installEventFilter(this);
    column->addWidget(titleBar);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *main = new QHBoxLayout;
    main->setSpacing(0);
    auto *railBox = new QWidget(this);
    railBox->setFixedWidth(kRailWidth);
    auto *railBoxColumn = new QVBoxLayout(railBox);
    railBoxColumn->setContentsMargins(0, 0, 0, 0);
    railBoxColumn->setSpacing(0);
    auto *railScroll = new QScrollArea(railBox);
    railScroll->setWidgetResizable(true);
    railScroll->setFrameShape(QFrame::NoFrame);
    railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rail = new QWidget(railScroll);
    _railColumn = new QVBoxLayout(_rail);
    _railColumn->setContentsMargins(0, 4, 0, 4);
    _railColumn->setSpacing(0);
    railScroll->setWidget(_rail);
    // The scroll bar, when the rail needs one, widens the column instead of narrowing the entries.
    railScroll->verticalScrollBar()->installEventFilter(this);
    _railBox = railBox;
    railBoxColumn->addWidget(railScroll, 1);
    // The usage part goes below the scroll area, so it stays in sight while the tabs scroll.
    // Clients do not get it, and a null from create() just leaves the place empty.
    if (!_state->client())
        if (QWidget *usage = ProjectSections::create(ProjectPart::agentUsageRail, sectionContext()))
            railBoxColumn->addWidget(usage);
    main->addWidget(railBox);
    main->addWidget(new Divider(Qt::Vertical, this));
    _body = new QWidget(this);
    _bodyColumn = new QVBoxLayout(_body);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    main->addWidget(_body, 1);
    column->addLayout(main, 1);

    connect(_state, &Notifier::changed, this, &ProjectScreen::refresh);
    // Badges and work lines are read from the state while painting, so a repaint of the entries is
    // enough. The cast passes over the rail's layout, which is a child too.
    connect(&_state->rail(), &Notifier::changed, _rail, [this] { _rail->update(); for (QObject *child : _rail->children()) if (auto *w = qobject_cast<QWidget *>(child)) w->update(); });
    if (AppSettings *settings = AppSettings::instance())
        connect(settings, &Notifier::changed, this, &ProjectScreen::refreshTitle);
    refresh();
}

// Called while the state still lives; as a child object it is deleted only later, in the QWidget
// part of the destructor.
ProjectScreen::~ProjectScreen() { _state->dispose(); }

void ProjectScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _state->start();
    Telemetry::screenOf(this, _state->selection().screenReport(), _state->project().id);
}

void ProjectScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The chip's style sheet and the icons hold colours worked out earlier; they do not follow the
    // palette by themselves.
    if (event->type() == QEvent::PaletteChange)
        refreshTitle();
}

void ProjectScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshTitle();
}

bool ProjectScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The title's two parts share what the bar leaves them: their texts follow their new widths.
    if ((watched == _titleBox || watched == _whoBox) && event->type() == QEvent::Resize)
        refreshTitle();
    // A theme switch restyles the bar and may change its width while it stays shown.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::StyleChange) {
        auto *bar = qobject_cast<QScrollBar *>(watched);
        const bool shown = event->type() == QEvent::Show || (event->type() == QEvent::StyleChange && bar && bar->isVisible());
        // A 14 px bar makes the column 126 px wide and the entries keep their 112; hiding it takes
        // the column back.
        if (bar && _railBox)
            _railBox->setFixedWidth(kRailWidth + (shown ? bar->sizeHint().width() : 0));
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectScreen::refreshTitle()
{
    const TrelkTokens tokens = TrelkTokens::of(palette());
    AppSettings *settings = AppSettings::instance();
    QString who = settings ? settings->userName() : QString();
    if (who.isEmpty() && settings)
        who = settings->userEmail();
    if (!_state->project().funcLabel.isEmpty())
        who += QStringLiteral(" · ") + _state->project().funcLabel;

    // The title takes three parts of the room it shares with the user's chip, the chip two; what one of
    // them does not need goes to the other, so neither is cut while the other leaves room empty.
    const QString slug = _state->project().slug;
    // A refresh within the four seconds after copying must not wipe the confirmation.
    const QString slugText = _slug->text() == QStringLiteral("Слаг скопирован") ? _slug->text() : slug;
    const int slugPadding = _slug->sizeHint().width() - _slug->fontMetrics().horizontalAdvance(_slug->text());
    // The chip's left and right margin, its spacing and the 16 px icon: 42 px that are not text.
    // They repeat the values set in the constructor and change together with them.
    const int chipPadding = 8 + 12 + 6 + 16;
    const int titleNeeds = _name->fontMetrics().horizontalAdvance(_state->card().name()) + 4
                           + (slug.isEmpty() ? 0 : std::min(176, _slug->fontMetrics().horizontalAdvance(slugText) + slugPadding) + 6);
    const int chipNeeds = _who->fontMetrics().horizontalAdvance(who) + chipPadding + 4;
    const int shared = _titleBox->width() + _whoBox->width();
    // Take 500 px to share, so 300 and 200. Needs of 350 and 120 fit, and the title gets 380.
    // Needs of 200 and 400 do not: the title keeps its 200 and the chip gets 300. With 450 and 120
    // the chip keeps 120. With 350 and 250 both are cut, at 300 and 200.
    int titleRoom = shared * 3 / 5;
    if (titleNeeds + chipNeeds <= shared)
        titleRoom = shared - chipNeeds;
    else if (titleNeeds < titleRoom)
        titleRoom = titleNeeds;
    else if (chipNeeds < shared - titleRoom)
        titleRoom = shared - chipNeeds;
    if (QBoxLayout *row = qobject_cast<QBoxLayout *>(_titleBox->parentWidget()->layout()); row && shared > 0) {
        const int chipRoom = std::max(1, shared - titleRoom);
        // The rooms in px serve as stretch factors. Setting one makes the layout resize the boxes,
        // which calls this method again through eventFilter(); setting only changed values lets
        // that come to rest.
        if (row->stretch(row->indexOf(_titleBox)) != titleRoom || row->stretch(row->indexOf(_whoBox)) != chipRoom) {
            row->setStretchFactor(_titleBox, std::max(1, titleRoom));
            row->setStretchFactor(_whoBox, chipRoom);
        }
    }

    // The slug sits right after the name and takes what the whole name leaves, at most half the title's
    // room and 176 px: the name is what the user reads, the slug only a handle to copy. Too little room
    // for a readable slug hides it.
    const int room = titleRoom;
    const int nameNeeds = _name->fontMetrics().horizontalAdvance(_state->card().name()) + 4;
    // A room of 300 with a name of 200 gives min(176, 150, 94) = 94. With a button padding of 24,
    // 70 px are left for the slug's text, which must hold at least the sample below or the slug is
    // hidden.
    const int slugMax = std::min({176, room / 2, room - nameNeeds - 6});
    const bool slugFits = !slug.isEmpty() && slugMax - slugPadding >= _slug->fontMetrics().horizontalAdvance(QStringLiteral("ab…yz"));
    _slug->setVisible(slugFits);
    if (slugFits) {
        _slug->setMaximumWidth(slugMax);
        _slug->setText(_slug->fontMetrics().elidedText(slugText, Qt::ElideMiddle, slugMax - slugPadding));
        // Its text is cut to fit already: the layout takes room from the name's label, never from it.
        _slug->setMinimumWidth(_slug->sizeHint().width());
    }
    // Read after the slug has its final text, since its size hint counts here; a hidden slug gives
    // the name the whole room.
    const int nameRoom = room - (slugFits ? std::min(slugMax, _slug->sizeHint().width()) + 6 : 0);
    _name->setText(_name->fontMetrics().elidedText(_state->card().name(), Qt::ElideRight, std::max(40, nameRoom)));
    setPlainToolTip(_name, _state->card().name());

    // The #whoChip selector keeps the border to the pill; a bare rule would pass on to the icon
    // and label inside.
    _whoChip->setStyleSheet(QStringLiteral("#whoChip { background: %1; border: 1px solid %2; border-radius: 13px; }")
                                .arg(tokens.fill().name(), tokens.border().name()));
    _whoIcon->setPixmap(trelkPixmap(TrelkIcon::Person, 16, tokens.muted(), devicePixelRatioF()));
    const int whoRoom = shared - titleRoom - chipPadding;
    _who->setText(_who->fontMetrics().elidedText(who, Qt::ElideRight, std::max(40, whoRoom)));
    setPlainToolTip(_who, who);

    _stageIcon->setVisible(_state->express());
    if (_state->express()) {
        _stageIcon->setPixmap(trelkPixmap(TrelkIcon::Bolt, 16, tokens.legible(TrelkTokens::warning()), devicePixelRatioF()));
        _stage->setText(QStringLiteral("экспресс"));
    } else if (!_state->card().stageName().isEmpty()) {
        // A long stage name gives way too, at most a quarter of the bar, so the project's name keeps room.
        const QString stage = QStringLiteral("этап ") + QString::number(_state->card().stage()) + QStringLiteral(" · ") + _state->card().stageName();
        const int stageRoom = std::max(140, width() / 4);
        _stage->setText(_stage->fontMetrics().horizontalAdvance(stage) <= stageRoom
                            ? stage
                            : _stage->fontMetrics().elidedText(stage, Qt::ElideRight, stageRoom));
        setPlainToolTip(_stage, stage);
    } else {
        _stage->clear();
    }
    _stage->setVisible(!_stage->text().isEmpty());
    _info->setVisible(!_state->client() && !_state->express());
    _info->setIcon(QIcon(projectTabIcon(QStringLiteral("info"), TrelkTokens::of(palette()).muted(), 18, devicePixelRatioF())));
}

void ProjectScreen::refresh()
{
    refreshTitle();
    const QList<ProjectTab> tabs = _state->selection().tabs();
    const ProjectTab selected = _state->selection().selectedTab();
    const bool railChanged = tabs != _shownTabs || selected != _shownTab;
    if (railChanged)
        rebuildRail();
    // A new tab or tab list replaces the section; a mere change of design mode only shows and
    // hides what is there, so both sections keep their contents.
    if (railChanged)
        rebuildSection();
    else if (_state->selection().designMode() != _shownDesignMode)
        applyDesignMode();
    _shownTabs = tabs;
    _shownTab = selected;
    _shownDesignMode = _state->selection().designMode();
    _state->selection().reportShown();
    Telemetry::screenOf(this, _state->selection().screenReport(), _state->project().id);
}

void ProjectScreen::rebuildRail()
{
    // A tap on an entry rebuilds the rail from inside that entry's own event: entries go later.
    while (QLayoutItem *item = _railColumn->takeAt(0)) {
        if (QWidget *entry = item->widget()) {
            // Deletion waits for the event loop, so the old entry is hidden at once and does not
            // show among the new ones.
            entry->hide();
            entry->deleteLater();
        }
        // takeAt() hands the item over to the caller; the stretch at the end has no widget and
        // goes here too.
        delete item;
    }
    const QList<ProjectTab> tabs = _state->selection().tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        const ProjectTab tab = tabs.at(i);
        // The captured index is a place in the present tab list; it stays right because refresh()
        // rebuilds the rail whenever that list changes.
        const auto tap = Telemetry::on(QStringLiteral("project.tab.") + projectTabKey(tab), [this, i] { _state->selection().select(i); },
                                       projectTabTitle(tab));
        _railColumn->addWidget(new RailEntry(_state, tab, i == _state->selection().selected(), tap, _rail));
    }
    _railColumn->addStretch(1);
}

QWidget *ProjectScreen::buildMockupsAndDesigns()
{
    const ProjectSectionContext context = sectionContext();
    if (_state->client()) {
        _mockups = ProjectSections::create(ProjectTab::mockups, context);
        return _mockups ? _mockups.data() : emptyBody(_body);
    }
    auto *page = new QWidget(_body);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 8, 12, 0);
    auto *switchRow = new QHBoxLayout;
    auto *prototype = new QPushButton(QStringLiteral("Прототип"), page);
    prototype->setObjectName(QStringLiteral("mockups.mode.prototype"));
    setPlainToolTip(prototype, QStringLiteral("Структура: экраны, элементы и переходы из блоков библиотеки"));
    auto *design = new QPushButton(QStringLiteral("Дизайн"), page);
    design->setObjectName(QStringLiteral("mockups.mode.design"));
    setPlainToolTip(design, QStringLiteral("Дизайн: свёрстанные варианты в цветах и шрифтах брифа"));
    switchRow->setSpacing(0);
    auto *modes = new QButtonGroup(page); // exclusive: a second click on the shown mode keeps it checked
    for (QPushButton *button : {prototype, design}) {
        modes->addButton(button);
        button->setCheckable(true);
        button->setProperty("segment", QStringLiteral("true"));
        switchRow->addWidget(button);
    }
    prototype->setStyleSheet(QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;"));
    design->setStyleSheet(QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px; border-left: none;"));
    prototype->setChecked(!_state->selection().designMode());
    design->setChecked(_state->selection().designMode());
    // The click only sets the mode in the state; applyDesignMode() does the switching when
    // refresh() finds the mode changed.
    connect(prototype, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("mockups.mode.prototype"));
        _state->selection().setDesignMode(false);
    });
    connect(design, &QPushButton::clicked, this, [this] {
        Telemetry::tap(QStringLiteral("mockups.mode.design"));
        _state->selection().setDesignMode(true);
    });
    switchRow->addStretch(1);
    column->addLayout(switchRow);
    if (QWidget *runtime = ProjectSections::create(ProjectPart::localRuntime, context))
        column->addWidget(runtime);
    _mockups = ProjectSections::create(ProjectTab::mockups, context);
    _designs = ProjectSections::create(ProjectPart::designs, context);
    // Both sections are built at once and one is hidden, so switching the mode needs no rebuild.
    // Either may be null.
    for (QWidget *section : {_mockups.data(), _designs.data()})
        if (section)
            column->addWidget(section, 1);
    if (_mockups)
        _mockups->setVisible(!_state->selection().designMode());
    if (_designs)
        _designs->setVisible(_state->selection().designMode());
    if (!_mockups && !_designs)
        column->addWidget(emptyBody(page), 1);
    return page;
}

void ProjectScreen::applyDesignMode()
{
    const bool design = _state->selection().designMode();
    if (_mockups)
        _mockups->setVisible(!design);
    if (_designs)
        _designs->setVisible(design);
    if (!_section)
        return;
    // Found by the names given in buildMockupsAndDesigns(). setChecked() does not emit clicked, so
    // no tap is reported and the mode is not set again.
    if (auto *button = _section->findChild<QPushButton *>(QStringLiteral("mockups.mode.prototype")))
        button->setChecked(!design);
    // In an exclusive group the checked button ignores setChecked(false); when design comes on, it
    // is this call that unchecks the prototype button.
    if (auto *button = _section->findChild<QPushButton *>(QStringLiteral("mockups.mode.design")))
        button->setChecked(design);
}

ProjectSectionContext ProjectScreen::sectionContext() const
{
    ProjectSectionContext context{_state->project(), _state->userId(), _state, {}, _onDeleted};
    // A section may keep this callback longer than the screen lives, so it captures copies and a
    // guarded pointer, not `this`. Once the state is gone only the outer callback runs.
    context.renamed = [state = QPointer<ProjectScreenState>(_state), onRenamed = _onRenamed](const QString &name) {
        if (state)
            state->card().rename(name);
        if (onRenamed)
            onRenamed(name);
    };
    return context;
}

void ProjectScreen::rebuildSection()
{
    // The old sections live on until their deferred deletion, so these guarded pointers would not
    // be null yet; on another tab applyDesignMode() would still reach them.
    _mockups = nullptr;
    _designs = nullptr;
    // Sections navigate from their own handlers (a button of the wizard opening "Задачи"), so the
    // section that asked is freed once its call has returned; until then it hears nothing more.
    if (_section) {
        const QList<QObject *> askers{_state, &_state->events(), &_state->navigation(), &_state->selection(), &_state->rail()};
        // disconnect(receiver) drops only links to that one object, hence the walk over the
        // section and its descendants for each of these senders.
        for (QObject *asker : askers) {
            asker->disconnect(_section);
            for (QObject *part : _section->findChildren<QObject *>())
                asker->disconnect(part);
        }
        _bodyColumn->removeWidget(_section);
        _section->hide();
        _section->deleteLater();
    }
    const ProjectTab tab = _state->selection().selectedTab();
    QWidget *section = nullptr;
    if (tab == ProjectTab::mockups) {
        section = buildMockupsAndDesigns();
    } else {
        section = ProjectSections::create(tab, sectionContext());
        if (!section)
            section = emptyBody(_body);
    }
    // Changing the parent hides a widget, hence the show() at the end, once it is placed in the
    // column.
    section->setParent(_body);
    _section = section;
    _bodyColumn->addWidget(section, 1);
    section->show();
}
