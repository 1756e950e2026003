#include "ui/common/plain_label.h"

#include <QEvent>
#include <QLabel>
#include <QVarLengthArray>

namespace {

// Wrapped text is shaped again on every height query, and a scroll area asks its rows at two widths
// (the content's natural one and the viewport's) on every relayout: without this a long list would
// reshape the text of every row each time one more is added.
class WrappedLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        const Key key{text(), width, indent(), margin(), wordWrap()};
        for (const Entry &entry : _heights)
            if (entry.key == key)
                return entry.height;
        const int height = QLabel::heightForWidth(width);
        if (_heights.size() == 4)
            _heights.erase(_heights.begin());
        _heights.append({key, height});
        return height;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
            _heights.clear();
            break;
        default:
            break;
        }
        QLabel::changeEvent(event);
    }

private:
    struct Key {
        QString text;
        int width;
        int indent;
        int margin;
        bool wrap;
        bool operator==(const Key &other) const
        {
            return width == other.width && indent == other.indent && margin == other.margin && wrap == other.wrap
                   && text == other.text;
        }
    };
    struct Entry {
        Key key;
        int height;
    };
    mutable QVarLengthArray<Entry, 4> _heights;
};

} // namespace

QFont sizedFont(const QFont &base, int pixels, QFont::Weight weight)
{
    QFont font(base);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel *plainLabel(const QString &text, int pixels, QWidget *parent, bool wrap)
{
    auto *label = new WrappedLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}
