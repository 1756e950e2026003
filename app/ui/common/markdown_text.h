#pragma once

#include "core/markdown_html.h"
#include "ui/common/formula_pictures.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <vector>

class QTextDocument;
namespace markdown_blocks {
struct Built;
} // namespace markdown_blocks

// Renders markdown (md4c) into read-only rich text. The text is cut into pieces at top-level blocks;
// the pieces are laid out in parallel off the UI thread, the first one first, and only the pieces in
// the exposed area are painted. Formulae take reserved space until MathJax has drawn them.
class MarkdownText : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownText(const QString &markdown, QWidget *parent = nullptr);
    ~MarkdownText() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool hasFirstScreen() const;
    // Every piece laid out for the current width.
    bool isLaidOut() const;
    int formulaCount() const;
    int formulasPending() const;
    QString selectedText() const;
    // Plain text of the whole document as laid out (for tests and copying everything).
    QString plainText() const;
    // How many pieces the views have laid out since the start, counted as each layout begins.
    static int piecesLaidOut();

Q_SIGNALS:
    void firstScreenReady();
    void laidOut();
    void formulasDrawn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Piece;
    struct Spot {
        int piece = -1;
        int position = -1;
    };
    struct Hit {
        int piece = -1;
        int position = 0;
        bool operator<(const Hit &o) const { return piece < o.piece || (piece == o.piece && position < o.position); }
        bool operator==(const Hit &o) const { return piece == o.piece && position == o.position; }
    };

    QCoro::Task<> build(int generation);
    QCoro::Task<bool> convert(int generation);
    void addDrawnPictures(QHash<int, FormulaPicture> &pictures) const;
    void placePiece(int index, markdown_blocks::Built &built, const QHash<int, FormulaPicture> &pictures);
    void finishBuild();
    void startBuild();
    void place(int index, Piece &&piece);
    void relayout();
    void applyFormula(int formula);
    void formulaReady(const QString &key);
    FormulaPicture pictureFor(int formula) const;
    int pieceAt(qreal y) const;
    Hit hitAt(const QPointF &point) const;
    QString anchorAt(const QPointF &point) const;
    void updateGeometryLater();

    QString _markdown;
    MarkdownHtml _html;
    bool _htmlReady = false;
    std::vector<Piece> _pieces;
    QList<Spot> _spots;                  // per formula, where it stands
    QHash<QString, QList<int>> _byKey;   // formula key -> formula indices
    int _pending = 0;
    int _width = 0;
    int _builtWidth = 0;
    // The width pieces are laid out at; read by the layout jobs as they start.
    std::shared_ptr<std::atomic_int> _targetWidth = std::make_shared<std::atomic_int>(0);
    // Set when the view goes; the layout jobs still queued then do nothing.
    std::shared_ptr<std::atomic_bool> _closed = std::make_shared<std::atomic_bool>(false);
    bool _building = false;
    int _generation = 0;
    bool _firstScreen = false;
    bool _laidOut = false;
    qreal _height = 0;
    QTimer _rebuild;
    QTimer _geometry;
    std::optional<Hit> _anchor;
    std::optional<Hit> _cursor;
    QString _pressedLink;
};
