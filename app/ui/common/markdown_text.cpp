/*
 * Shows a markdown text as a column of separately laid-out documents painted one below the other.
 * A build starts on the first resize, or later through a short timer: convert() turns the text
 * into HTML pieces, pool jobs lay them out, placePiece() puts each into its slot and relayout()
 * stacks them. Jobs work on copies, plus a shared target width and closed flag. Each build carries
 * a generation number and gives up after a wait once a newer one has begun. Formula pictures
 * arrive on their own and reach their pieces through `_byKey` and `_spots`.
 */
#include "ui/common/markdown_text.h"

#include "ui/common/markdown_blocks.h"

#include "core/detached.h"
#include "core/worker.h"
#include "core/trelk_tokens.h"
#include "services/shell/formula_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <vector>

namespace {

// Before a piece is laid out its height is guessed from the length of its HTML at the reference width.
constexpr qreal guessPerChar = 0.19;
constexpr qreal guessWidth = 900;
// How much of a long text is shown first, before the whole of it is converted.
constexpr qsizetype previewChars = 4000;

// An address without a scheme is refused too, as its scheme is an empty string.
bool opensExternally(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

// Pieces laid out by every view, counted when the layout actually runs.
std::atomic_int piecesBuilt{0};

} // namespace

using namespace markdown_blocks;

// One slot of the column. `doc` is null until the slot is filled, so readers test it first; until
// `ready` is set, relayout() estimates from the length of `html` and ignores `height`.
struct MarkdownText::Piece {
    QString html;
    std::shared_ptr<QTextDocument> doc;
    int width = 0;
    qreal top = 0;
    qreal height = 0;
    bool ready = false;
    QList<QPair<int, int>> formulas; // formula index, position
};

// No build starts here, because the width is not known yet; the first resizeEvent() starts it.
MarkdownText::MarkdownText(const QString &markdown, QWidget *parent) : QWidget(parent), _markdown(markdown)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Moves must arrive without a button held for the link cursor to work, and focus on a click
    // lets the copy and select-all keys reach keyPressEvent().
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    _rebuild.setSingleShot(true);
    _rebuild.setInterval(80);
    connect(&_rebuild, &QTimer::timeout, this, &MarkdownText::startBuild);
    _geometry.setSingleShot(true);
    // Fires on the next pass of the event loop, so several pieces placed in a row cause one
    // geometry update.
    _geometry.setInterval(0);
    connect(&_geometry, &QTimer::timeout, this, [this] {
        updateGeometry();
        update();
    });
    connect(&FormulaRenderer::instance(), &FormulaRenderer::ready, this, &MarkdownText::formulaReady);
}

// The jobs still queued see it at their start and end at once: a closed view's layout keeps no core
// busy, and the program's exit waits on none of it.
MarkdownText::~MarkdownText() { _closed->store(true); }

// Counts over all views of the run. Jobs that end early because their view closed are not in it,
// nor are the previews made by convert().
int MarkdownText::piecesLaidOut() { return piecesBuilt.load(); }

// Away from the built width the text's area is taken as constant: 600 high at 900 wide gives 1200
// at 450. This is an estimate until the pieces are laid out again. With nothing built yet, the
// current height is returned as it is.
int MarkdownText::heightForWidth(int width) const
{
    if (width == _builtWidth || _builtWidth == 0)
        return int(std::ceil(_height));
    return int(std::ceil(_height * _builtWidth / std::max(width, 1)));
}

QSize MarkdownText::sizeHint() const { return {400, heightForWidth(width())}; }

QSize MarkdownText::minimumSizeHint() const { return {0, 0}; }

bool MarkdownText::hasFirstScreen() const { return _firstScreen; }

bool MarkdownText::isLaidOut() const { return _laidOut; }

int MarkdownText::formulaCount() const { return int(_html.formulas.size()); }

int MarkdownText::formulasPending() const { return _pending; }

void MarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() <= 0 || width() == _width)
        return;
    _width = width();
    // Jobs that have not started read their width from here, and build() compares its finished
    // pieces with it, which is why a running build needs no restart.
    _targetWidth->store(_width);
    // The first layout starts at once; a running one takes the new width itself; later ones wait
    // until resizing pauses.
    if (_builtWidth == 0 && !_rebuild.isActive() && _generation == 0)
        startBuild();
    else if (!_building)
        _rebuild.start();
}

void MarkdownText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::FontChange)
        return;
    // Colours and fonts are part of the HTML: made again, laid out again.
    if (_htmlReady) {
        // The old pieces stay in view until convert() replaces them. A palette and a font change
        // close together end in one build, as the second finds the flag already cleared.
        _htmlReady = false;
        _rebuild.start();
    }
}

void MarkdownText::startBuild()
{
    if (_width <= 0)
        return;
    _targetWidth->store(_width);
    // The raised generation makes an older build that is still waiting stop at its next check.
    runDetached(build(++_generation), "markdown layout");
}

// The widget may be deleted during any co_await. After each one `self` is tested before
// `_generation`, since reading a member of a deleted widget is what the test prevents.
QCoro::Task<> MarkdownText::build(int generation)
{
    QPointer<MarkdownText> self(this);
    // Resizes from now on are taken up by this build; a later build replaces it (and sets this again).
    _building = true;
    const Style style = styleFor(this);
    if (!_htmlReady) {
        auto converting = convert(generation);
        const bool converted = co_await std::move(converting);
        if (!converted || !self || generation != _generation)
            co_return;
    }

    // Formulae already drawn go in before layout, off the UI thread.
    QHash<int, FormulaPicture> pictures;
    // placePiece() gets the same hash and compares with it to find the pictures that came too late
    // for a job.
    addDrawnPictures(pictures);

    _laidOut = false;
    QThread *ui = thread();
    // Every piece laid out at the width in effect when its job started; a resize meanwhile redoes only
    // the pieces that started before it.
    for (bool first = true;; first = false) {
        // The first pass takes every piece, later passes only those with an outdated width. If the
        // view goes from 900 to 700 when two of five jobs have started, those two come back with
        // 900 and are redone, while the other three are already at 700. The loop ends when no
        // piece differs.
        QList<int> stale;
        for (size_t i = 0; i < _pieces.size(); ++i)
            if (first || _pieces[i].width != _targetWidth->load())
                stale.append(int(i));
        if (stale.isEmpty())
            break;
        // Every job starts at once, so the pieces are laid out side by side; they are taken in order.
        std::vector<QCoro::Task<Built>> jobs;
        // The HTML is copied into the job, because a newer build may replace `_pieces` while it
        // runs. The captured `first` means the top piece of the column, which keeps its top
        // margin, and not the first pass of the loop.
        for (const int i : stale)
            jobs.push_back(onWorker([html = _pieces[size_t(i)].html, style, target = _targetWidth, first = i == 0, pictures, ui,
                                     closed = _closed] {
                if (closed->load())
                    return Built{};
                ++piecesBuilt;
                return buildPiece(html, style, target, first, pictures, ui);
            }));
        for (size_t k = 0; k < jobs.size(); ++k) {
            // Taken from the top down, even if a lower piece is done earlier, so the part the
            // reader sees first is placed first.
            Built built = co_await std::move(jobs[k]);
            if (!self || generation != _generation)
                co_return;
            placePiece(stale[qsizetype(k)], built, pictures);
        }
        // Pictures drawn meanwhile go into the pieces that are redone.
        addDrawnPictures(pictures);
    }
    finishBuild();
}

