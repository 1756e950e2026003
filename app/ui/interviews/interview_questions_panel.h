#pragma once

#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct InterviewState;
class InterviewFailedCard;
class InterviewNoPendingCard;
class InterviewScreenState;
class InterviewThinkingCard;
class QLabel;
class QVBoxLayout;
class ZeroIdeaCard;

// The questions column: the status cards, then "Нужно задать", "Ответ в обработке", the answered and
// the dismissed questions. Rows are made as they scroll into view, and made again only when what they
// show changed, so a long interview stays quick and a field being typed in is never rebuilt.
class InterviewQuestionsPanel : public QScrollArea {
    Q_OBJECT
public:
    InterviewQuestionsPanel(InterviewScreenState *state, QWidget *parent = nullptr);

    void refresh();
    // Rows made so far, of all the sections.
    int rowsBuilt() const { return _built; }
    int rowsPlanned() const { return int(_plan.size()); }

    static constexpr int rowsPerStep = 3;

protected:
    void changeEvent(QEvent *event) override;

private:
    // One row of the sections: what it shows (rows made for an equal key are kept), and how to make it.
    struct Planned {
        QString key;
        std::function<QWidget *()> make;
    };
    std::vector<Planned> _planFor(const InterviewState &state) const;
    void _place(QWidget *row);
    void _buildMore();
    void _buildNeeded();

    InterviewScreenState *_state;
    QVBoxLayout *_column;
    QVBoxLayout *_ideaHolder;
    ZeroIdeaCard *_idea = nullptr;
    InterviewThinkingCard *_thinking;
    InterviewFailedCard *_failed;
    QWidget *_pendingTitle = nullptr;
    QLabel *_note;
    InterviewNoPendingCard *_noPending;
    QVBoxLayout *_rows;
    std::vector<Planned> _plan;
    int _built = 0;
    QTimer _more;
    // Rows made for the other theme are not kept.
    bool _remake = false;
    // The answered questions the user opened; rows made again keep them open.
    std::shared_ptr<QSet<QString>> _opened = std::make_shared<QSet<QString>>();
};
