#pragma once

#include "ui/designs/brief_tokens.h"
#include "core/json.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BriefDialogState;

// The brief dialog's editor: the words, the shared brief, the customer's approval, the tokens and the
// AI's proposal of them. Part of `BriefDialogState`; each edit repaints through its `changed()`.
class BriefDialogEditor {
public:
    explicit BriefDialogEditor(BriefDialogState &state) : _state(state) {}

    const QString &description() const { return _description; }
    const QString &briefMd() const { return _briefMd; }
    const QString &sameAs() const { return _sameAs; }
    bool clientReview() const { return _clientReview; }
    const BriefTokens &tokens() const { return _tokens; }
    const QList<Json> &palettes() const { return _palettes; }
    bool proposing() const { return _proposing; }
    const QString &proposeNote() const { return _proposeNote; }
    // Grows whenever the state itself rewrote the texts of the editor (a read, a proposal, a palette):
    // the view copies them into its fields only then, never under the user's typing.
    int textsVersion() const { return _textsVersion; }
    // The summary's line of an own brief.
    QString summaryLine() const;

    // Edits from the view.
    void setDescription(const QString &text) { _description = text; }
    void setBriefMd(const QString &text) { _briefMd = text; }
    void setColor(const QString &key, const QString &text);
    void setHeadingFont(const QString &stack);
    void setBodyFont(const QString &stack);
    void setRadius(double radius);
    void setTheme(const QString &theme);
    void setSameAs(const QString &componentId);
    void setClientReview(bool on);
    void applyPalette(int index);

    QCoro::Task<void> _propose();

private:
    // The read fills the texts in.
    friend class BriefDialogState;

    BriefDialogState &_state;
    QString _description;
    QString _briefMd;
    QString _sameAs;
    bool _clientReview = false;
    BriefTokens _tokens;
    QList<Json> _palettes;
    bool _proposing = false;
    QString _proposeNote;
    int _textsVersion = 0;
    // What the state last wrote into each text: one that differs now was typed, and no read or
    // proposal writes over it.
    struct Written {
        QString description;
        QString briefMd;
        Json tokens = BriefTokens()._tokens();
    };
    Written _written;
    // Writes `value` into `field` unless the user typed there since the state last wrote it.
    static void _fill(QString &field, QString &written, const QString &value);
};