// The whole text converted and cut into pieces, a long text's opening shown meanwhile; false when a
// later build took over.
QCoro::Task<bool> MarkdownText::convert(int generation)
{
    QPointer<MarkdownText> self(this);
    const Style style = styleFor(this);
    const qreal em = QFontMetricsF(style.font).height();
    // A long text shows its opening blocks while the whole is converted and cut into pieces; that
    // job goes first, so that it is not queued behind the conversion where threads are few.
    std::optional<Built> preview;
    std::optional<QCoro::Task<Built>> previewing;
    // Under 16000 characters (four times `previewChars`) leadingBlocks() returns 0 and there is no
    // preview. There is none either while pieces of an earlier build are in view, since those
    // already fill the space.
    if (const qsizetype head = leadingBlocks(_markdown, previewChars); _pieces.empty() && head > 0) {
        previewing.emplace(onWorker([text = _markdown.left(head), style, target = _targetWidth, em, ui = thread(), closed = _closed] {
            if (closed->load())
                return Built{};
            const MarkdownHtml html = convertMarkdown(text, style.tableAttributes, style.codeOpen, em);
            return buildPiece(html.chunks.join(QString()), style, target, true, {}, ui);
        }));
    }
    // Started before the preview is awaited, so that both run side by side.
    auto converting = onWorker([markdown = _markdown, style, em, closed = _closed] {
        if (closed->load())
            return MarkdownHtml{};
        return convertMarkdown(markdown, style.tableAttributes, style.codeOpen, em);
    });
    if (previewing) {
        Built built = co_await std::move(*previewing);
        if (!self || generation != _generation)
            co_return false;
        // The opening is placed as one ready piece, so painting, hit tests and relayout() need no
        // special case for it. Its `html` stays empty: the real pieces replace it before any
        // layout is made from that field.
        Piece piece;
        piece.doc = built.doc;
        piece.width = built.width;
        piece.height = built.height;
        piece.ready = true;
        _pieces.push_back(std::move(piece));
        _builtWidth = built.width;
        relayout();
        updateGeometry();
        update();
        _firstScreen = true;
        Q_EMIT firstScreenReady();
        preview = std::move(built);
    }
    MarkdownHtml html = co_await std::move(converting);
    if (!self || generation != _generation)
        co_return false;
    // Formula indices in `_spots`, `_byKey` and the pieces all refer to this `_html`. They are
    // replaced together with no co_await in between, so no paint or formula signal can meet a
    // mixture of old and new.
    _html = std::move(html);
    _htmlReady = true;
    _pieces.clear();
    _pieces.resize(size_t(_html.chunks.size()));
    for (size_t i = 0; i < _pieces.size(); ++i)
        _pieces[i].html = _html.chunks[qsizetype(i)];
    // The opening stays in view until its own piece is laid out.
    if (preview && !_pieces.empty()) {
        _pieces[0].doc = preview->doc;
        _pieces[0].width = preview->width;
        _pieces[0].height = preview->height;
        _pieces[0].ready = true;
    }
    _spots = QList<Spot>(_html.formulas.size());
    _byKey.clear();
    _pending = 0;
    for (int i = 0; i < _html.formulas.size(); ++i) {
        const MarkdownFormula &formula = _html.formulas[i];
        const QString key = FormulaRenderer::key(formula.tex, formula.display);
        // One key can stand for several places: a formula used as numbers 2 and 7 is listed once
        // with both, and one drawing then fills both.
        _byKey[key].append(i);
        if (!FormulaRenderer::instance().find(key)) {
            ++_pending;
            FormulaRenderer::instance().request(formula.tex, formula.display);
        }
    }
    relayout();
    // With the estimated height the holder may add a scroll bar and narrow the text; pieces not yet
    // started take the new width.
    updateGeometry();
    co_return true;
}

// The pictures of the formulae drawn by now, for the pieces still to be laid out.
void MarkdownText::addDrawnPictures(QHash<int, FormulaPicture> &pictures) const
{
    // Entries already in the hash are left alone, so a repeated call adds only what was drawn
    // since the last one.
    for (int i = 0; i < _html.formulas.size(); ++i) {
        const MarkdownFormula &formula = _html.formulas[i];
        if (!pictures.contains(i) && FormulaRenderer::instance().find(FormulaRenderer::key(formula.tex, formula.display)))
            pictures.insert(i, pictureFor(i));
    }
}

