#pragma once

#include "services/shell/error_info.h"

#include <QWidget>

#include <functional>

class QFrame;
class QSpacerItem;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The one block in which screens show a failed load: headline, explanation, details with copy,
// and a retry when the load can be repeated. The open or closed details survive a new error.
class ErrorNotice : public QWidget {
    Q_OBJECT
public:
    explicit ErrorNotice(QWidget *parent = nullptr);

    void setError(const ErrorSubject &error);
    // Given a callback, a retry button is shown.
    void setOnRetry(std::function<void()> retry);
    // The slim full-width form for a page or dialog, instead of the centred block for a whole screen.
    void setCompact(bool compact);

    const ErrorInfo &info() const { return _info; }
    bool expanded() const { return _expanded; }
    // The clipboard text of the copy button: the detail lines, then the raw text.
    QString copyText() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void toggleDetails();

    ErrorSubject _error;
    ErrorInfo _info;
    std::function<void()> _retry;
    bool _compact = false;
    bool _expanded = false;

    QLabel *_icon;
    QLabel *_title;
    QLabel *_hint;
    QWidget *_buttons;
    QPushButton *_detailsButton;
    QPushButton *_retryButton;
    QFrame *_detailsBox;
    QLabel *_detailLines;
    QLabel *_rawText;
    QPushButton *_copyButton;
    QWidget *_column;
    QSpacerItem *_leftSpace;
    QSpacerItem *_rightSpace;
};