// A laid-out piece takes its place; its formulae drawn meanwhile go in now.
void MarkdownText::placePiece(int i, Built &built, const QHash<int, FormulaPicture> &pictures)
{
    Piece &piece = _pieces[size_t(i)];
    piece.doc = std::move(built.doc);
    piece.width = built.width;
    piece.height = built.height;
    piece.formulas = built.formulas;
    piece.ready = true;
    for (const auto &[index, position] : built.formulas) {
        // An index that does not belong to the current formulae is skipped, as it would read
        // outside `_spots` and `_html.formulas`.
        if (index < 0 || index >= _spots.size())
            continue;
        // Stored before applyFormula(), which finds the document and the position through it.
        _spots[index] = {i, position};
        // Drawn while this piece was being laid out: the picture goes in now.
        const MarkdownFormula &formula = _html.formulas[index];
        if (!pictures.contains(index) &&
            FormulaRenderer::instance().find(FormulaRenderer::key(formula.tex, formula.display)))
            applyFormula(index);
    }
    // The top piece sets the width that heightForWidth() scales from, so its geometry is announced
    // at once. The pieces below only refine the total height, and their updates are gathered by
    // the timer.
    if (i == 0) {
        _builtWidth = built.width;
        relayout();
        updateGeometry();
        update();
        if (!_firstScreen) {
            _firstScreen = true;
            Q_EMIT firstScreenReady();
        }
    } else {
        relayout();
        updateGeometryLater();
    }
}

void MarkdownText::finishBuild()
{
    _building = false;
    // A text without pieces never reaches placePiece(), so the built width is set here; left at 0,
    // it would keep meaning that nothing is built.
    if (_pieces.empty()) {
        _builtWidth = _targetWidth->load();
        relayout();
        updateGeometry();
    }
    if (!_firstScreen) {
        _firstScreen = true;
        Q_EMIT firstScreenReady();
    }
    update();
    // Set before the signal, so that a slot asking isLaidOut() already gets true.
    _laidOut = true;
    Q_EMIT laidOut();
}

// Stacks the pieces without gaps and must run after any change of a piece's height. A piece not
// yet ready is estimated: 10000 characters of HTML take 1900 pixels at a width of 900 and 3800 at
// 450. The width is held at 1 or more to avoid a division by zero.
void MarkdownText::relayout()
{
    const qreal scale = guessWidth / std::max(_width, 1);
    qreal top = 0;
    for (Piece &piece : _pieces) {
        piece.top = top;
        top += piece.ready ? piece.height : qreal(piece.html.size()) * guessPerChar * scale;
    }
    _height = top;
}

void MarkdownText::updateGeometryLater()
{
    if (!_geometry.isActive())
        _geometry.start();
}

FormulaPicture MarkdownText::pictureFor(int formula) const
{
    const MarkdownFormula &source = _html.formulas[formula];
    const QString key = FormulaRenderer::key(source.tex, source.display);
    const Style style = styleFor(this);
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 1);
    // Everything that changes the drawing is in the key: formula, text colour, font and pixel
    // ratio. After a theme change or a move to a screen of another density the old picture is
    // therefore not found, and a new one is drawn.
    const QString cacheKey = key + u'|' + style.text.name() + u'|' + style.font.key() + u'|' + QString::number(ratio);
    if (const FormulaPicture *cached = formulaPictureCache().object(cacheKey))
        return *cached;
    auto *picture = new FormulaPicture(drawFormula(FormulaRenderer::instance().find(key), source.tex, source.display,
                                            style.font, style.text, style.danger, ratio));
    // Copied before the insert, because the cache owns the picture from then on and may drop it at
    // once if its cost in bytes is too large.
    const FormulaPicture copy = *picture;
    formulaPictureCache().insert(cacheKey, picture, int(std::min<qsizetype>(picture->image.sizeInBytes(), INT_MAX)));
    return copy;
}

// Does nothing while the formula's piece has no document; placePiece() calls this again once it
// has. The picture may differ in size from the space reserved for it, so the piece's height is
// read again, and the caller must run relayout() afterwards.
void MarkdownText::applyFormula(int formula)
{
    const Spot spot = _spots.value(formula);
    if (spot.piece < 0 || size_t(spot.piece) >= _pieces.size())
        return;
    Piece &piece = _pieces[size_t(spot.piece)];
    if (!piece.doc)
        return;
    setPicture(piece.doc.get(), spot.position, formula, pictureFor(formula));
    piece.height = piece.doc->documentLayout()->documentSize().height();
}

void MarkdownText::formulaReady(const QString &key)
{
    const auto it = _byKey.constFind(key);
    // The renderer is shared by all views, so keys of formulae that are not in this text arrive
    // here too.
    if (it == _byKey.constEnd())
        return;
    for (const int formula : *it)
        applyFormula(formula);
    _pending = std::max(0, _pending - 1);
    relayout();
    updateGeometryLater();
    if (_pending == 0)
        Q_EMIT formulasDrawn();
}

// Binary search for the last piece whose top is at or above `y`. With tops 0, 100 and 250, a `y`
// of 120 gives piece 1. A `y` above the text gives the first piece, one below it the last, and an
// empty text gives -1. The middle is rounded up because `low = mid` would otherwise repeat forever
// with two pieces left.
int MarkdownText::pieceAt(qreal y) const
{
    int low = 0;
    int high = int(_pieces.size()) - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (_pieces[size_t(mid)].top <= y)
            low = mid;
        else
            high = mid - 1;
    }
    return _pieces.empty() ? -1 : low;
}

// The fuzzy test gives the nearest position for a point beside the text, so a drag may leave the
// lines. A piece without a document answers with position 0.
MarkdownText::Hit MarkdownText::hitAt(const QPointF &point) const
{
    const int index = pieceAt(point.y());
    if (index < 0 || !_pieces[size_t(index)].doc)
        return {index, 0};
    const Piece &piece = _pieces[size_t(index)];
    const int position =
        piece.doc->documentLayout()->hitTest(point - QPointF(0, piece.top), Qt::FuzzyHit);
    return {index, std::max(position, 0)};
}

// Empty both where there is no link and where the piece is not laid out yet; callers treat the two
// alike.
QString MarkdownText::anchorAt(const QPointF &point) const
{
    const int index = pieceAt(point.y());
    if (index < 0 || !_pieces[size_t(index)].doc)
        return {};
    const Piece &piece = _pieces[size_t(index)];
    return piece.doc->documentLayout()->anchorAt(point - QPointF(0, piece.top));
}

void MarkdownText::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect exposed = event->rect();
    const TrelkTokens tokens = TrelkTokens::of(palette());
    QPalette colours = palette();
    colours.setColor(QPalette::Text, tokens.mainText());
    colours.setColor(QPalette::Link, tokens.accent());

    std::optional<Hit> from;
    std::optional<Hit> to;
    // A plain click leaves both ends equal and paints no selection. A drag may also run upwards,
    // so the ends are put in order first.
    if (_anchor && _cursor && !(*_anchor == *_cursor)) {
        from = std::min(*_anchor, *_cursor);
        to = std::max(*_anchor, *_cursor);
    }

    // Only pieces touching the exposed area are drawn: it starts at the one under its top edge and
    // stops at the first that begins below it.
    for (int i = std::max(pieceAt(exposed.top()), 0); i < int(_pieces.size()); ++i) {
        const Piece &piece = _pieces[size_t(i)];
        if (piece.top > exposed.bottom())
            break;
        if (!piece.doc)
            continue;
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = colours;
        // The document draws from its own origin, so the exposed area is moved up by the piece's
        // top.
        context.clip = QRectF(exposed).translated(0, -piece.top);
        if (from && i >= from->piece && i <= to->piece) {
            QTextCursor selection(piece.doc.get());
            // For a selection from piece 1 at 5 to piece 3 at 2, piece 1 is marked from 5 to its
            // end, piece 2 whole and piece 3 from 0 to 2. The last valid cursor position is one
            // less than characterCount(), which counts the closing paragraph mark.
            selection.setPosition(i == from->piece ? from->position : 0);
            selection.setPosition(i == to->piece ? to->position : piece.doc->characterCount() - 1,
                                  QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setBackground(palette().color(QPalette::Highlight));
            format.setForeground(palette().color(QPalette::HighlightedText));
            context.selections.append({selection, format});
        }
        painter.save();
        painter.translate(0, piece.top);
        painter.setClipRect(context.clip);
        piece.doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

void MarkdownText::mouseMoveEvent(QMouseEvent *event)
{
    const QString link = anchorAt(event->position());
    setCursor(link.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (event->buttons() & Qt::LeftButton && _anchor) {
        _cursor = hitAt(event->position());
        update();
    }
}

void MarkdownText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Remembered for the release, which opens a link only if it ends on the same one.
    _pressedLink = anchorAt(event->position());
    _anchor = hitAt(event->position());
    _cursor = _anchor;
    update();
}

void MarkdownText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QString link = anchorAt(event->position());
    // A drag that starts and ends on one link selects part of its text and must not open it, so
    // both ends of the selection have to be equal as well.
    const bool clicked = !link.isEmpty() && link == _pressedLink && (!_anchor || !_cursor || *_anchor == *_cursor);
    _pressedLink.clear();
    if (!clicked)
        return;
    const QUrl url(link);
    // Only web and mail addresses leave the program; anything else in a document does nothing.
    if (opensExternally(url))
        QDesktopServices::openUrl(url);
}

// Selects the word within its own piece. `_pressedLink` stays empty here, so the release that ends
// a double click does not open the link a second time.
void MarkdownText::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Hit hit = hitAt(event->position());
    if (hit.piece < 0 || !_pieces[size_t(hit.piece)].doc)
        return;
    QTextCursor word(_pieces[size_t(hit.piece)].doc.get());
    word.setPosition(hit.position);
    word.select(QTextCursor::WordUnderCursor);
    _anchor = Hit{hit.piece, word.selectionStart()};
    _cursor = Hit{hit.piece, word.selectionEnd()};
    update();
}

QString MarkdownText::selectedText() const
{
    if (!_anchor || !_cursor || *_anchor == *_cursor)
        return {};
    const Hit from = std::min(*_anchor, *_cursor);
    const Hit to = std::max(*_anchor, *_cursor);
    QStringList parts;
    for (int i = from.piece; i <= to.piece; ++i) {
        const Piece &piece = _pieces[size_t(i)];
        if (!piece.doc)
            continue;
        QTextCursor cursor(piece.doc.get());
        cursor.setPosition(i == from.piece ? from.position : 0);
        cursor.setPosition(i == to.piece ? to.position : piece.doc->characterCount() - 1, QTextCursor::KeepAnchor);
        parts << cursor.selectedText();
    }
    QString text = parts.join(u'\n');
    // QTextCursor marks paragraph and line breaks with Unicode separators, which other programs
    // may not show as new lines. Images, formulae among them, appear as object replacement
    // characters and are left out of the copy.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

// Pieces not laid out yet are missing, so the result is complete only once the build has finished.
QString MarkdownText::plainText() const
{
    QStringList parts;
    for (const Piece &piece : _pieces)
        if (piece.doc)
            parts << piece.doc->toPlainText();
    return parts.join(u'\n');
}

void MarkdownText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        // With nothing selected the clipboard keeps what it had, though the key still counts as
        // handled.
        if (const QString text = selectedText(); !text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && !_pieces.empty()) {
        _anchor = Hit{0, 0};
        const Piece &last = _pieces.back();
        // If the last piece has no document yet, the selection ends at its start.
        _cursor = Hit{int(_pieces.size()) - 1, last.doc ? last.doc->characterCount() - 1 : 0};
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MarkdownText::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QStringLiteral("Копировать"), this, [this] {
        QGuiApplication::clipboard()->setText(selectedText());
    });
    copy->setEnabled(!selectedText().isEmpty());
    const QString link = anchorAt(event->pos());
    // The link is captured as text, since the pieces may be replaced while the menu is open.
    if (!link.isEmpty())
        menu->addAction(QStringLiteral("Копировать ссылку"), this,
                        [link] { QGuiApplication::clipboard()->setText(link); });
    menu->popup(event->globalPos());
}
